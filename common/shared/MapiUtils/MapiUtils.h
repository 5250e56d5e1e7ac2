// MAPI helpers of the form server and the address book: opening entries by the identifiers
// Outlook hands out in several wrapped forms, typed reads out of property arrays, hexadecimal
// texts of binaries, long texts through streams, the system's named properties one at a time,
// address-book entries and distribution lists as CRecipient objects, and the message model
// rebuilt from an Outlook item.
//
// Every function catches what is thrown inside it and answers E_FAIL; memory MAPI hands out is
// held by TidyMAPIBuffer holders. Called on the thread that owns the MAPI objects passed in.
#pragma once

#include <string>

#include "platform/com/oleauto.h"
#include "platform/mapi/mapi.h"

class CRecipient;
class CKrMessage;

namespace MapiUtils {

// The identifier Outlook embeds behind a fixed header, by kind (0, 1, 2). Whatever `out` held is
// freed first. An identifier shorter than the kind's minimum gives size 0 (with a small buffer);
// another kind, or a failed allocation, gives E_FAIL and an empty `out`. The caller frees
// out->lpb with MAPIFreeBuffer.
HRESULT ConvertEntryId(int kind, const SBinary& id, SBinary* out);

// Opens the identifier through the session (MAPI_MODIFY), then its converted forms of kinds 0, 1
// and 2 (MAPI_BEST_ACCESS) until one opens. A converted form that comes out empty is not tried:
// no identifier would open whatever an empty one names. The result is that of the last attempt.
HRESULT OpenEntry(IMAPISession* session, const SBinary& id, LPCIID iid, IUnknown** out);
// The same through the address book (no flags for the identifier as given).
HRESULT OpenPABEntry(IAddrBook* addrBook, const SBinary& id, LPCIID iid, IUnknown** out);
// The name the composers use for OpenPABEntry.
HRESULT OpenABEntry(IAddrBook* addrBook, const SBinary& id, LPCIID iid, IUnknown** out);

// Typed reads of props[index]; the default when the array is null or the element has another
// type (an error included).
std::string GetStringProp(const SPropValue* props, int index, const std::string& defaultText);
LONG GetLongProp(const SPropValue* props, int index, LONG defaultValue);
// The binary as upper-case hexadecimal text, any length; the caller's own copy.
std::string GetBinaryPropHex(const SPropValue* props, int index, const std::string& defaultText);

// Makes `restriction` match the rows whose property of `value`'s tag equals `value`.
void SetPropertyEquals(SRestriction* restriction, SPropValue* value);

// Upper-case hexadecimal, two digits per byte, any length; E_FAIL and an empty text on failure.
HRESULT BinToHex(ULONG size, const BYTE* bytes, std::string& out);
// The bytes of a hexadecimal text (either case) in a buffer from MAPIAllocateBuffer that the
// caller frees. E_FAIL (nothing allocated) when the text is not hexadecimal.
HRESULT HexToBin(const std::string& text, SBinary* out);

// One named property: resolved with MAPI_CREATE only when create is 1; when the name maps,
// *exists becomes 1 and the result is HrGetOneProp of the untyped tag into *value (the caller
// frees it); otherwise *exists becomes 0 and the result is that of GetIDsFromNames.
HRESULT GetNamedProp(IMAPIProp* object, MAPINAMEID name, SPropValue** value, BOOL* exists,
                     int create);
// A long named property of the own set (never created); false when it is missing or not a
// number.
bool ReadNamedLong(IMAPIProp* object, LONG id, LONG& value);

// A text property through a stream opened with MAPI_MODIFY, read to its end (each chunk ends at
// its first zero byte). The text goes into a buffer chained to `parent` when given, else a new
// MAPI buffer; a failed read hands out what was read and answers the read's error. The open
// stream goes to `stream` when asked for (the caller releases it).
HRESULT ReadStreamProperty(IMAPIProp* object, ULONG tag, void* parent, char** text,
                           IStream** stream);

// The message's envelope text rebuilt from the item; no text when the read-back fails.
HRESULT GetMessageXml(IMessage* item, std::string& xml);
// The same into a BSTR: replaced (the old one freed) only when a text came out.
HRESULT GetMessageXmlBstr(IMessage* item, BSTR* xml);

namespace KrMapi {

// A new recipient (owned by the caller) from an address-book entry or contact: properties are
// read from `second` when given, else from `entry`. With checkNumbers 1 an entry that is not a
// distribution list and has no number gives E_FAIL. E-mail addresses stay empty; the members of
// a list are filled by RecurseDistList.
HRESULT ConstructRecipient(CRecipient** out, IMAPIProp* entry, IMAPIProp* second,
                           const SBinary& entryId, int checkNumbers);
// Adds every member of the list, and of lists nested in it, to the parent as distribution-list
// members. A list met again on its own path (a list holding itself, directly or through others)
// adds nothing more and is traced once.
HRESULT RecurseDistList(CRecipient* parent, IAddrBook* addrBook, IMAPISession* session,
                        IMAPIContainer* list);

// A new message model (owned by the caller, handed out whatever the result) from an item: the
// stored envelope when it parses (SMS), else the single properties; the recipients always from
// the four lists. E_FAIL, and no message, when the item's store cannot map the names.
HRESULT CreateMessage(IMessage* item, CKrMessage** out);
// Replaces the message's recipients by the n-th entries of the four lists (";" or ","
// separated); the first empty number ends the list.
HRESULT AssignRecipients(CKrMessage* message, const std::string& msisdns, const std::string& names,
                         const std::string& statusTexts, const std::string& statusLabels,
                         int listType);

}  // namespace KrMapi
}  // namespace MapiUtils
