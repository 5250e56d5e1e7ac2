// "Outlook.Application": the mail client's automation object over the same store, enough to
// reach an item by entry id and display it. Display is recorded for tests, and with
// OutlookItemDisplay::kShowForm (the mail-client stand-ins) it also shows the item's window
// (outlook_item_form.h) on the calling thread, as the mail client shows its own.
// Registered in process at run time (RegisterOutlookApplication): the ProgID goes into
// HKCU\Software\Classes and the class object into the COM run time's in-process table, so
// CoCreateInstance of "Outlook.Application" with any context that includes
// CLSCTX_INPROC_SERVER finds it without another process.
#pragma once

#include <string>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/mapi/mapi_types.h"

inline constexpr CLSID CLSID_OutlookApplication = {
    0x0006F03A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID__Application = {
    0x00063001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID__NameSpace = {0x00063002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID__ContactItem = {
    0x00063021, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID__MailItem = {0x00063034, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct _NameSpace;

// Dual interfaces: the methods below, or IDispatch by the same names.
struct _Application : IDispatch {
  static constexpr const IID& kIid = IID__Application;
  // "MAPI" only (without case); others: E_INVALIDARG.
  STDMETHOD(GetNamespace)(BSTR Type, _NameSpace** ppNameSpace) PURE;

 protected:
  ~_Application() = default;
};

struct _NameSpace : IDispatch {
  static constexpr const IID& kIid = IID__NameSpace;
  // The entry id as hexadecimal text of a message, or of an address-book contact; the store id
  // (VT_BSTR, or VT_ERROR/VT_EMPTY when omitted) is checked when given. Not found:
  // MAPI_E_NOT_FOUND. The item answers _ContactItem for contacts, _MailItem otherwise.
  STDMETHOD(GetItemFromID)(BSTR EntryIDItem, VARIANT EntryIDStore, IDispatch** Item) PURE;

 protected:
  ~_NameSpace() = default;
};

// What items of either kind offer.
struct _OutlookItem : IDispatch {
  // Records the display (modal when the argument is a true VT_BOOL).
  STDMETHOD(Display)(VARIANT Modal) PURE;
  STDMETHOD(get_EntryID)(BSTR* EntryID) PURE;
  STDMETHOD(get_MessageClass)(BSTR* MessageClass) PURE;

 protected:
  ~_OutlookItem() = default;
};
struct _ContactItem : _OutlookItem {
  static constexpr const IID& kIid = IID__ContactItem;

 protected:
  ~_ContactItem() = default;
};
struct _MailItem : _OutlookItem {
  static constexpr const IID& kIid = IID__MailItem;

 protected:
  ~_MailItem() = default;
};

namespace platform::mapi {

struct OutlookDisplay {
  std::string entry_id_hex;
  std::string message_class;
  bool modal = false;
};

// What an item's Display does besides being recorded.
enum class OutlookItemDisplay { kRecordOnly, kShowForm };

// Needs an initialised COM apartment on the calling thread. The objects log on to the default
// profile when created. The display choice holds for the process while the class is registered;
// the caller makes it (the mail-client stand-ins show the item, tests may only record it).
HRESULT RegisterOutlookApplication(DWORD* cookie, OutlookItemDisplay display);
HRESULT RevokeOutlookApplication(DWORD cookie);
// A new application object without going through COM activation.
HRESULT CreateOutlookApplication(_Application** out);
std::vector<OutlookDisplay> OutlookDisplays();
void ClearOutlookDisplays();

}  // namespace platform::mapi
