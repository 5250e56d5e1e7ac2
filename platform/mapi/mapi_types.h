// MAPI-shaped public facts: property tags and types, error codes, flags and the plain records
// (property values, rows, restrictions, address lists) that cross the MAPI interfaces. The
// values are the documented public numbers; the records keep their usual field names.
#pragma once

#include <cstddef>

#include "platform/base/errors.h"
#include "platform/base/types.h"

using SCODE = LONG;
using LPCIID = const IID*;
using LPCGUID = const GUID*;
using LPGUID = GUID*;

// ---- property types and tags ----
#define PROP_TYPE_MASK 0x0000FFFFu
// PROP_TYPE and PROP_ID split a 32-bit tag into its halves. PR_SUBJECT is 0x0037001E: its type is
// 0x001E (PT_STRING8) and its id is 0x0037. Property maps are keyed by the id alone, so one object
// keeps a single value per id whatever its type.
#define PROP_TYPE(tag) (static_cast<ULONG>(tag) & PROP_TYPE_MASK)
#define PROP_ID(tag) (static_cast<ULONG>(tag) >> 16)
// The type is or-ed in unmasked, so it must fit in 16 bits or it would change the id.
// PROP_TAG(PT_LONG, 0x0C15) gives 0x0C150003.
#define PROP_TAG(type, id) ((static_cast<ULONG>(id) << 16) | static_cast<ULONG>(type))
// Keeps the id and swaps the type, for example to report a failed value under its own id:
// PR_SUBJECT with PT_ERROR becomes 0x0037000A.
#define CHANGE_PROP_TYPE(tag, type) \
  ((static_cast<ULONG>(tag) & 0xFFFF0000u) | static_cast<ULONG>(type))
#define PROP_ID_NULL 0
#define PROP_ID_INVALID 0xFFFF

// A request for "whatever type is stored", not the type of a real value.
#define PT_UNSPECIFIED 0x0000u
#define PT_NULL 0x0001u
#define PT_I2 0x0002u
#define PT_SHORT PT_I2
#define PT_LONG 0x0003u
#define PT_I4 PT_LONG
#define PT_R4 0x0004u
#define PT_DOUBLE 0x0005u
#define PT_CURRENCY 0x0006u
#define PT_APPTIME 0x0007u
// Marks a value that could not be given: the reason is in Value.err, and no other member of the
// union may be read.
#define PT_ERROR 0x000Au
#define PT_BOOLEAN 0x000Bu
#define PT_OBJECT 0x000Du
#define PT_I8 0x0014u
#define PT_STRING8 0x001Eu
#define PT_UNICODE 0x001Fu
#define PT_SYSTIME 0x0040u
#define PT_CLSID 0x0048u
#define PT_BINARY 0x0102u
// Or-ed with a base type to mean an array of it: PT_MV_STRING8 is 0x101E and PT_MV_BINARY is
// 0x1102. The value is then a count and a pointer, so a test for the base type alone does not
// match.
#define MV_FLAG 0x1000u
#define PT_MV_LONG (MV_FLAG | PT_LONG)
#define PT_MV_STRING8 (MV_FLAG | PT_STRING8)
#define PT_MV_BINARY (MV_FLAG | PT_BINARY)
// Generic text means 8-bit text here, in line with MAPI_UNICODE being refused.
#define PT_TSTRING PT_STRING8

