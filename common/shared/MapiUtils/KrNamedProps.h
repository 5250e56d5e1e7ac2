// The system's own named properties on Outlook items: one property set, every name numeric
// (MNID_ID). GetIDsFromNames hands back untyped tags; writers put the type below into the tag,
// readers fetching untyped get the stored type.
#pragma once

#include "platform/mapi/mapi_types.h"

// {7F939EB4-269D-4F4A-9D68-EAFC8A6E2C55}
inline GUID PS_KR_NAMEDPROPS = {
    0x7F939EB4, 0x269D, 0x4F4A, {0x9D, 0x68, 0xEA, 0xFC, 0x8A, 0x6E, 0x2C, 0x55}};
// Outlook's meeting set {6ED8DA90-450B-101B-98DA-00AA003F1305}; id 3 is the global object id.
inline GUID PSETID_KrMeeting = {
    0x6ED8DA90, 0x450B, 0x101B, {0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05}};
inline constexpr LONG NP_MEETING_GLOBAL_OBJECT_ID = 0x0003;

// Ids of the set, with the type each is written with.
enum KrNamedPropId : LONG {
  NP_MSG_GUID = 0x8004,             // PT_STRING8: the message GUID; marks a submitted item
  NP_ACCOUNT_ID = 0x8006,           // PT_STRING8: the account the message goes out with
  NP_RECIP_MSISDNS = 0x8008,        // PT_STRING8: recipients' numbers, each followed by ";"
  NP_RECIP_NAMES = 0x8010,          // PT_STRING8: recipients' display texts, each followed by ";"
  NP_RECIP_STATUS_TEXTS = 0x8012,   // PT_STRING8: per-recipient status texts, ";"-separated
  NP_RECIP_STATUS_LABELS = 0x8014,  // PT_STRING8: per-recipient status labels, ";"-separated
  NP_SUBMIT_FLAG = 0x8016,          // PT_BOOLEAN: FALSE at every full submit
  NP_SERVER_MSG_ID = 0x8018,        // PT_SYSTIME: the server's id, high and low halves
  NP_VERSION = 0x8026,              // PT_STRING8: "4.2.0"
  NP_SMS_REMINDER = 0x8028,         // PT_LONG: 1 on an SMS reminder of a calendar entry
  NP_RESERVED_BINARY = 0x8030,      // PT_BINARY: resolved with the others, never interpreted
  NP_FORM_STATE = 0x8034,           // PT_LONG: 1 MMS submitted, 5 reply/forward new, 2 compose
  NP_SUBMITTED = 0x8040,            // PT_BOOLEAN: TRUE at every submit
  NP_MESSAGE_XML = 0x8042,          // PT_STRING8: the whole message as its envelope
  NP_RESERVED_LONG = 0x8046,        // PT_LONG: fetched by the read-back, never interpreted
  NP_MESSAGE_TYPE = 0x8048,         // PT_LONG: 0 or 1 SMS, 4 MMS; missing reads as SMS
  NP_MMS_IMAGE_QUALITY = 0x8050,    // PT_LONG
  NP_MMS_IMAGE_DIMENSION = 0x8052,  // PT_LONG
  NP_OPEN_AS_REPLY = 0x8058,        // PT_LONG: 1 opens the item as a reply form
  NP_MESSAGE_STATUS = 0x8100,       // PT_LONG: the message status number
};

inline constexpr const char* KR_MESSAGE_CLASS = "IPM.Note.Brevix";
inline constexpr const char* KR_SUBMIT_VERSION = "4.2.0";

// The names of the set as MAPINAMEID records, one per id above, plus the meeting set's global
// object id; GetIDsFromNames takes pointers to them.
inline MAPINAMEID g_krNamedPropNames[] = {
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_MSG_GUID}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_ACCOUNT_ID}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_RECIP_MSISDNS}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_RECIP_NAMES}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_RECIP_STATUS_TEXTS}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_RECIP_STATUS_LABELS}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_SUBMIT_FLAG}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_SERVER_MSG_ID}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_VERSION}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_SMS_REMINDER}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_RESERVED_BINARY}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_FORM_STATE}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_SUBMITTED}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_MESSAGE_XML}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_RESERVED_LONG}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_MESSAGE_TYPE}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_MMS_IMAGE_QUALITY}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_MMS_IMAGE_DIMENSION}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_OPEN_AS_REPLY}},
    {&PS_KR_NAMEDPROPS, MNID_ID, {NP_MESSAGE_STATUS}},
    {&PSETID_KrMeeting, MNID_ID, {NP_MEETING_GLOBAL_OBJECT_ID}},
};

// The record of an id of the set (the meeting id 3 included); null for an unknown id.
LPMAPINAMEID KrNamedPropName(LONG id);
// The name of an id of the own set, by value, for the single-property functions.
MAPINAMEID KrNamedProp(LONG id);
