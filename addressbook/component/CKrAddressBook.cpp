/*
 * Implements the address-book COM object over one MAPI session. Initialize logs on, opens the
 * default store and, for the own-viewer mode, loads the cached address book; m_mode is set last
 * and stays 0 until all of that has succeeded. ShowAddressBook and ResolveName then branch on
 * m_mode to the viewer and its cache or to MAPI's own dialogs. Both parse or search into local
 * recipient lists and write XML back to the caller at the end. While either runs, m_busy turns
 * away nested calls that would use or close the session, and Uninitialize or the destructor
 * releases everything through ReleaseSession.
 */
#include "addressbook/component/CKrAddressBook.h"

#include <cstring>
#include <exception>
#include <vector>

#include "addressbook/CCountryCodesWrapper.h"
#include "addressbook/COutlookAddressBook.h"
#include "common/shared/MapiUtils/KrOneOff.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xlist/CSelectNumbers.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_dialog.h"

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

namespace {

constexpr const char kInitialize[] = "CKrAddressBook::Initialize";
constexpr const char kUninitialize[] = "CKrAddressBook::Uninitialize";
constexpr const char kShow[] = "CKrAddressBook::ShowAddressBook";
constexpr const char kResolve[] = "CKrAddressBook::ResolveName";
constexpr const char kConstruct[] = "CKrAddressBook::CKrAddressBook";

// The text goes in as an argument of "%s", so a percent sign inside it is not read as a format.
void Log(int level, const char* method, const std::string& text) {
  auto record = KR_TRACE_RECORD(level, method);
  WriteTrace(&record, "%s", text.c_str());
}

// MAPIInitialize for this component: notifications on threads of their own, because the
// trawler uses MAPI beside the caller's thread.
void InitializeMapi() {
  MAPIINIT_0 init{};
  init.ulVersion = 0;
  init.ulFlags = MAPI_MULTITHREAD_NOTIFICATIONS;
  MAPIInitialize(&init);
}

// The nine number tags read from a contact, and the number type each feeds (positions 1, 7 and
// 8 repeat tags and fill a type only when its first reading is empty).
constexpr ULONG kNumberTags[9] = {
    PROP_TAG(PT_STRING8, 0x3A1C), PROP_TAG(PT_STRING8, 0x3A1C), PROP_TAG(PT_STRING8, 0x3A1E),
    PROP_TAG(PT_STRING8, 0x3A09), PROP_TAG(PT_STRING8, 0x3A2F), PROP_TAG(PT_STRING8, 0x3A08),
    PROP_TAG(PT_STRING8, 0x3A1B), PROP_TAG(PT_STRING8, 0x3A08), PROP_TAG(PT_STRING8, 0x3A1B)};
// Entry i belongs to tag i of kNumberTags, so the two arrays must change together. For example,
// positions 5 and 7 carry the same tag and both feed type 5.
constexpr int kNumberTypeOf[9] = {1, 1, 2, 3, 4, 5, 6, 5, 6};

// Counts the number types that are filled in and also allowed by the settings. With numbers under
// types 1, 3 and 5 and type 3 not allowed, the result is 2.
int UsableNumbers(const CRecipient& recipient) {
  int usable = 0;
  for (int type = 1; type <= 6; ++type) {
    // The try sits inside the loop, so a type that throws counts as zero and the remaining types
    // are still counted.
    try {
      usable += !recipient.GetNumber(type).empty() && KrSettings::IsValidNumberType(type);
    } catch (...) {
    }
  }
  return usable;
}

// An XML text of the caller into the list: an empty text is an empty list; anything else must
// parse.
bool LoadList(const BSTR* text, CRecipientList& list) {
  // A null pointer means the caller has no such field; that is a success with the list left empty.
  if (text == nullptr) return true;
  const std::string xml = AnsiFromBstr(*text);
  if (xml.empty()) return true;
  return SUCCEEDED(list.LoadXml(xml));
}

void WriteList(const CRecipientList& list, BSTR* out) {
  if (out == nullptr) return;
  std::string xml;
  if (FAILED(list.GetXml(xml))) return;  // that one stays as it was
  // The new XML already exists at this point, so the old string is given up only when there is
  // something to replace it. SysFreeString accepts null, and the caller owns the new string.
  SysFreeString(*out);
  *out = BstrFromAnsi(xml);
}

// Entry ids are binary in MAPI but hexadecimal text in RecipientData; this is the way from one to
// the other.
std::string HexOf(const SBinary& bin) {
  std::string text;
  MapiUtils::BinToHex(bin.cb, bin.lpb, text);
  return text;
}

// Returns a pointer into the given array, or null when the tag is absent. It is valid only until
// the array is freed.
const SPropValue* Find(const SPropValue* props, ULONG count, ULONG tag) {
  const SPropValue* found = PpropFindProp(const_cast<LPSPropValue>(props), count, tag);
  return found;
}

// Copies the text into memory chained to the property array.
LPSTR DupString(const std::string& text, LPVOID parent) {
  // The parent must come from MAPIAllocateBuffer. Freeing the parent frees this text too, so it
  // must not be freed by itself. The extra byte holds the terminating zero.
  LPVOID memory = nullptr;
  if (MAPIAllocateMore(static_cast<ULONG>(text.size() + 1), parent, &memory) != S_OK)
    return nullptr;
  std::memcpy(memory, text.c_str(), text.size() + 1);
  return static_cast<LPSTR>(memory);
}

// Sets the caller's flag for the life of a dialog: nested calls see it.
class BusyScope {
 public:
  // The destructor sets false and does not restore an earlier value, so scopes on one flag must
  // not nest. The callers test the flag before they create one.
  explicit BusyScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~BusyScope() { m_flag = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& m_flag;
};

// The dialog is given the list itself, not a copy, and its return value is not used: the callers
// go on with the list as it stands afterwards.
void SelectNumbersFor(CRecipientList& list) {
  CSelectNumbers dialog(nullptr);
  dialog.SetRecipientList(&list);
  dialog.DoModal();
}

}  // namespace

// --- Registration --------------------------------------------------------------------------

namespace {
// The identifiers are repeated here as text and must match CLSID_KrAddressBook and
// LIBID_KrAddressBookLib. NoRemove keeps the shared CLSID key when the component is unregistered,
// while ForceRemove clears this class's own key before writing it. Apartment means that calls to
// an object run on the single-threaded apartment that created it.
const char kClassScript[] = R"(
HKCR
{
  KrAddressBook.KrAddressBook.1 = s 'KrAddressBook Class'
  {
    CLSID = s '{B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28}'
  }
  KrAddressBook.KrAddressBook = s 'KrAddressBook Class'
  {
    CLSID = s '{B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28}'
    CurVer = s 'KrAddressBook.KrAddressBook.1'
  }
  NoRemove CLSID
  {
    ForceRemove {B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28} = s 'KrAddressBook Class'
    {
      ProgID = s 'KrAddressBook.KrAddressBook.1'
      VersionIndependentProgID = s 'KrAddressBook.KrAddressBook'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      val AppID = s '%APPID%'
      'TypeLib' = s '{57D3DB7F-8195-4265-BF7D-8BFF6F80DA5F}'
    }
  }
}
)";
}  // namespace

