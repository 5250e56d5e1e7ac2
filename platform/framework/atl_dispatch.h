// IDispatchImpl: the IDispatch half of a dual interface, answered from our own description of
// the interface (platform/com/type_desc.h) instead of type information.
#pragma once

#include "platform/com/type_desc.h"

// T is the dual interface (derived from IDispatch); desc describes it; its member thunks call
// T's methods (KR_THUNK(&T::Method)).
template <class T, const platform::com::InterfaceDesc* desc>
class IDispatchImpl : public T {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ti) override {
    if (ti) *ti = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return platform::com::GetIDsOfNamesDescribed(*desc, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    return platform::com::InvokeDescribed(*desc, static_cast<T*>(this), id, flags, params, result,
                                          excep, arg_err);
  }
};
