// A session whose address book's root lists its containers without display names (as some
// address-book providers do): the hierarchy table of the root answers PR_DISPLAY_NAME as
// missing. Everything else is the real profile's.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/mapi/mapi.h"

namespace abtesting {

// Reference counting and QueryInterface for a forwarding object over `real`.
template <class I>
class Forwarder : public I {
 public:
  explicit Forwarder(I* real) : real_(real) { real_->AddRef(); }
  virtual ~Forwarder() { real_->Release(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == I::kIid) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    return real_->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  I* real_;

 private:
  std::atomic<ULONG> refs_{1};
};

#define KR_FORWARD_MAPIPROP                                                                    \
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {            \
    return real_->GetLastError(hr, flags, error);                                              \
  }                                                                                            \
  STDMETHODIMP SaveChanges(ULONG flags) override {                                             \
    return real_->SaveChanges(flags);                                                          \
  }                                                                                            \
  STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) \
      override {                                                                               \
    return real_->GetProps(tags, flags, count, values);                                        \
  }                                                                                            \
  STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* tags) override {                      \
    return real_->GetPropList(flags, tags);                                                    \
  }                                                                                            \
  STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* out) \
      override {                                                                               \
    return real_->OpenProperty(tag, iid, options, flags, out);                                 \
  }                                                                                            \
  STDMETHODIMP SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems)       \
      override {                                                                               \
    return real_->SetProps(count, values, problems);                                           \
  }                                                                                            \
  STDMETHODIMP DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {     \
    return real_->DeleteProps(tags, problems);                                                 \
  }                                                                                            \
  STDMETHODIMP CopyTo(ULONG ciid, LPCIID iids, LPSPropTagArray exclude, ULONG_PTR ui,          \
                      LPVOID progress, LPCIID iid, LPVOID dest, ULONG flags,                   \
                      LPSPropProblemArray* problems) override {                                \
    return real_->CopyTo(ciid, iids, exclude, ui, progress, iid, dest, flags, problems);       \
  }                                                                                            \
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG flags, ULONG* count,  \
                               LPMAPINAMEID** names) override {                                \
    return real_->GetNamesFromIDs(tags, guid, flags, count, names);                            \
  }                                                                                            \
  STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,                  \
                               LPSPropTagArray* tags) override {                               \
    return real_->GetIDsFromNames(count, names, flags, tags);                                  \
  }

// A table whose PR_DISPLAY_NAME column is always missing.
class NamelessTable final : public Forwarder<IMAPITable> {
 public:
  using Forwarder::Forwarder;
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return real_->GetLastError(hr, flags, error);
  }
  STDMETHODIMP SetColumns(LPSPropTagArray tags, ULONG flags) override {
    if (tags == nullptr) return real_->SetColumns(tags, flags);
    // A copy of the caller's columns with the name swapped for a property nothing has.
    std::vector<ULONG> copy(1 + tags->cValues);
    copy[0] = tags->cValues;
    for (ULONG i = 0; i < tags->cValues; ++i)
      copy[1 + i] = tags->aulPropTag[i] == PR_DISPLAY_NAME ? PROP_TAG(PT_STRING8, 0x6FFE)
                                                           : tags->aulPropTag[i];
    return real_->SetColumns(reinterpret_cast<LPSPropTagArray>(copy.data()), flags);
  }
  STDMETHODIMP QueryColumns(ULONG flags, LPSPropTagArray* tags) override {
    return real_->QueryColumns(flags, tags);
  }
  STDMETHODIMP GetRowCount(ULONG flags, ULONG* count) override {
    return real_->GetRowCount(flags, count);
  }
  STDMETHODIMP SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
    return real_->SeekRow(origin, rows, sought);
  }
  STDMETHODIMP QueryPosition(ULONG* row, ULONG* num, ULONG* den) override {
    return real_->QueryPosition(row, num, den);
  }
  STDMETHODIMP FindRow(LPSRestriction res, BOOKMARK origin, ULONG flags) override {
    return real_->FindRow(res, origin, flags);
  }
  STDMETHODIMP Restrict(LPSRestriction res, ULONG flags) override {
    return real_->Restrict(res, flags);
  }
  STDMETHODIMP SortTable(LPSSortOrderSet sort, ULONG flags) override {
    return real_->SortTable(sort, flags);
  }
  STDMETHODIMP QueryRows(LONG count, ULONG flags, LPSRowSet* rows) override {
    return real_->QueryRows(count, flags, rows);
  }
};

// The root container, handing out its hierarchy table without names.
class NamelessRoot final : public Forwarder<IABContainer> {
 public:
  using Forwarder::Forwarder;
  KR_FORWARD_MAPIPROP
  STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* table) override {
    return real_->GetContentsTable(flags, table);
  }
  STDMETHODIMP GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override {
    IMAPITable* real = nullptr;
    const HRESULT hr = real_->GetHierarchyTable(flags, &real);
    if (FAILED(hr)) return hr;
    *table = new NamelessTable(real);
    real->Release();
    return S_OK;
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    return real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
};