#define PR_NULL PROP_TAG(PT_NULL, 0x0000)
#define PR_MESSAGE_CLASS PROP_TAG(PT_STRING8, 0x001A)
// The _A names are the same tags as the plain ones, not separate properties. Using both as labels
// in one switch would not compile.
#define PR_MESSAGE_CLASS_A PR_MESSAGE_CLASS
#define PR_SUBJECT PROP_TAG(PT_STRING8, 0x0037)
#define PR_SUBJECT_A PR_SUBJECT
#define PR_CLIENT_SUBMIT_TIME PROP_TAG(PT_SYSTIME, 0x0039)
#define PR_SENT_REPRESENTING_NAME PROP_TAG(PT_STRING8, 0x0042)
#define PR_SENT_REPRESENTING_NAME_A PR_SENT_REPRESENTING_NAME
#define PR_RECIPIENT_TYPE PROP_TAG(PT_LONG, 0x0C15)
#define PR_SENDER_NAME PROP_TAG(PT_STRING8, 0x0C1A)
#define PR_SENDER_NAME_A PR_SENDER_NAME
#define PR_DISPLAY_BCC PROP_TAG(PT_STRING8, 0x0E02)
#define PR_DISPLAY_CC PROP_TAG(PT_STRING8, 0x0E03)
#define PR_DISPLAY_TO PROP_TAG(PT_STRING8, 0x0E04)
#define PR_DISPLAY_TO_A PR_DISPLAY_TO
#define PR_MESSAGE_DELIVERY_TIME PROP_TAG(PT_SYSTIME, 0x0E06)
#define PR_MESSAGE_FLAGS PROP_TAG(PT_LONG, 0x0E07)
#define PR_MESSAGE_SIZE PROP_TAG(PT_LONG, 0x0E08)
#define PR_PARENT_ENTRYID PROP_TAG(PT_BINARY, 0x0E09)
#define PR_HASATTACH PROP_TAG(PT_BOOLEAN, 0x0E1B)
#define PR_NORMALIZED_SUBJECT PROP_TAG(PT_STRING8, 0x0E1D)
#define PR_NORMALIZED_SUBJECT_A PR_NORMALIZED_SUBJECT
#define PR_INSTANCE_KEY PROP_TAG(PT_BINARY, 0x0FF6)
#define PR_RECORD_KEY PROP_TAG(PT_BINARY, 0x0FF9)
#define PR_STORE_ENTRYID PROP_TAG(PT_BINARY, 0x0FFB)
#define PR_OBJECT_TYPE PROP_TAG(PT_LONG, 0x0FFE)
#define PR_ENTRYID PROP_TAG(PT_BINARY, 0x0FFF)
#define PR_BODY PROP_TAG(PT_STRING8, 0x1000)
#define PR_BODY_A PR_BODY
#define PR_REPORT_TEXT PROP_TAG(PT_STRING8, 0x1001)
#define PR_REPORT_TEXT_A PR_REPORT_TEXT
#define PR_ROWID PROP_TAG(PT_LONG, 0x3000)
#define PR_DISPLAY_NAME PROP_TAG(PT_STRING8, 0x3001)
#define PR_DISPLAY_NAME_A PR_DISPLAY_NAME
#define PR_ADDRTYPE PROP_TAG(PT_STRING8, 0x3002)
#define PR_ADDRTYPE_A PR_ADDRTYPE
#define PR_EMAIL_ADDRESS PROP_TAG(PT_STRING8, 0x3003)
#define PR_COMMENT PROP_TAG(PT_STRING8, 0x3004)
#define PR_COMMENT_A PR_COMMENT
#define PR_PROVIDER_DISPLAY PROP_TAG(PT_STRING8, 0x3006)
#define PR_CREATION_TIME PROP_TAG(PT_SYSTIME, 0x3007)
#define PR_LAST_MODIFICATION_TIME PROP_TAG(PT_SYSTIME, 0x3008)
#define PR_RESOURCE_FLAGS PROP_TAG(PT_LONG, 0x3009)
#define PR_SEARCH_KEY PROP_TAG(PT_BINARY, 0x300B)
#define PR_DEFAULT_STORE PROP_TAG(PT_BOOLEAN, 0x3400)
#define PR_MDB_PROVIDER PROP_TAG(PT_BINARY, 0x3414)
#define PR_IPM_SUBTREE_ENTRYID PROP_TAG(PT_BINARY, 0x35E0)
#define PR_IPM_OUTBOX_ENTRYID PROP_TAG(PT_BINARY, 0x35E2)
#define PR_IPM_WASTEBASKET_ENTRYID PROP_TAG(PT_BINARY, 0x35E3)
#define PR_IPM_SENTMAIL_ENTRYID PROP_TAG(PT_BINARY, 0x35E4)
#define PR_CONTAINER_FLAGS PROP_TAG(PT_LONG, 0x3600)
#define PR_FOLDER_TYPE PROP_TAG(PT_LONG, 0x3601)
#define PR_CONTENT_COUNT PROP_TAG(PT_LONG, 0x3602)
#define PR_CONTENT_UNREAD PROP_TAG(PT_LONG, 0x3603)
#define PR_SUBFOLDERS PROP_TAG(PT_BOOLEAN, 0x360A)
// A search key rather than a value to read: a RES_PROPERTY restriction on it compares the text
// with a row's names and e-mail address.
#define PR_ANR PROP_TAG(PT_STRING8, 0x360C)
#define PR_CONTAINER_CLASS PROP_TAG(PT_STRING8, 0x3613)
#define PR_DEFAULT_VIEW_ENTRYID PROP_TAG(PT_BINARY, 0x3616)
#define PR_IPM_APPOINTMENT_ENTRYID PROP_TAG(PT_BINARY, 0x36D0)
#define PR_IPM_CONTACT_ENTRYID PROP_TAG(PT_BINARY, 0x36D1)
#define PR_DISPLAY_TYPE PROP_TAG(PT_LONG, 0x3900)
#define PR_BUSINESS_TELEPHONE_NUMBER PROP_TAG(PT_STRING8, 0x3A08)
#define PR_HOME_TELEPHONE_NUMBER PROP_TAG(PT_STRING8, 0x3A09)
#define PR_BUSINESS2_TELEPHONE_NUMBER PROP_TAG(PT_STRING8, 0x3A1B)
#define PR_MOBILE_TELEPHONE_NUMBER PROP_TAG(PT_STRING8, 0x3A1C)
#define PR_CAR_TELEPHONE_NUMBER PROP_TAG(PT_STRING8, 0x3A1E)
#define PR_HOME2_TELEPHONE_NUMBER PROP_TAG(PT_STRING8, 0x3A2F)
#define PR_RESOURCE_TYPE PROP_TAG(PT_LONG, 0x3E03)
#define PR_STATUS_CODE PROP_TAG(PT_LONG, 0x3E04)
// Exchange's proxy addresses (multi-valued text), the one property of that range we keep.
#define PR_EMS_AB_PROXY_ADDRESSES PROP_TAG(PT_MV_STRING8, 0x800F)

