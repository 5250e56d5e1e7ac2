// The "Outlook.Application" automation object: application, "MAPI" namespace and items.
#include "platform/mapi/outlook_application.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/base/guid.h"
#include "platform/com/com_runtime.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"
#include "platform/mapi/outlook_item_form.h"
#include "platform/registry/registry.h"

namespace platform::mapi {

namespace {

// Offers Outlook's automation objects on top of a MAPI session, both through direct interface
// calls and by member name through IDispatch. RegisterOutlookApplication publishes a class
// factory, which creates the application; its GetNamespace logs on to MAPI and returns a
// namespace, whose GetItemFromID turns a hexadecimal entry id into an item. The item carries its
// own copy of the data, and its Display adds an entry to a process-wide list and opens a form if
// forms are switched on. That list has its own mutex, and the switch is set at registration.
std::mutex g_displays_mu;
std::vector<OutlookDisplay> g_displays;
std::atomic<bool> g_show_forms{false};

// What an item's window shows, in this order, when the item has it.
const std::pair<ULONG, const char*> kFormFields[] = {
    {PR_DISPLAY_NAME, "Full name"},
    {PR_MOBILE_TELEPHONE_NUMBER, "Mobile"},
    {PR_BUSINESS_TELEPHONE_NUMBER, "Business"},
    {PR_HOME_TELEPHONE_NUMBER, "Home"},
    {PR_EMAIL_ADDRESS, "E-mail"},
};

// The order matters: Item::Has accepts the range from kDisplay to kMessageClass, so a new id
// placed inside that range would count as a member of items.
enum : DISPID { kGetNamespace = 1, kGetItemFromID, kDisplay, kEntryID, kMessageClass };

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 0x7F can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// IDispatch by name over the few members these objects have.
template <class I>
class Automation : public ComObject<I> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Matches names without regard to case, and only those the object itself has: "Display" is known
  // to an item but not to a namespace. An unknown name does not stop the loop, so each slot of ids
  // is filled even when the call returns DISP_E_UNKNOWNNAME.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      // Member names are plain zero-terminated texts, not BSTRs.
      std::string name;
      // A character outside ASCII becomes '?', which occurs in no member name, so such a name
      // cannot match by accident. A null name is read as empty and is unknown too.
      for (const OLECHAR* c = names[i]; c && *c; ++c)
        name += *c < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(*c))) : '?';
      ids[i] = name == "getnamespace"    ? kGetNamespace
               : name == "getitemfromid" ? kGetItemFromID
               : name == "display"       ? kDisplay
               : name == "entryid"       ? kEntryID
               : name == "messageclass"  ? kMessageClass
                                         : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN || !Has(ids[i])) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
      }
    }
    return hr;
  }

 protected:
  // Tells which of the shared ids the concrete object supports.
  virtual bool Has(DISPID id) const = 0;
  // The i-th positional argument (first = 0), or null.
  static VARIANT* Arg(DISPPARAMS* params, UINT i) {
    if (!params || i >= params->cArgs) return nullptr;
    // COM passes arguments in reverse order. With two arguments, the first is rgvarg[1] and the
    // second rgvarg[0].
    return &params->rgvarg[params->cArgs - 1 - i];
  }
};

// Holds the raw entry id, the message class and the form texts as they were when the item was
// opened, so it needs no session and does not see later changes to the message.
class Item final : public Automation<_ContactItem> {
 public:
  Item(std::string entry_id, std::string message_class, ItemFormFields fields)
      : entry_id_(std::move(entry_id)),
        class_(std::move(message_class)),
        fields_(std::move(fields)) {}