// The same script serves both directions: TRUE writes the keys and FALSE removes them.
HRESULT CKrAddressBook::UpdateRegistry(BOOL bRegister) {
  return platform::framework::UpdateRegistryFromScript(kClassScript, bRegister);
}

// --- Object --------------------------------------------------------------------------------

CKrAddressBook::CKrAddressBook() {
  // An exception is logged and goes no further, so the object still comes into being. Initialize
  // calls InitializeMapi again before it logs on.
  try {
    InitializeMapi();
  } catch (...) {
    Log(5, kConstruct, "Ooops");
  }
}

// Uninitialize can return early without releasing anything, so ReleaseSession follows in any case.
// After a complete Uninitialize it finds null pointers and has no session to log off.
CKrAddressBook::~CKrAddressBook() {
  if (m_mode != 0) Uninitialize();
  ReleaseSession();
}

// Releases in the reverse order of Initialize: the address book was loaded with the session and
// the store, so it goes first, and the session goes last. The pointers are set to null, which
// makes a second call harmless.
void CKrAddressBook::ReleaseSession() {
  // m_mode is still 0 when Initialize fails halfway, so the second test catches an address book
  // that was loaded before a later step failed.
  if (m_mode == 2 || m_addressBook.IsInitialized()) m_addressBook.Unload();
  if (m_spDefaultStore != nullptr) m_spDefaultStore->Release();
  m_spDefaultStore = nullptr;
  if (m_spSession != nullptr) {
    m_spSession->Logoff(0, 0, 0);
    m_spSession->Release();
  }
  m_spSession = nullptr;
}