// ---- MAPI result codes ----
#define MAKE_MAPI_E(code) KR_HR(0x80040000u | (code))
// Warnings leave the failure bit clear, so a SUCCEEDED test lets them through.
// MAPI_W_ERRORS_RETURNED is built from 0x00040380, while MAPI_E_NOT_FOUND is built from
// 0x8004010F. Code that cares about a warning has to compare with it by name.
#define MAKE_MAPI_S(code) KR_HR(0x00040000u | (code))
// These five are other names for the common COM codes, so a comparison with either name gives the
// same answer, and a switch cannot list both.
#define MAPI_E_CALL_FAILED E_FAIL
#define MAPI_E_NOT_ENOUGH_MEMORY E_OUTOFMEMORY
#define MAPI_E_INVALID_PARAMETER E_INVALIDARG
#define MAPI_E_INTERFACE_NOT_SUPPORTED E_NOINTERFACE
#define MAPI_E_NO_ACCESS E_ACCESSDENIED
#define MAPI_E_NO_SUPPORT MAKE_MAPI_E(0x102u)
#define MAPI_E_BAD_CHARWIDTH MAKE_MAPI_E(0x103u)
#define MAPI_E_STRING_TOO_LONG MAKE_MAPI_E(0x105u)
#define MAPI_E_UNKNOWN_FLAGS MAKE_MAPI_E(0x106u)
#define MAPI_E_INVALID_ENTRYID MAKE_MAPI_E(0x107u)
#define MAPI_E_INVALID_OBJECT MAKE_MAPI_E(0x108u)
#define MAPI_E_OBJECT_CHANGED MAKE_MAPI_E(0x109u)
#define MAPI_E_OBJECT_DELETED MAKE_MAPI_E(0x10Au)
#define MAPI_E_BUSY MAKE_MAPI_E(0x10Bu)
#define MAPI_E_NOT_ENOUGH_DISK MAKE_MAPI_E(0x10Du)
#define MAPI_E_NOT_ENOUGH_RESOURCES MAKE_MAPI_E(0x10Eu)
#define MAPI_E_NOT_FOUND MAKE_MAPI_E(0x10Fu)
#define MAPI_E_VERSION MAKE_MAPI_E(0x110u)
#define MAPI_E_LOGON_FAILED MAKE_MAPI_E(0x111u)
#define MAPI_E_SESSION_LIMIT MAKE_MAPI_E(0x112u)
#define MAPI_E_USER_CANCEL MAKE_MAPI_E(0x113u)
#define MAPI_E_UNABLE_TO_ABORT MAKE_MAPI_E(0x114u)
#define MAPI_E_NETWORK_ERROR MAKE_MAPI_E(0x115u)
#define MAPI_E_DISK_ERROR MAKE_MAPI_E(0x116u)
#define MAPI_E_TOO_COMPLEX MAKE_MAPI_E(0x117u)
#define MAPI_E_BAD_COLUMN MAKE_MAPI_E(0x118u)
#define MAPI_E_EXTENDED_ERROR MAKE_MAPI_E(0x119u)
#define MAPI_E_COMPUTED MAKE_MAPI_E(0x11Au)
#define MAPI_E_CORRUPT_DATA MAKE_MAPI_E(0x11Bu)
#define MAPI_E_UNCONFIGURED MAKE_MAPI_E(0x11Cu)
#define MAPI_E_FAILONEPROVIDER MAKE_MAPI_E(0x11Du)
#define MAPI_E_UNKNOWN_CPID MAKE_MAPI_E(0x11Eu)
#define MAPI_E_UNKNOWN_LCID MAKE_MAPI_E(0x11Fu)
#define MAPI_E_PASSWORD_CHANGE_REQUIRED MAKE_MAPI_E(0x120u)
#define MAPI_E_PASSWORD_EXPIRED MAKE_MAPI_E(0x121u)
#define MAPI_E_INVALID_WORKSTATION_ACCOUNT MAKE_MAPI_E(0x122u)
#define MAPI_E_INVALID_ACCESS_TIME MAKE_MAPI_E(0x123u)
#define MAPI_E_ACCOUNT_DISABLED MAKE_MAPI_E(0x124u)
#define MAPI_E_END_OF_SESSION MAKE_MAPI_E(0x200u)
#define MAPI_E_UNKNOWN_ENTRYID MAKE_MAPI_E(0x201u)
#define MAPI_E_MISSING_REQUIRED_COLUMN MAKE_MAPI_E(0x202u)
#define MAPI_W_NO_SERVICE MAKE_MAPI_S(0x203u)
#define MAPI_E_BAD_VALUE MAKE_MAPI_E(0x301u)
#define MAPI_E_INVALID_TYPE MAKE_MAPI_E(0x302u)
#define MAPI_E_TYPE_NO_SUPPORT MAKE_MAPI_E(0x303u)
#define MAPI_E_UNEXPECTED_TYPE MAKE_MAPI_E(0x304u)
#define MAPI_E_TOO_BIG MAKE_MAPI_E(0x305u)
#define MAPI_E_DECLINE_COPY MAKE_MAPI_E(0x306u)
#define MAPI_E_UNEXPECTED_ID MAKE_MAPI_E(0x307u)
// A success code: the call returned its array, but at least one entry is PT_ERROR. Check the type
// of each entry before reading its value.
#define MAPI_W_ERRORS_RETURNED MAKE_MAPI_S(0x380u)
#define MAPI_E_UNABLE_TO_COMPLETE MAKE_MAPI_E(0x400u)
#define MAPI_E_TIMEOUT MAKE_MAPI_E(0x401u)
#define MAPI_E_TABLE_EMPTY MAKE_MAPI_E(0x402u)
#define MAPI_E_TABLE_TOO_BIG MAKE_MAPI_E(0x403u)
#define MAPI_E_INVALID_BOOKMARK MAKE_MAPI_E(0x405u)
#define MAPI_W_POSITION_CHANGED MAKE_MAPI_S(0x481u)
#define MAPI_W_APPROX_COUNT MAKE_MAPI_S(0x482u)
#define MAPI_E_WAIT MAKE_MAPI_E(0x500u)
#define MAPI_E_CANCEL MAKE_MAPI_E(0x501u)
#define MAPI_E_NOT_ME MAKE_MAPI_E(0x502u)
#define MAPI_W_CANCEL_MESSAGE MAKE_MAPI_S(0x580u)
#define MAPI_E_CORRUPT_STORE MAKE_MAPI_E(0x600u)
#define MAPI_E_NOT_IN_QUEUE MAKE_MAPI_E(0x601u)
#define MAPI_E_NO_SUPPRESS MAKE_MAPI_E(0x602u)
#define MAPI_E_COLLISION MAKE_MAPI_E(0x604u)
#define MAPI_E_NOT_INITIALIZED MAKE_MAPI_E(0x605u)
#define MAPI_E_NON_STANDARD MAKE_MAPI_E(0x606u)
#define MAPI_E_NO_RECIPIENTS MAKE_MAPI_E(0x607u)
#define MAPI_E_SUBMITTED MAKE_MAPI_E(0x608u)
#define MAPI_E_HAS_FOLDERS MAKE_MAPI_E(0x609u)
#define MAPI_E_HAS_MESSAGES MAKE_MAPI_E(0x60Au)
#define MAPI_E_FOLDER_CYCLE MAKE_MAPI_E(0x60Bu)
#define MAPI_W_PARTIAL_COMPLETION MAKE_MAPI_S(0x680u)
#define MAPI_E_AMBIGUOUS_RECIP MAKE_MAPI_E(0x700u)