  STDMETHODIMP Display(VARIANT modal) override {
    // Only a true VT_BOOL makes the display modal; a missing argument arrives as VT_EMPTY and
    // counts as not modal.
    bool is_modal = modal.vt == VT_BOOL && modal.boolVal != VARIANT_FALSE;
    {
      // The lock ends before the form is opened, so other threads can read or add to the list
      // while the form is being shown.
      std::lock_guard<std::mutex> lock(g_displays_mu);
      g_displays.push_back({HexOf(entry_id_), class_, is_modal});
    }
    // The display has already been recorded, so the list also grows when forms are switched off.
    if (!g_show_forms) return S_OK;
    // The first field serves as the name in the title only if it is "Full name"; otherwise the
    // title begins with an empty name.
    const std::string name = !fields_.empty() && fields_.front().first == kFormFields[0].second
                                 ? fields_.front().second
                                 : std::string();
    // "IPM.Contact" has 11 characters, so only the start of the class is compared and a subclass
    // such as "IPM.Contact.Custom" is a contact too.
    const bool contact = CompareTextNoCase(class_.substr(0, 11), "IPM.Contact") == 0;
    return ShowOutlookItemForm(name + (contact ? " - Contact" : " - Message"), fields_) ? S_OK
                                                                                        : E_FAIL;
  }
  STDMETHODIMP get_EntryID(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = platform::com::BstrFromAnsi(HexOf(entry_id_));
    return S_OK;
  }
  STDMETHODIMP get_MessageClass(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = platform::com::BstrFromAnsi(class_);
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    switch (id) {
      case kDisplay: {
        // Stands in for an argument the caller left out.
        VARIANT none;
        VariantInit(&none);
        VARIANT* modal = Arg(params, 0);
        return Display(modal ? *modal : none);
      }
      case kEntryID:
      case kMessageClass: {
        if (!result) return S_OK;
        VariantInit(result);
        // The text becomes the caller's, who frees it by clearing the variant.
        result->vt = VT_BSTR;
        return id == kEntryID ? get_EntryID(&result->bstrVal) : get_MessageClass(&result->bstrVal);
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  bool Answers(REFIID riid) const override {
    if (riid == IID_IDispatch) return true;
    bool contact = CompareTextNoCase(class_.substr(0, 11), "IPM.Contact") == 0;
    // An item answers to one of the two item interfaces, chosen by its message class, so a caller
    // can tell contacts from other items with QueryInterface.
    return contact ? riid == IID__ContactItem : riid == IID__MailItem;
  }
  bool Has(DISPID id) const override { return id >= kDisplay && id <= kMessageClass; }

 private:
  static std::string HexOf(const std::string& bytes) {
    // HexFromBin also writes a terminating zero, so the string gets one extra character, which is
    // removed afterwards: 2 bytes need 5 characters and leave 4.
    std::string hex(bytes.size() * 2 + 1, '\0');
    HexFromBin(reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
               static_cast<int>(bytes.size()), hex.data());
    hex.pop_back();
    return hex;
  }
  std::string entry_id_;
  std::string class_;
  ItemFormFields fields_;
};

class NameSpace final : public Automation<_NameSpace> {
 public:
  // The namespace holds its own reference to the session, so it stays usable after the application
  // object that created it is gone.
  explicit NameSpace(IMAPISession* session) : session_(session) { session_->AddRef(); }
  ~NameSpace() override { session_->Release(); }

  // Opens the entry, reads its identity and form texts, and builds an item from copies of them.
  // Messages, mail users and distribution lists are accepted; other object types are answered with
  // MAPI_E_NOT_FOUND.
  STDMETHODIMP GetItemFromID(BSTR entry_id, VARIANT store, IDispatch** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    std::string hex = platform::com::AnsiFromBstr(entry_id);
    // For an odd length the division rounds down, but FBinFromHex refuses such a text before it
    // writes anything.
    std::string bytes(hex.size() / 2, '\0');
    if (hex.empty() || !FBinFromHex(hex.data(), reinterpret_cast<LPBYTE>(bytes.data())))
      return E_INVALIDARG;
    ULONG cb = static_cast<ULONG>(bytes.size());
    auto* eid = reinterpret_cast<LPENTRYID>(bytes.data());
    // An address-book contact stands for its message in the contacts folder.
    Ref<IUnknown> object;
    ULONG type = 0;
    HRESULT hr = session_->OpenEntry(cb, eid, nullptr, 0, &type, object.put());
    // An id that the session does not recognise is reported as not found; other errors, such as a
    // failed logon or access, reach the caller unchanged.
    if (FAILED(hr)) return hr == MAPI_E_INVALID_ENTRYID ? MAPI_E_NOT_FOUND : hr;
    Ref<IMAPIProp> prop;
    if (FAILED(object->QueryInterface(IID_IMAPIProp, reinterpret_cast<void**>(prop.put()))))
      return MAPI_E_NOT_FOUND;
    LPSPropValue values = nullptr;
    ULONG count = 0;
    // The order of the tags fixes what values[0], [1] and [2] mean below. For an address-book
    // entry the first tag is replaced, so that the id of the contact's message is read and not
    // that of the address-book entry.
    SizedSPropTagArray(3, tags) = {3, {PR_ENTRYID, PR_MESSAGE_CLASS, PR_STORE_ENTRYID}};
    if (type == MAPI_MAILUSER || type == MAPI_DISTLIST)
      tags.aulPropTag[0] = PR_KR_AB_CONTACT_ENTRYID;
    else if (type != MAPI_MESSAGE)
      return MAPI_E_NOT_FOUND;
    prop->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
    std::string item_id, item_class, store_id;
    // A property that could not be read has type PT_ERROR, so checking the type before touching
    // the value leaves its string empty.
    if (values && PROP_TYPE(values[0].ulPropTag) == PT_BINARY)
      item_id.assign(reinterpret_cast<char*>(values[0].Value.bin.lpb), values[0].Value.bin.cb);
    if (values && PROP_TYPE(values[1].ulPropTag) == PT_STRING8) item_class = values[1].Value.lpszA;
    if (values && PROP_TYPE(values[2].ulPropTag) == PT_BINARY)
      store_id.assign(reinterpret_cast<char*>(values[2].Value.bin.lpb), values[2].Value.bin.cb);
    // The strings above are copies, so the array can be freed before they are used.
    MAPIFreeBuffer(values);
    // Only the entry id is indispensable. An item without a message class is still created and is
    // treated as a message.
    if (item_id.empty()) return MAPI_E_NOT_FOUND;
    ItemFormFields fields;
    SizedSPropTagArray(std::size(kFormFields), form_tags);
    form_tags.cValues = static_cast<ULONG>(std::size(kFormFields));
    for (std::size_t i = 0; i < std::size(kFormFields); ++i)
      form_tags.aulPropTag[i] = kFormFields[i].first;
    values = nullptr;
    prop->GetProps(reinterpret_cast<LPSPropTagArray>(&form_tags), 0, &count, &values);
    // Values come back in the order of kFormFields, so the index also picks the label. The full
    // name is kept even when empty, while the other fields need some text to appear.
    for (std::size_t i = 0; values && i < count && i < std::size(kFormFields); ++i)
      if (PROP_TYPE(values[i].ulPropTag) == PT_STRING8 && values[i].Value.lpszA &&
          (i == 0 || *values[i].Value.lpszA))
        fields.emplace_back(kFormFields[i].second, values[i].Value.lpszA);
    MAPIFreeBuffer(values);
    // The store is an optional check: an empty text or another variant type skips it. Otherwise it
    // must equal the item's own store id in hexadecimal, in either case of letters.
    if (store.vt == VT_BSTR && SysStringLen(store.bstrVal) > 0) {
      std::string wanted = platform::com::AnsiFromBstr(store.bstrVal);
      std::string have(store_id.size() * 2 + 1, '\0');
      HexFromBin(reinterpret_cast<LPBYTE>(store_id.data()), static_cast<int>(store_id.size()),
                 have.data());
      have.pop_back();
      if (CompareTextNoCase(wanted, have) != 0) return MAPI_E_NOT_FOUND;
    }
    *item = static_cast<_ContactItem*>(new Item(item_id, item_class, std::move(fields)));
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (id != kGetItemFromID) return DISP_E_MEMBERNOTFOUND;
    VARIANT* eid = Arg(params, 0);
    // The entry id is required and must be a BSTR; the store may be left out.
    if (!eid || eid->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    VARIANT none;
    VariantInit(&none);
    VARIANT* store = Arg(params, 1);
    IDispatch* item = nullptr;
    HRESULT hr = GetItemFromID(eid->bstrVal, store ? *store : none, &item);
    if (FAILED(hr)) return hr;
    // The reference from GetItemFromID passes to the result variant. If the caller wants no result
    // it is released here, or the item would leak.
    if (result) {
      VariantInit(result);
      result->vt = VT_DISPATCH;
      result->pdispVal = item;
    } else {
      item->Release();
    }
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID__NameSpace || riid == IID_IDispatch;
  }
  bool Has(DISPID id) const override { return id == kGetItemFromID; }

 private:
  IMAPISession* session_;
};

class Application final : public Automation<_Application> {
 public:
  // Each application object makes its own MAPIInitialize call, which the destructor balances.
  Application() { MAPIInitialize(nullptr); }
  ~Application() override {
    // The session must be released before MAPI is shut down.
    if (session_) session_->Release();
    MAPIUninitialize();
  }

  STDMETHODIMP GetNamespace(BSTR type, _NameSpace** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (Lower(platform::com::AnsiFromBstr(type)) != "mapi") return E_INVALIDARG;
    // The lock covers both the check and the logon, so two threads asking at once share one
    // session and do not log on twice. A failed logon is returned to the caller.
    std::lock_guard<std::mutex> lock(mu_);
    if (!session_) {
      HRESULT hr = MAPILogonEx(0, nullptr, nullptr,
                               MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &session_);
      if (FAILED(hr)) return hr;
    }
    *out = new NameSpace(session_);
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (id != kGetNamespace) return DISP_E_MEMBERNOTFOUND;
    VARIANT* type = Arg(params, 0);
    if (!type || type->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    _NameSpace* ns = nullptr;
    HRESULT hr = GetNamespace(type->bstrVal, &ns);
    if (FAILED(hr)) return hr;
    // As with items, the new reference goes to the variant or is released at once.
    if (result) {
      VariantInit(result);
      result->vt = VT_DISPATCH;
      result->pdispVal = ns;
    } else {
      ns->Release();
    }
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID__Application || riid == IID_IDispatch;
  }
  bool Has(DISPID id) const override { return id == kGetNamespace; }

 private:
  std::mutex mu_;
  IMAPISession* session_ = nullptr;
};

class Factory final : public ComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    _Application* app = nullptr;
    if (HRESULT hr = CreateOutlookApplication(&app); FAILED(hr)) return hr;
    // QueryInterface takes its own reference, and the Release after it drops the one from
    // creation. If riid is not supported, that Release destroys the application and the caller
    // gets the error.
    HRESULT hr = app->QueryInterface(riid, ppv);
    app->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IClassFactory; }
};

}  // namespace

HRESULT CreateOutlookApplication(_Application** out) {
  if (!out) return E_POINTER;
  *out = new Application();
  return S_OK;
}

// Writes the class id under the program name for the current user, then registers the factory for
// this process. The cookie is what RevokeOutlookApplication needs later.
HRESULT RegisterOutlookApplication(DWORD* cookie, OutlookItemDisplay display) {
  if (!cookie) return E_POINTER;
  // The switch is read at each Display, so it also affects items that already exist, and it is set
  // even if a later step here fails.
  g_show_forms = display == OutlookItemDisplay::kShowForm;
  HKEY key = nullptr;
  std::string clsid = platform::GuidToText(CLSID_OutlookApplication, true);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\Outlook.Application\\CLSID", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return REGDB_E_WRITEREGDB;
  // The empty name addresses the key's default value, where COM looks for the class id. The size
  // includes the terminating zero, as REG_SZ data requires.
  LSTATUS rc = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                              static_cast<DWORD>(clsid.size() + 1));
  // The key is closed before rc is tested, so it is not left open when the write failed.
  RegCloseKey(key);
  if (rc != 0) return REGDB_E_WRITEREGDB;
  Ref<IClassFactory> factory(new Factory());
  // COM keeps its own reference to the factory until it is revoked, so the local one may go when
  // the function returns.
  return CoRegisterClassObject(CLSID_OutlookApplication, factory.get(), CLSCTX_INPROC_SERVER,
                               REGCLS_MULTIPLEUSE, cookie);
}

// Only the class object is withdrawn; the registry entry, the form switch and the recorded
// displays stay.
HRESULT RevokeOutlookApplication(DWORD cookie) {
  return CoRevokeClassObject(cookie);
}

// Returns a copy made under the lock, which later displays do not change.
std::vector<OutlookDisplay> OutlookDisplays() {
  std::lock_guard<std::mutex> lock(g_displays_mu);
  return g_displays;
}

void ClearOutlookDisplays() {
  std::lock_guard<std::mutex> lock(g_displays_mu);
  g_displays.clear();
}

}  // namespace platform::mapi