// The steps form one chain in which hr keeps the first failure and skips the rest. Mode 1 ends
// with the open store; mode 2 also loads the address book and walks its hierarchy.
HRESULT CKrAddressBook::Initialize(LONG lAddressBookType) {
  try {
    auto record = KR_TRACE_RECORD(1, kInitialize);
    WriteTrace(&record, "lAddressBookType:%d", static_cast<int>(lAddressBookType));
    if (lAddressBookType != KR_AB_MODE_MAPI && lAddressBookType != KR_AB_MODE_OWN) {
      auto wrong = KR_TRACE_RECORD(6, kInitialize);
      WriteTrace(&wrong, "Wrong AB-type: %d", static_cast<int>(lAddressBookType));
      return E_INVALIDARG;
    }
    // A modal dialog pumps messages, so a call can arrive while one is open. Starting again now
    // would log off the session that the dialog is using.
    if (m_busy) return MAPI_E_BUSY;
    // A second start begins from a clean object: the first session is logged off.
    if (m_mode != 0) Uninitialize();
    m_delimiter = ";";
    InitializeMapi();
    if (m_spSession != nullptr) Log(6, kInitialize, "m_spSession not NULL");

    // The default profile is used and no logon dialog is asked for, so a missing profile comes
    // back as an error. MAPI_ALLOW_OTHERS lets other clients share the session.
    HRESULT hr = MAPILogonEx(0, const_cast<LPSTR>(""), const_cast<LPSTR>(""),
                             MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_ALLOW_OTHERS, &m_spSession);
    // A success without a session is turned into a failure, because the following steps use the
    // pointer unchecked.
    if (SUCCEEDED(hr) && m_spSession == nullptr) hr = MAPI_E_LOGON_FAILED;
    if (FAILED(hr)) {
      Log(1, kInitialize, "Failed to log on: " + GetKrErrorName(hr));
    } else if (FAILED(hr = m_storeWrapper.Initialize(m_spSession))) {
      Log(1, kInitialize, "Failed to initialize the store-wrapper : " + GetKrErrorName(hr));
    } else if (FAILED(hr = m_storeWrapper.OpenDefaultStore(&m_spDefaultStore))) {
      Log(1, kInitialize, "Failed to open the default store: " + GetKrErrorName(hr));
    } else if (lAddressBookType == KR_AB_MODE_OWN) {
      if (FAILED(hr = m_addressBook.Load(m_spSession, m_spDefaultStore))) {
        Log(4, kInitialize, "Failed to load the backing addressbook: " + GetKrErrorName(hr));
      } else if (FAILED(hr = m_addressBook.EnumerateHierarchyTable())) {
        Log(4, kInitialize, "Failed to enumerate the hierarchy-table: " + GetKrErrorName(hr));
      }
    }
    if (FAILED(hr)) {
      // Nothing half-made stays: later calls find the object uninitialised.
      ReleaseSession();
      m_mode = 0;
      return hr;
    }
    // Set only after all steps have succeeded, since the other methods take a nonzero mode as
    // proof of a usable session.
    m_mode = lAddressBookType;
    return S_OK;
  } catch (...) {
    Log(5, kInitialize, "Ooops");
    ReleaseSession();
    m_mode = 0;
    return E_FAIL;
  }
}

HRESULT CKrAddressBook::Uninitialize() {
  try {
    if (m_mode == 0) {
      Log(4, kUninitialize, "Not initialized");
      return E_FAIL;
    }
    // The open dialog still works with the session and the address book, so they must stay until
    // it returns.
    if (m_busy) return MAPI_E_BUSY;
    ReleaseSession();
    m_mode = 0;
    return S_OK;
  } catch (...) {
    Log(5, kUninitialize, "Ooops");
    return S_OK;
  }
}

HRESULT CKrAddressBook::UpdateCache() {
  return E_NOTIMPL;
}

// An empty result tells ResolveWithMapi that the text is not a phone number; an exception in the
// conversion gives the same answer.
std::string CKrAddressBook::ConvertNumber(const std::string& number, const std::string& country,
                                          const std::string& originator) {
  try {
    CCountryCodesWrapper& wrapper = CCountryCodesWrapper::GetInstance();
    // The caller number stays empty: the composers convert the same way.
    if (KrSettings::GetConvertToMsisdn() != 0)
      return wrapper.ConvertToMsisdn(number, country, std::string());
    return wrapper.ConvertToNumber(number, country, std::string());
  } catch (...) {
    return std::string();
  }
}

// hr starts as E_FAIL and is assigned only when the chosen dialog method returns, so an exception
// from it reaches the caller as E_FAIL and not as a C++ exception across the COM boundary.
HRESULT CKrAddressBook::ShowAddressBook(LONG lFlags, BSTR* pbstrTo, BSTR* pbstrCc, BSTR* pbstrBCc) {
  HRESULT hr = E_FAIL;
  try {
    if (m_mode == 0) {
      Log(4, kShow, "Not initialized");
      return E_FAIL;
    }
    if (pbstrTo == nullptr) return E_POINTER;
    if (m_busy) return MAPI_E_BUSY;
    // This must come after the m_busy test. A nested call that created the scope first would clear
    // the flag on its way out while the outer dialog is still open.
    BusyScope busy(m_busy);
    hr = m_mode == KR_AB_MODE_OWN ? ShowViewer(lFlags, pbstrTo, pbstrCc, pbstrBCc)
                                  : ShowMapiDialog(pbstrTo, pbstrCc, pbstrBCc);
  } catch (const std::exception& e) {
    Log(5, kShow, std::string("Ooops, ce:") + e.what());
  } catch (...) {
    Log(5, kShow, "Ooops");
  }
  return hr;
}