// ---- flags ----
#define MAPI_MODIFY 0x00000001u
// Flag bits are reused from call to call, so a flag has meaning only for the method it is passed
// to. 0x1 is MAPI_MODIFY, MAPI_LOGON_UI, MAPI_MOVE and OPEN_IF_EXISTS; 0x40 is both
// MAPI_USE_DEFAULT and MAPI_ASSOCIATED.
#define MAPI_ACCESS_MODIFY 0x00000001u
#define MAPI_CREATE 0x00000002u
#define MAPI_DIALOG 0x00000008u
#define MAPI_BEST_ACCESS 0x00000010u
#define MAPI_USE_DEFAULT 0x00000040u
#define MAPI_ASSOCIATED 0x00000040u
#define MAPI_DEFERRED_ERRORS 0x00000008u
#define MAPI_EXTENDED 0x00000020u
#define MAPI_ALLOW_OTHERS 0x00000008u
#define MAPI_LOGON_UI 0x00000001u
#define MAPI_NEW_SESSION 0x00000002u
#define MAPI_NO_MAIL 0x00008000u
#define MAPI_UNICODE 0x80000000u
#define MAPI_MULTITHREAD_NOTIFICATIONS 0x00000001u
#define MAPI_SEND_NO_RICH_INFO 0x00010000u
#define MAPI_DECLINE_OK 0x00000004u
#define MAPI_NOREPLACE 0x00000002u
#define MAPI_MOVE 0x00000001u
#define MAPI_INIT_VERSION 0
#define OPEN_IF_EXISTS 0x00000001u
#define DEL_FOLDERS 0x00000004u
#define DEL_MESSAGES 0x00000008u