class NamelessRootAddrBook final : public Forwarder<IAddrBook> {
 public:
  using Forwarder::Forwarder;
  KR_FORWARD_MAPIPROP
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    const HRESULT hr = real_->OpenEntry(cb, eid, iid, flags, type, out);
    if (FAILED(hr) || (cb != 0 && eid != nullptr)) return hr;
    IUnknown* root = *out;
    *out = static_cast<IABContainer*>(new NamelessRoot(static_cast<IABContainer*>(root)));
    root->Release();
    return hr;
  }
  STDMETHODIMP CreateOneOff(LPSTR name, LPSTR type, LPSTR address, ULONG flags, ULONG* cb,
                            LPENTRYID* eid) override {
    return real_->CreateOneOff(name, type, address, flags, cb, eid);
  }
  STDMETHODIMP ResolveName(ULONG_PTR ui, ULONG flags, LPSTR title, LPADRLIST list) override {
    return real_->ResolveName(ui, flags, title, list);
  }
  STDMETHODIMP Address(ULONG_PTR* ui, LPADRPARM params, LPADRLIST* list) override {
    return real_->Address(ui, params, list);
  }
  STDMETHODIMP Details(ULONG_PTR* ui, LPFNDISMISS dismiss, LPVOID context, ULONG cb, LPENTRYID eid,
                       LPFNBUTTON button, LPVOID buttonContext, LPSTR text, ULONG flags) override {
    return real_->Details(ui, dismiss, context, cb, eid, button, buttonContext, text, flags);
  }
  STDMETHODIMP GetPAB(ULONG* cb, LPENTRYID* eid) override { return real_->GetPAB(cb, eid); }
  STDMETHODIMP GetDefaultDir(ULONG* cb, LPENTRYID* eid) override {
    return real_->GetDefaultDir(cb, eid);
  }
  STDMETHODIMP GetSearchPath(ULONG flags, LPSRowSet* rows) override {
    return real_->GetSearchPath(flags, rows);
  }
};

class NamelessRootSession final : public Forwarder<IMAPISession> {
 public:
  using Forwarder::Forwarder;
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return real_->GetLastError(hr, flags, error);
  }
  STDMETHODIMP GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override {
    return real_->GetMsgStoresTable(flags, table);
  }
  STDMETHODIMP OpenMsgStore(ULONG_PTR ui, ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags,
                            LPMDB* store) override {
    return real_->OpenMsgStore(ui, cb, eid, iid, flags, store);
  }
  STDMETHODIMP OpenAddressBook(ULONG_PTR ui, LPCIID iid, ULONG flags, LPADRBOOK* ab) override {
    IAddrBook* real = nullptr;
    const HRESULT hr = real_->OpenAddressBook(ui, iid, flags, &real);
    if (FAILED(hr)) return hr;
    *ab = new NamelessRootAddrBook(real);
    real->Release();
    return hr;
  }
  STDMETHODIMP GetStatusTable(ULONG flags, LPMAPITABLE* table) override {
    return real_->GetStatusTable(flags, table);
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    return real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
  STDMETHODIMP Logoff(ULONG_PTR ui, ULONG flags, ULONG reserved) override {
    return real_->Logoff(ui, flags, reserved);
  }
};

// A session on which one entry id does not open (as a folder of a store that is offline).
class RefusingSession final : public Forwarder<IMAPISession> {
 public:
  RefusingSession(IMAPISession* real, std::string refused)
      : Forwarder(real), refused_(std::move(refused)) {}
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return real_->GetLastError(hr, flags, error);
  }
  STDMETHODIMP GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override {
    return real_->GetMsgStoresTable(flags, table);
  }
  STDMETHODIMP OpenMsgStore(ULONG_PTR ui, ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags,
                            LPMDB* store) override {
    return real_->OpenMsgStore(ui, cb, eid, iid, flags, store);
  }
  STDMETHODIMP OpenAddressBook(ULONG_PTR ui, LPCIID iid, ULONG flags, LPADRBOOK* ab) override {
    return real_->OpenAddressBook(ui, iid, flags, ab);
  }
  STDMETHODIMP GetStatusTable(ULONG flags, LPMAPITABLE* table) override {
    return real_->GetStatusTable(flags, table);
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    if (eid != nullptr && std::string(reinterpret_cast<const char*>(eid), cb) == refused_) {
      *out = nullptr;
      return MAPI_E_NOT_FOUND;
    }
    return real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
  STDMETHODIMP Logoff(ULONG_PTR ui, ULONG flags, ULONG reserved) override {
    return real_->Logoff(ui, flags, reserved);
  }

 private:
  std::string refused_;
};

#undef KR_FORWARD_MAPIPROP

}  // namespace abtesting