// Fills the recipient's number types from the contact behind the entry id. False means that the
// contact could not be opened or read at all; a contact without any number still gives true.
bool CKrAddressBook::ReadNumbers(IAddrBook* book, const SBinary& id, CRecipient& recipient) {
  IUnknown* unknown = nullptr;
  if (FAILED(MapiUtils::OpenABEntry(book, id, nullptr, &unknown)) || unknown == nullptr)
    return false;
  // The cast does not query for the interface: it relies on the opened entry being a mail user or
  // another object derived from IMAPIProp.
  auto* entry = static_cast<IMAPIProp*>(unknown);
  // The sized array has the layout of SPropTagArray with room for nine tags, which is why GetProps
  // can take it through a cast.
  SizedSPropTagArray(9, tags) = {9, {}};
  for (int i = 0; i < 9; ++i) tags.aulPropTag[i] = kNumberTags[i];
  ULONG count = 0;
  LPSPropValue values = nullptr;
  const HRESULT hr = entry->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  // The returned values lie in a buffer of their own, so the entry can be released before they are
  // read.
  entry->Release();
  // A contact lacks most of the nine numbers: MAPI_W_ERRORS_RETURNED is the usual answer.
  if (FAILED(hr) || values == nullptr) {
    MAPIFreeBuffer(values);
    return false;
  }
  for (ULONG i = 0; i < count && i < 9; ++i) {
    // GetProps answers in the order of the request, and a missing property keeps its place with an
    // error type. This test skips those, and index i still matches kNumberTypeOf.
    if (PROP_TYPE(values[i].ulPropTag) != PT_STRING8 || values[i].Value.lpszA == nullptr) continue;
    const int type = kNumberTypeOf[i];
    if (recipient.GetNumber(type).empty()) recipient.SetNumber(type, values[i].Value.lpszA);
  }
  MAPIFreeBuffer(values);
  return true;
}