#define MDB_NO_DIALOG 0x00000001u
#define MDB_WRITE 0x00000004u
#define MDB_TEMPORARY 0x00000020u
#define MDB_NO_MAIL 0x00000080u

#define KEEP_OPEN_READONLY 0x00000001u
#define KEEP_OPEN_READWRITE 0x00000002u
#define FORCE_SAVE 0x00000004u

#define FOLDER_ROOT 0u
#define FOLDER_GENERIC 1u
#define FOLDER_SEARCH 2u

#define MODRECIP_ADD 0x00000002u
#define MODRECIP_MODIFY 0x00000004u
#define MODRECIP_REMOVE 0x00000008u

// Plain numbers, not bits: MAPI_BCC (3) equals MAPI_TO | MAPI_CC, so compare PR_RECIPIENT_TYPE
// with ==, not with &.
#define MAPI_ORIG 0u
#define MAPI_TO 1u
#define MAPI_CC 2u
#define MAPI_BCC 3u

// Bits of PR_MESSAGE_FLAGS, to be tested with &. A read message with attachments has 0x11.
#define MSGFLAG_READ 0x00000001u
#define MSGFLAG_UNMODIFIED 0x00000002u
#define MSGFLAG_SUBMIT 0x00000004u
#define MSGFLAG_UNSENT 0x00000008u
#define MSGFLAG_HASATTACH 0x00000010u
#define MSGFLAG_FROMME 0x00000020u
#define MSGFLAG_ASSOCIATED 0x00000040u
#define SUPPRESS_RECEIPT 0x00000001u
// An argument of SetReadFlag, not a bit of PR_MESSAGE_FLAGS, where the same 0x4 means
// MSGFLAG_SUBMIT.
#define CLEAR_READ_FLAG 0x00000004u
#define GENERATE_RECEIPT_ONLY 0x00000010u
#define CLEAR_RN_PENDING 0x00000020u
#define CLEAR_NRN_PENDING 0x00000040u

