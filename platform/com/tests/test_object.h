// A plain IKrTest object for the run-time tests (no framework): IDispatch over the description.
#pragma once

#include <unistd.h>

#include <atomic>

#include "platform/com/tests/test_interface.h"

// Must be created with new: it starts with one reference for its creator and deletes itself on the
// last Release. Dispatch calls run through kIKrTestDesc back into the methods below, so direct and
// late-bound callers reach the same code.
class PlainTestObject : public IKrTest {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKrTest) {
      *ppv = static_cast<IKrTest*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return platform::com::GetIDsOfNamesDescribed(kIKrTestDesc, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    // The thunks in the description were made from IKrTest members, so the object is passed as
    // exactly that interface pointer.
    return platform::com::InvokeDescribed(kIKrTestDesc, static_cast<IKrTest*>(this), id, flags,
                                          params, result, excep, arg_err);
  }
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  HRESULT Echo(BSTR text, BSTR* out) override {
    std::u16string s = u"echo:" + platform::com::U16FromBstr(text);
    *out = platform::com::BstrFromU16(s);
    return S_OK;
  }
  HRESULT Swap(BSTR* text) override {
    // The new text is built before the old string is freed, as it is made from it. The caller then
    // owns the replacement.
    std::u16string s = platform::com::U16FromBstr(*text) + u"!";
    SysFreeString(*text);
    *text = platform::com::BstrFromU16(s);
    return S_OK;
  }
  HRESULT Counter(LONG* n) override {
    *n = ++counter;
    return S_OK;
  }
  HRESULT Fire(BSTR) override { return E_NOTIMPL; }
  HRESULT GetPid(LONG* pid) override {
    *pid = getpid();
    return S_OK;
  }
  // The child's first reference passes to the caller, who must release it.
  HRESULT Child(IDispatch** child) override {
    *child = new PlainTestObject();
    return S_OK;
  }
  HRESULT LiveObjects(LONG* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT CallBack(IDispatch*, BSTR, BSTR*) override { return E_NOTIMPL; }
  // The answer 2 exposes a value that is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), such as
  // a plain 1 passed on unconverted.
  HRESULT Flag(VARIANT_BOOL on, LONG* out) override {
    *out = on == VARIANT_TRUE ? 1 : (on == VARIANT_FALSE ? 0 : 2);
    return S_OK;
  }
  HRESULT Fail(LONG hr) override { return hr; }
  HRESULT Modal() override { return E_NOTIMPL; }
  HRESULT StopModal() override { return E_NOTIMPL; }
  // Before any put, name_ is null with length 0, and the caller gets an empty string.
  HRESULT get_Name(BSTR* name) override {
    *name = SysAllocStringLen(name_, SysStringLen(name_));
    return S_OK;
  }
  HRESULT put_Name(BSTR name) override {
    SysReAllocStringLen(&name_, name, SysStringLen(name));
    return S_OK;
  }
  ~PlainTestObject() { SysFreeString(name_); }

  std::atomic<ULONG> refs{1};
  LONG counter = 0;
  BSTR name_ = nullptr;
};