// Turns the caller's XML into a MAPI address list, lets the user edit it in the mail client's
// dialog and rebuilds recipient lists from what comes back. The caller's strings are not touched
// before the end, so an early return leaves them as they were.
HRESULT CKrAddressBook::ShowMapiDialog(BSTR* pbstrTo, BSTR* pbstrCc, BSTR* pbstrBCc) {
  CRecipientList inputs[3];
  if (!LoadList(pbstrTo, inputs[0]) || !LoadList(pbstrCc, inputs[1]) ||
      !LoadList(pbstrBCc, inputs[2])) {
    Log(1, kShow, "The recipient lists do not parse");
    return E_INVALIDARG;
  }
  IAddrBook* book = nullptr;
  HRESULT hr = m_spSession->OpenAddressBook(0, nullptr, 0, &book);
  // This is a warning and not a failure: the book is usable with the containers that did open, so
  // the method goes on.
  if (hr == MAPI_W_ERRORS_RETURNED)
    Log(1, kShow, "The containers of one or more address book providers could not be opened.");
  if (FAILED(hr) || book == nullptr) {
    Log(1, kShow, "Failed to open the address book interface : " + GetKrErrorName(hr));
    return FAILED(hr) ? hr : E_FAIL;
  }
  const CBranding& text = GetBranding();
  std::string caption = text.GetText("AddressBook.Title", "Select numbers - <appname>");
  std::string wells_title = text.GetText("AddressBook.txtRecipientTitle", "SMS Recipients");
  // The dialog parameters below hold bare pointers into these strings, so the strings must live
  // until Address has returned.
  std::string titles[3] = {text.GetText("AddressBook.labelBtnTO", "To"),
                           text.GetText("AddressBook.labelBtnCC", "Cc"),
                           text.GetText("AddressBook.labelBtnBcc", "Bcc")};
  std::vector<LPSTR> well_titles;
  std::vector<ULONG> well_kinds;
  for (int i = 0; i < 3; ++i) {
    // A missing field gets no well, but the kind still comes from i and not from the position.
    // Without Cc the wells are To and Bcc, with kinds 1 and 3.
    if (i == 1 && pbstrCc == nullptr) continue;
    if (i == 2 && pbstrBCc == nullptr) continue;
    well_titles.push_back(titles[i].data());
    well_kinds.push_back(static_cast<ULONG>(MAPI_TO + i));
  }

  // The recipients handed in, To first, then Cc, then Bcc.
  LPADRLIST list = nullptr;
  // With no recipients the list stays null, and Address allocates one itself when the user picks
  // somebody.
  const int total = inputs[0].GetCount() + inputs[1].GetCount() + inputs[2].GetCount();
  if (total > 0) {
    if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(total)),
                           reinterpret_cast<LPVOID*>(&list)) != S_OK) {
      book->Release();
      return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    // Zeroing makes a skipped entry harmless: if its property array cannot be allocated, it keeps
    // a null pointer and a count of 0.
    std::memset(list, 0, CbNewADRLIST(total));
    list->cEntries = static_cast<ULONG>(total);
    int at = 0;
    for (const CRecipientList& input : inputs) {
      // The step also advances the shared index, so a continue leaves its entry blank and the next
      // recipient still gets its own place.
      for (int i = 0; i < input.GetCount(); ++i, ++at) {
        const CRecipient* r = input.GetRecipient(i);
        LPSPropValue props = nullptr;
        // Six is the most that can be filled below. Each array needs its own MAPIAllocateBuffer
        // block, because FreePadrlist frees the entries one by one.
        if (MAPIAllocateBuffer(6 * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&props)) != S_OK)
          continue;
        std::memset(props, 0, 6 * sizeof(SPropValue));
        // Counts the properties really filled. A recipient with neither an id nor a recipient type
        // ends with 4.
        ULONG n = 0;
        std::vector<BYTE> id;
        // A recipient without an id gets none: an empty one would read as resolved.
        if (SUCCEEDED(r->GetEntryIdBinary(id)) && !id.empty()) {
          LPVOID bytes = nullptr;
          if (MAPIAllocateMore(static_cast<ULONG>(id.size()), props, &bytes) == S_OK) {
            std::memcpy(bytes, id.data(), id.size());
            props[n].ulPropTag = PR_ENTRYID;
            props[n].Value.bin.cb = static_cast<ULONG>(id.size());
            props[n].Value.bin.lpb = static_cast<LPBYTE>(bytes);
            ++n;
          }
        }
        if (r->GetRecipientType() != 0) {
          props[n].ulPropTag = PR_RECIPIENT_TYPE;
          props[n++].Value.l = r->GetRecipientType();
        }
        props[n].ulPropTag = PR_DISPLAY_NAME;
        props[n++].Value.lpszA = DupString(r->GetDisplayName(), props);
        props[n].ulPropTag = PR_ADDRTYPE;
        // The parent container stands for the address type here: 0 is "EX" and anything else
        // "SMTP". The way back from the dialog applies the same mapping.
        props[n++].Value.lpszA = DupString(r->GetParentContainer() != 0 ? "SMTP" : "EX", props);
        props[n].ulPropTag = PR_DISPLAY_TYPE;
        props[n++].Value.l = r->GetDisplayType();
        props[n].ulPropTag = PR_OBJECT_TYPE;
        props[n++].Value.l = r->GetObjectType();
        list->aEntries[at].cValues = n;
        list->aEntries[at].rgPropVals = props;
      }
    }
  }

  ADRPARM parm{};
  parm.ulFlags = DIALOG_MODAL | AB_RESOLVE;
  parm.lpszCaption = caption.data();
  parm.lpszDestWellsTitle = wells_title.data();
  parm.cDestFields = static_cast<ULONG>(well_titles.size());
  parm.nDestFieldFocus = 0;
  parm.lppszDestTitles = well_titles.data();
  parm.lpulDestComps = well_kinds.data();
  ULONG_PTR ui = 0;
  // The list goes in by address because the dialog may reallocate it. From here on, only the
  // pointer it leaves may be read or freed.
  hr = book->Address(&ui, &parm, &list);
  if (hr == MAPI_E_USER_CANCEL) {
    if (list != nullptr) FreePadrlist(list);
    book->Release();
    return hr;
  }
  if (FAILED(hr)) {
    Log(1, kShow, "Failed to display the address book dialog : " + GetKrErrorName(hr));
    // "<appname> Error" is the caption of a box with the stop icon.
    KrMessageBox(nullptr, FALSE,
                 text.GetText("AddressBook.txtAddressBookDisplayError",
                              "Could not display the address book dialog."),
                 MB_ICONHAND | MB_SETFOREGROUND);
    if (list != nullptr) FreePadrlist(list);
    book->Release();
    return hr;
  }
  {
    // A leftover check of the original build; kept as a trace, never shown.
    auto record = KR_TRACE_RECORD(4, kShow);
    WriteTrace(&record, "Address returned, cEntries contains %d entries",
               list != nullptr ? static_cast<int>(list->cEntries) : 0);
  }

  CRecipientList results[3];
  int usable[3] = {0, 0, 0};
  // The order matters: found[k] below belongs to needed[k], and the entries are read by fixed
  // index.
  const ULONG needed[6] = {PR_RECIPIENT_TYPE, PR_DISPLAY_TYPE, PR_OBJECT_TYPE,
                           PR_ENTRYID,        PR_DISPLAY_NAME, PR_ADDRTYPE};
  for (ULONG e = 0; list != nullptr && e < list->cEntries; ++e) {
    const ADRENTRY& entry = list->aEntries[e];
    if (entry.rgPropVals == nullptr) continue;
    const SPropValue* found[6] = {};
    bool complete = true;
    for (int k = 0; k < 6; ++k) {
      found[k] = Find(entry.rgPropVals, entry.cValues, needed[k]);
      complete = complete && found[k] != nullptr;
    }
    // An entry that lacks any of the six properties is left out of the result.
    if (!complete) continue;
    const LONG recipient_type = found[0]->Value.l;
    const LONG display_type = found[1]->Value.l;
    const LONG object_type = found[2]->Value.l;
    const SBinary& id = found[3]->Value.bin;
    const std::string address_type = found[5]->Value.lpszA ? found[5]->Value.lpszA : "";
    RecipientData data;
    data.displayName = found[4]->Value.lpszA ? found[4]->Value.lpszA : "";
    data.entryId = HexOf(id);
    // The recipient belongs to this loop until AddRecipient returns a positive value, which means
    // that the list has taken it. Any other path has to delete it.
    auto* recipient = new CRecipient(data);
    recipient->SetParentContainer(address_type == "EX" ? 0 : 1);
    // Index 0 is To, 1 is Cc and 2 is Bcc; a recipient type other than Cc and Bcc lands in To.
    const int which = recipient_type == MAPI_CC ? 1 : recipient_type == MAPI_BCC ? 2 : 0;
    // Either the display type or the object type is enough. This test is used first, so an entry
    // that matches both kinds is handled as a person.
    const bool mail_user = display_type == DT_MAILUSER || display_type == DT_REMOTE_MAILUSER ||
                           object_type == MAPI_MAILUSER;
    const bool dist_list = display_type == DT_DISTLIST || display_type == DT_PRIVATE_DISTLIST ||
                           object_type == MAPI_DISTLIST;
    if (mail_user) {
      if (!ReadNumbers(book, id, *recipient)) {
        delete recipient;
        continue;
      }
      recipient->SetNumberType(1);
      recipient->SetDisplayType(display_type);
      recipient->SetObjectType(object_type);
      const int count = UsableNumbers(*recipient);
      const std::string mobile = recipient->GetNumber(1);
      // Adding 1 turns the list index back into the MAPI recipient type: 0, 1 and 2 become To, Cc
      // and Bcc.
      if (results[which].AddRecipient(recipient, FALSE, mobile, which + 1) > 0)
        usable[which] += count;
      else
        delete recipient;
    } else if (dist_list) {
      // The distribution list is opened just to see that it can be reached, and it is released at
      // once. It adds nothing to the count of usable numbers.
      IUnknown* opened = nullptr;
      if (FAILED(MapiUtils::OpenABEntry(book, id, nullptr, &opened)) || opened == nullptr) {
        delete recipient;
        continue;
      }
      opened->Release();
      recipient->SetDisplayType(display_type);
      recipient->SetObjectType(object_type);
      if (results[which].AddRecipient(recipient, FALSE, "", which + 1) <= 0) delete recipient;
    } else {
      delete recipient;
    }
  }
  for (int i = 0; i < 3; ++i) {
    // The number dialog opens when there is a choice to make: two recipients with three usable
    // numbers bring it up, two with two do not.
    if (results[i].GetCount() > 0 && KrSettings::CountValidNumberTypes() > 1 &&
        usable[i] > results[i].GetCount())
      SelectNumbersFor(results[i]);
  }
  WriteList(results[0], pbstrTo);
  WriteList(results[1], pbstrCc);
  WriteList(results[2], pbstrBCc);
  if (list != nullptr) FreePadrlist(list);
  book->Release();
  return S_OK;
}