// Object types, as found in PR_OBJECT_TYPE and in the type that OpenEntry hands back. They are
// consecutive numbers, so compare them for equality.
#define MAPI_STORE 1u
#define MAPI_ADDRBOOK 2u
#define MAPI_FOLDER 3u
#define MAPI_ABCONT 4u
#define MAPI_MESSAGE 5u
#define MAPI_MAILUSER 6u
#define MAPI_ATTACH 7u
#define MAPI_DISTLIST 8u
#define MAPI_PROFSECT 9u
#define MAPI_STATUS 10u
#define MAPI_SESSION 11u
#define MAPI_FORMINFO 12u

// Values of PR_DISPLAY_TYPE. Zero is a real type here, so a missing property must be told apart
// from a stored 0.
#define DT_MAILUSER 0u
#define DT_DISTLIST 1u
#define DT_FORUM 2u
#define DT_AGENT 3u
#define DT_ORGANIZATION 4u
#define DT_PRIVATE_DISTLIST 5u
#define DT_REMOTE_MAILUSER 6u
#define DT_CONTAINER 0x00000100u
#define DT_NOT_SPECIFIC 0x00010000u
#define DT_FOLDER 0x01000000u

#define MAPI_SPOOLER 37u
#define MAPI_SUBSYSTEM 39u
#define MAPI_STORE_PROVIDER 33u
#define MAPI_AB_PROVIDER 34u
#define FLUSH_UPLOAD 0x00000002u
#define FLUSH_DOWNLOAD 0x00000004u
#define FLUSH_FORCE 0x00000008u
#define FLUSH_NO_UI 0x00000010u
#define FLUSH_ASYNC_OK 0x00000020u

#define MNID_ID 0u
#define MNID_STRING 1u

// Three of these share the value 1: TBL_ALL_COLUMNS belongs to QueryColumns, TBL_NOADVANCE to
// QueryRows, and TBL_ASYNC to calls that may finish later.
#define TBL_ALL_COLUMNS 0x00000001u
#define TBL_ASYNC 0x00000001u
#define TBL_BATCH 0x00000002u
#define TBL_NOADVANCE 0x00000001u
#define BOOKMARK_BEGINNING 0u
#define BOOKMARK_CURRENT 1u
#define BOOKMARK_END 2u
#define DIR_BACKWARD 0x00000001u
#define TABLE_SORT_ASCEND 0u
#define TABLE_SORT_DESCEND 1u

// Values of SRestriction::rt, which choose the member of its union. RES_COMPAREPROPS, RES_SIZE and
// RES_SUBRESTRICTION have a number but no member in the union below.
#define RES_AND 0u
#define RES_OR 1u
#define RES_NOT 2u
#define RES_CONTENT 3u
#define RES_PROPERTY 4u
#define RES_COMPAREPROPS 5u
#define RES_BITMASK 6u
#define RES_SIZE 7u
#define RES_EXIST 8u
#define RES_SUBRESTRICTION 9u
#define RELOP_LT 0u
#define RELOP_LE 1u
#define RELOP_GT 2u
#define RELOP_GE 3u
#define RELOP_EQ 4u
#define RELOP_NE 5u
#define RELOP_RE 6u

#define DIALOG_MODAL 0x00000001u
#define DIALOG_SDI 0x00000002u
#define DIALOG_OPTIONS 0x00000004u
#define ADDRESS_ONE 0x00000004u
#define AB_RESOLVE 0x00000020u
#define AB_SELECTONLY 0x00000010u

#define SAVEOPTS_SAVEIFDIRTY 0u
#define SAVEOPTS_NOSAVE 1u
#define SAVEOPTS_PROMPTSAVE 2u

#define VCDIR_NEXT 1u
#define VCDIR_PREV 2u

