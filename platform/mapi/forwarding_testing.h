// Test doubles over a real session or address book: every call goes on to the real object, so a
// test's double overrides only the calls it watches or changes. The base `Held` keeps the real
// object; reference counting is left to the double (a heap double counts, a stack one need not).
#pragma once

#include "platform/mapi/mapi.h"

namespace platform::mapi {

// The real object calls are passed to.
template <class Interface>
class Held : public Interface {
 public:
  // Keeps the bare pointer without AddRef, and nothing here releases it, so the caller must keep
  // the real object alive as long as the double is used.
  explicit Held(Interface* real) : real_(real) {}

 protected:
  // Reached as this->real_ below, because an unqualified name is not looked up in a base that
  // depends on a template parameter. A custom Base must offer a member of this name.
  Interface* real_;
};

// Every IMAPIProp call passed on; `Base` derives from the interface and holds `real_`.
template <class Base>
class ForwardingProp : public Base {
 public:
  using Base::Base;
  // Asks the real object for its error. A double that makes up a failure should override this too,
  // as the real object never saw that code.
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return this->real_->GetLastError(hr, flags, error);
  }
  STDMETHODIMP SaveChanges(ULONG flags) override { return this->real_->SaveChanges(flags); }
  // The real result is returned unchanged, so a warning such as MAPI_W_ERRORS_RETURNED still
  // reaches the caller.
  STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                        LPSPropValue* values) override {
    return this->real_->GetProps(tags, flags, count, values);
  }
  STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* tags) override {
    return this->real_->GetPropList(flags, tags);
  }
  // The opened object comes straight from the real one, so calls on it bypass the double. To watch
  // them, override this and wrap what comes back in out.
  STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags,
                            LPUNKNOWN* out) override {
    return this->real_->OpenProperty(tag, iid, options, flags, out);
  }
  // Single refused properties are reported in problems while the call itself can succeed; a double
  // imitating such a refusal has to fill problems, not just change the result.
  STDMETHODIMP SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override {
    return this->real_->SetProps(count, values, problems);
  }
  STDMETHODIMP DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
    return this->real_->DeleteProps(tags, problems);
  }
  // The real object is the source of the copy, so a GetProps overridden in the double does not
  // change what it reads from itself.
  STDMETHODIMP CopyTo(ULONG ciid, LPCIID iids, LPSPropTagArray exclude, ULONG_PTR ui,
                      LPVOID progress, LPCIID iid, LPVOID dest, ULONG flags,
                      LPSPropProblemArray* problems) override {
    return this->real_->CopyTo(ciid, iids, exclude, ui, progress, iid, dest, flags, problems);
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG flags, ULONG* count,
                               LPMAPINAMEID** names) override {
    return this->real_->GetNamesFromIDs(tags, guid, flags, count, names);
  }
  STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                               LPSPropTagArray* tags) override {
    return this->real_->GetIDsFromNames(count, names, flags, tags);
  }
};

// Every IAddrBook call passed on.
template <class Base = Held<IAddrBook>>
class ForwardingAddrBook : public ForwardingProp<Base> {
 public:
  using ForwardingProp<Base>::ForwardingProp;
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    return this->real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
  STDMETHODIMP CreateOneOff(LPSTR name, LPSTR type, LPSTR address, ULONG flags, ULONG* cb,
                            LPENTRYID* eid) override {
    return this->real_->CreateOneOff(name, type, address, flags, cb, eid);
  }
  // Names are resolved in place in list, so a double that wants the unresolved entries must look
  // at them before passing the call on.
  STDMETHODIMP ResolveName(ULONG_PTR ui, ULONG flags, LPSTR title, LPADRLIST list) override {
    return this->real_->ResolveName(ui, flags, title, list);
  }
  STDMETHODIMP Address(ULONG_PTR* ui, LPADRPARM params, LPADRLIST* list) override {
    return this->real_->Address(ui, params, list);
  }
  STDMETHODIMP Details(ULONG_PTR* ui, LPFNDISMISS dismiss, LPVOID context, ULONG cb, LPENTRYID eid,
                       LPFNBUTTON button, LPVOID buttonContext, LPSTR text, ULONG flags) override {
    return this->real_->Details(ui, dismiss, context, cb, eid, button, buttonContext, text, flags);
  }
  STDMETHODIMP GetPAB(ULONG* cb, LPENTRYID* eid) override { return this->real_->GetPAB(cb, eid); }
  STDMETHODIMP GetDefaultDir(ULONG* cb, LPENTRYID* eid) override {
    return this->real_->GetDefaultDir(cb, eid);
  }
  STDMETHODIMP GetSearchPath(ULONG flags, LPSRowSet* rows) override {
    return this->real_->GetSearchPath(flags, rows);
  }
};

// Every IMAPISession call passed on.
template <class Base = Held<IMAPISession>>
class ForwardingSession : public Base {
 public:
  using Base::Base;
  // Repeated here because this class derives from Base directly and not through ForwardingProp.
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return this->real_->GetLastError(hr, flags, error);
  }
  STDMETHODIMP GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override {
    return this->real_->GetMsgStoresTable(flags, table);
  }
  STDMETHODIMP OpenMsgStore(ULONG_PTR ui, ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags,
                            LPMDB* store) override {
    return this->real_->OpenMsgStore(ui, cb, eid, iid, flags, store);
  }
  // Hands out the real address book. To watch its calls as well, override this and return a
  // ForwardingAddrBook double over the real one.
  STDMETHODIMP OpenAddressBook(ULONG_PTR ui, LPCIID iid, ULONG flags, LPADRBOOK* ab) override {
    return this->real_->OpenAddressBook(ui, iid, flags, ab);
  }
  STDMETHODIMP GetStatusTable(ULONG flags, LPMAPITABLE* table) override {
    return this->real_->GetStatusTable(flags, table);
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    return this->real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
  // Logs off the real session too; a double whose real session is still needed afterwards should
  // override this.
  STDMETHODIMP Logoff(ULONG_PTR ui, ULONG flags, ULONG reserved) override {
    return this->real_->Logoff(ui, flags, reserved);
  }
};

}  // namespace platform::mapi