// The viewer works on local lists. A text that does not parse or a dialog that is cancelled
// returns before WriteList, so the caller's strings survive.
HRESULT CKrAddressBook::ShowViewer(LONG lFlags, BSTR* pbstrTo, BSTR* pbstrCc, BSTR* pbstrBCc) {
  CRecipientList to, cc, bcc;
  Log(4, kShow, "Construct");
  if (!LoadList(pbstrTo, to) || !LoadList(pbstrCc, cc) || !LoadList(pbstrBCc, bcc)) {
    Log(1, kShow, "The recipient lists do not parse");
    return E_INVALIDARG;
  }
  Log(4, kShow, "SetAddressBook");
  COutlookAddressBook viewer(nullptr);
  viewer.SetAddressBook(&m_addressBook);
  Log(4, kShow, "SetRecipientList");
  // Null tells the viewer that the caller has no such field, which an empty list would not.
  viewer.SetRecipientList(&to, pbstrCc != nullptr ? &cc : nullptr,
                          pbstrBCc != nullptr ? &bcc : nullptr);
  Log(4, kShow, "SetInitialFocus");
  // To starts with 1 unless the Bcc bit is set. Flags 0x10 give 1, 0, 0; 0x20 gives 1, 1, 0; 0x40
  // gives 0, 0, 1.
  viewer.SetInitialFocus((lFlags & KR_AB_FLAG_BCC) == 0 ? 1 : 0, (lFlags & KR_AB_FLAG_CC) ? 1 : 0,
                         (lFlags & KR_AB_FLAG_BCC) ? 1 : 0);
  Log(4, kShow, "SetDelimiter");
  viewer.SetDelimiter(";");
  Log(4, kShow, "SetFlags");
  viewer.SetFlags(lFlags);
  Log(4, kShow, "DoModal");
  // Any result other than IDOK counts as a cancel, including a dialog that could not be created.
  if (viewer.DoModal() != IDOK) return MAPI_E_USER_CANCEL;
  Log(4, kShow, "GetRecipientList");
  viewer.GetRecipientList(&to, pbstrCc != nullptr ? &cc : nullptr,
                          pbstrBCc != nullptr ? &bcc : nullptr);
  Log(4, kShow, "ConstructXML");
  WriteList(to, pbstrTo);
  if (pbstrCc != nullptr) WriteList(cc, pbstrCc);
  if (pbstrBCc != nullptr) WriteList(bcc, pbstrBCc);
  return S_OK;
}