// ---- records ----
struct ENTRYID {
  BYTE abFlags[4];
  // The first byte of a run whose length is not kept in the record, which is why entry ids travel
  // with a separate byte count.
  BYTE ab[1];
};
using LPENTRYID = ENTRYID*;
// cb counts only the bytes after the four flag bytes: 12 bytes of data need CbNewENTRYID(12) = 16.
#define CbNewENTRYID(cb) (offsetof(ENTRYID, ab) + (cb))

struct MAPIUID {
  BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

// A counted run of bytes with no terminator; zero bytes may occur inside it. The record only
// points to the bytes, so they must outlive it.
struct SBinary {
  ULONG cb;
  LPBYTE lpb;
};
using LPSBinary = SBinary*;

// Also serves as ENTRYLIST, where each SBinary is the entry id of one message for DeleteMessages.
struct SBinaryArray {
  ULONG cValues;
  SBinary* lpbin;
};
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = SBinaryArray*;

struct SLongArray {
  ULONG cValues;
  LONG* lpl;
};
struct SLPSTRArray {
  ULONG cValues;
  LPSTR* lppszA;
};

// The type half of the property tag beside it tells which member is valid: PT_LONG uses l,
// PT_STRING8 lpszA, PT_BINARY bin, PT_MV_BINARY MVbin. Reading another member reinterprets
// unrelated bytes or follows a bad pointer.
union _PV {
  SHORT i;
  LONG l;
  ULONG ul;
  float flt;
  double dbl;
  // PT_BOOLEAN is 16 bits wide; setting it leaves the other bytes of the union as they were, so do
  // not read it back through l.
  USHORT b;
  LONGLONG li;
  LPSTR lpszA;
  char16_t* lpszW;
  FILETIME ft;
  GUID* lpguid;
  SBinary bin;
  SLongArray MVl;
  SLPSTRArray MVszA;
  SBinaryArray MVbin;
  SCODE err;
  LONG x;
  double at;
};

struct SPropValue {
  ULONG ulPropTag;
  // Filler that puts Value at offset 8, as its 8-byte members need; it carries no data.
  ULONG dwAlignPad;
  _PV Value;
};
using LPSPropValue = SPropValue*;

struct SPropTagArray {
  ULONG cValues;
  ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;
// Sizes of the variable-length records start at the array's offset, not at sizeof, which already
// includes one element and any tail padding. For three tags this gives 4 + 3 * 4 = 16 bytes.
#define CbNewSPropTagArray(n) (offsetof(SPropTagArray, aulPropTag) + (n) * sizeof(ULONG))
// Declares a variable with room for exactly n tags, laid out like SPropTagArray so that its
// address can be cast to LPSPropTagArray. The macro does not set cValues; the initialiser has to.
#define SizedSPropTagArray(n, name) \
  struct _SPropTagArray_##name {    \
    ULONG cValues;                  \
    ULONG aulPropTag[n];            \
  } name

// ulIndex is the position in the array the caller passed, so a problem can be traced to its
// property even when a tag occurs twice.
struct SPropProblem {
  ULONG ulIndex;
  ULONG ulPropTag;
  SCODE scode;
};
struct SPropProblemArray {
  ULONG cProblem;
  SPropProblem aProblem[1];
};
using LPSPropProblemArray = SPropProblemArray*;
#define CbNewSPropProblemArray(n) \
  (offsetof(SPropProblemArray, aProblem) + (n) * sizeof(SPropProblem))

// Has the same layout as ADRENTRY: two ULONGs, then the property array. FreeProws frees each
// lpProps and then the set, so each should be its own MAPIAllocateBuffer block; one chained to the
// set is skipped there and goes with the set.
struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  LPSPropValue lpProps;
};
using LPSRow = SRow*;
struct SRowSet {
  ULONG cRows;
  SRow aRow[1];
};
using LPSRowSet = SRowSet*;
// offsetof takes in any padding between cRows and the first row. With 8-byte pointers two rows
// need 8 + 2 * 16 = 40 bytes.
#define CbNewSRowSet(n) (offsetof(SRowSet, aRow) + (n) * sizeof(SRow))