// Splits the names at semicolons, gives MAPI one unresolved entry per name and builds a recipient
// from the resolved list. Text that converts to a phone number goes in with a one-off entry id, so
// there is nothing left to look up for it.
HRESULT CKrAddressBook::ResolveWithMapi(const std::string& names, CRecipientList& hits) {
  std::vector<std::string> kept;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t end = names.find(';', start);
    std::string field =
        names.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Cuts trailing blanks, commas and semicolons and drops fields that become empty. "Ann; ;Bob,"
    // gives "Ann" and "Bob".
    const size_t last = field.find_last_not_of(" ,;");
    field = last == std::string::npos ? std::string() : field.substr(0, last + 1);
    if (!field.empty()) kept.push_back(field);
    if (end == std::string::npos) break;
    // After a final semicolon, start equals the length. That is still a valid position for substr,
    // and it yields an empty field that is dropped.
    start = end + 1;
  }
  if (kept.empty()) return MAPI_E_NOT_FOUND;
  LPADRLIST list = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(kept.size())),
                         reinterpret_cast<LPVOID*>(&list)) != S_OK)
    return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memset(list, 0, CbNewADRLIST(kept.size()));
  list->cEntries = static_cast<ULONG>(kept.size());
  const std::string originator = KrSettings::GetMsisdnOriginator();
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string converted = ConvertNumber(kept[i], "", originator);
    LPSPropValue props = nullptr;
    // Room for the recipient type, the address type, the name and, for a number, the entry id.
    if (MAPIAllocateBuffer(4 * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&props)) != S_OK)
      continue;
    std::memset(props, 0, 4 * sizeof(SPropValue));
    ULONG n = 0;
    props[n].ulPropTag = PR_RECIPIENT_TYPE;
    props[n++].Value.l = MAPI_TO;
    props[n].ulPropTag = PR_ADDRTYPE;
    props[n++].Value.lpszA = DupString("SMTP", props);
    props[n].ulPropTag = PR_DISPLAY_NAME;
    props[n++].Value.lpszA = DupString(converted.empty() ? kept[i] : converted, props);
    if (!converted.empty()) {
      // A phone number: a one-off entry for it; without one it stays a plain name to resolve.
      auto [size, id] = MapiUtils::KrMapi::CreateOneOff(m_spSession, converted, "SMTP");
      LPVOID bytes = nullptr;
      // The id is copied into memory chained to the entry, so FreePadrlist frees it with the rest
      // and the original can be freed right away.
      if (id != nullptr && MAPIAllocateMore(size, props, &bytes) == S_OK) {
        std::memcpy(bytes, id, size);
        props[n].ulPropTag = PR_ENTRYID;
        props[n].Value.bin.cb = size;
        props[n++].Value.bin.lpb = static_cast<LPBYTE>(bytes);
      }
      MAPIFreeBuffer(id);
    }
    list->aEntries[i].cValues = n;
    list->aEntries[i].rgPropVals = props;
  }
  IAddrBook* book = nullptr;
  HRESULT hr = m_spSession->OpenAddressBook(0, nullptr, 0, &book);
  if (FAILED(hr) || book == nullptr) {
    Log(1, kResolve, "Failed to open the address book interface : " + GetKrErrorName(hr));
    FreePadrlist(list);
    return FAILED(hr) ? hr : E_FAIL;
  }
  // MAPI_DIALOG lets MAPI ask the user when a name is ambiguous. The entries are completed in
  // place in the same list.
  hr = book->ResolveName(0, MAPI_DIALOG, nullptr, list);
  if (hr != S_OK) {
    FreePadrlist(list);
    book->Release();
    return hr;
  }
  int usable = 0;
  // Entry 0 exists because an empty set of names has already returned.
  const ADRENTRY& first = list->aEntries[0];
  const SPropValue* id = Find(first.rgPropVals, first.cValues, PR_ENTRYID);
  if (first.rgPropVals != nullptr) {
    CRecipient* made = nullptr;
    if (id != nullptr) {
      ULONG type = 0;
      IUnknown* unknown = nullptr;
      // A failure to open or read the entry is not the end: made stays null, and the recipient is
      // then built from the properties in the list.
      if (SUCCEEDED(m_spSession->OpenEntry(id->Value.bin.cb,
                                           reinterpret_cast<LPENTRYID>(id->Value.bin.lpb), nullptr,
                                           MAPI_MODIFY, &type, &unknown)) &&
          unknown != nullptr) {
        if (FAILED(MapiUtils::KrMapi::ConstructRecipient(&made, static_cast<IMAPIProp*>(unknown),
                                                         nullptr, id->Value.bin, 0)))
          made = nullptr;
        unknown->Release();
      }
    }
    if (made == nullptr) {
      RecipientData data;
      const SPropValue* name = Find(first.rgPropVals, first.cValues, PR_DISPLAY_NAME);
      const SPropValue* store = Find(first.rgPropVals, first.cValues, PR_STORE_ENTRYID);
      data.displayName = name != nullptr && name->Value.lpszA ? name->Value.lpszA : "";
      if (id != nullptr) data.entryId = HexOf(id->Value.bin);
      if (store != nullptr) data.storeEntryId = HexOf(store->Value.bin);
      made = new CRecipient(data);
    }
    // Counted before the recipient is handed over, while this method still owns it.
    const int count = UsableNumbers(*made);
    if (hits.AddRecipient(made, FALSE, "", CRecipientList::kKeepRecipientType) > 0)
      usable += count;
    else
      delete made;
  }
  // The list is freed only now, because the id, the name and the store id used above point into
  // it.
  FreePadrlist(list);
  book->Release();
  if (hits.GetCount() == 0) return MAPI_E_NOT_FOUND;
  if (KrSettings::CountValidNumberTypes() > 1 && usable > hits.GetCount()) SelectNumbersFor(hits);
  return S_OK;
}

// Searches the cache in mode 2 and asks MAPI in mode 1. It sets the busy flag as ShowAddressBook
// does, since both the name dialog and the number dialog can let another call in.
HRESULT CKrAddressBook::ResolveName(BSTR* pbstrNames, BSTR* pbstrHits) {
  try {
    if (m_mode == 0) {
      Log(4, kResolve, "Not initialized");
      return E_FAIL;
    }
    if (pbstrNames == nullptr) return E_POINTER;
    if (m_busy) return MAPI_E_BUSY;
    BusyScope busy(m_busy);
    const std::string names = AnsiFromBstr(*pbstrNames);
    CRecipientList hits;
    const HRESULT hr = m_mode == KR_AB_MODE_OWN ? m_addressBook.ResolveName(names, hits)
                                                : ResolveWithMapi(names, hits);
    if (pbstrHits == nullptr) return E_INVALIDARG;
    Log(4, kResolve, "ResolveName returned: " + GetKrErrorName(hr));
    // The hits are written whatever hr says, so a search without a result replaces the caller's
    // old text with the XML of an empty list.
    WriteList(hits, pbstrHits);
    return hr;
  } catch (...) {
    Log(5, kResolve, "Ooops");
    return E_FAIL;
  }
}