// rgPropVals is a separate allocation, freed entry by entry in FreePadrlist. One entry's array can
// therefore be replaced without rebuilding the list, provided that the old array is freed and
// cValues follows the new one.
struct ADRENTRY {
  ULONG ulReserved1;
  ULONG cValues;
  LPSPropValue rgPropVals;
};
using LPADRENTRY = ADRENTRY*;
struct ADRLIST {
  ULONG cEntries;
  ADRENTRY aEntries[1];
};
using LPADRLIST = ADRLIST*;
#define CbNewADRLIST(n) (offsetof(ADRLIST, aEntries) + (n) * sizeof(ADRENTRY))

struct SSortOrder {
  ULONG ulPropTag;
  ULONG ulOrder;
};
// aSort runs from the most to the least significant key. The first cCategories keys are for
// grouping, and cExpanded of those groups start open, so cExpanded <= cCategories <= cSorts.
struct SSortOrderSet {
  ULONG cSorts;
  ULONG cCategories;
  ULONG cExpanded;
  SSortOrder aSort[1];
};
using LPSSortOrderSet = SSortOrderSet*;
#define CbNewSSortOrderSet(n) (offsetof(SSortOrderSet, aSort) + (n) * sizeof(SSortOrder))

// Declared ahead because the and, or and not records point back to it, which makes a restriction a
// tree.
struct SRestriction;
using LPSRestriction = SRestriction*;
// lpRes points to cRes restrictions lying one after the other, not to an array of pointers.
struct SAndRestriction {
  ULONG cRes;
  LPSRestriction lpRes;
};
struct SOrRestriction {
  ULONG cRes;
  LPSRestriction lpRes;
};
struct SNotRestriction {
  ULONG ulReserved;
  LPSRestriction lpRes;
};
struct SContentRestriction {
  ULONG ulFuzzyLevel;
  ULONG ulPropTag;
  LPSPropValue lpProp;
};
// The row's value stands on the left: RELOP_GT matches rows whose value is greater than the one in
// lpProp.
struct SPropertyRestriction {
  ULONG relop;
  ULONG ulPropTag;
  LPSPropValue lpProp;
};
// Matches on value & ulMask: BMR_EQZ wants zero, BMR_NEZ anything else. Unread messages are
// PR_MESSAGE_FLAGS with mask MSGFLAG_READ and BMR_EQZ.
struct SBitMaskRestriction {
  ULONG relBMR;
  ULONG ulPropTag;
  ULONG ulMask;
};
struct SExistRestriction {
  ULONG ulReserved1;
  ULONG ulPropTag;
  ULONG ulReserved2;
};
struct SRestriction {
  ULONG rt;
  union {
    SAndRestriction resAnd;
    SOrRestriction resOr;
    SNotRestriction resNot;
    SContentRestriction resContent;
    SPropertyRestriction resProperty;
    SBitMaskRestriction resBitMask;
    SExistRestriction resExist;
  } res;
};
// The low half picks one way of matching and the high half adds options: FL_PREFIX | FL_IGNORECASE
// is 0x00010002. FL_FULLSTRING is 0, so it cannot be tested with &; it holds when neither of the
// other two modes is set.
#define FL_FULLSTRING 0x00000000u
#define FL_SUBSTRING 0x00000001u
#define FL_PREFIX 0x00000002u
#define FL_IGNORECASE 0x00010000u
#define BMR_EQZ 0u
#define BMR_NEZ 1u

// ulKind chooses the union member: MNID_ID means lID, MNID_STRING means lpwstrName. The name is
// 16-bit text even though property texts are 8-bit. A name is unique only together with the GUID.
struct MAPINAMEID {
  LPGUID lpguid;
  ULONG ulKind;
  union {
    LONG lID;
    char16_t* lpwstrName;
  } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;

// The caller frees the record with a single MAPIFreeBuffer, so its texts have to be chained to it.
struct MAPIERROR {
  ULONG ulVersion;
  LPSTR lpszError;
  LPSTR lpszComponent;
  ULONG ulLowLevelError;
  ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;

using BOOKMARK = ULONG_PTR;

// Allocation function types handed to MAPI helpers.
using ALLOCATEBUFFER = SCODE(ULONG cbSize, LPVOID* lppBuffer);
using ALLOCATEMORE = SCODE(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
using FREEBUFFER = ULONG(LPVOID lpBuffer);
using LPALLOCATEBUFFER = ALLOCATEBUFFER*;
using LPALLOCATEMORE = ALLOCATEMORE*;
using LPFREEBUFFER = FREEBUFFER*;
