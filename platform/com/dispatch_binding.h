// Binding C++ interface methods to descriptions, both ways:
//   KR_THUNK(&IFoo::Method) gives the MethodThunk that calls the method from VARIANT arguments
//   (for MemberDesc::thunk, so the generic IDispatch reaches the vtable);
//   DispatchProxy<I> is the base of a typed proxy: each method of I is written as
//   `return Call(dispid, args...);`, which travels through IDispatch::Invoke of the remote
//   object, so an early-bound caller of I works against an object in another process.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/com/type_desc.h"

namespace platform::com {

namespace binding {

template <class T>
T ArgFrom(VARIANT& v) {
  if constexpr (std::is_same_v<T, BSTR>) {
    // Borrowed like the other cases here: no string is copied and no reference added, so the
    // VARIANT must outlive the call.
    return (v.vt & VT_BYREF) ? *v.pbstrVal : v.bstrVal;
  } else if constexpr (std::is_same_v<T, IDispatch*> || std::is_same_v<T, IUnknown*>) {
    // Dispatch and unknown pointers share the union's storage, so punkVal serves both.
    return static_cast<T>((v.vt & VT_BYREF) ? *v.ppunkVal : v.punkVal);
  } else if constexpr (std::is_same_v<T, VARIANT>) {
    // A shallow copy; strings and objects inside still belong to the original.
    return (v.vt == (VT_BYREF | VT_VARIANT)) ? *v.pvarVal : v;
  } else if constexpr (std::is_same_v<T, VARIANT*>) {
    return (v.vt == (VT_BYREF | VT_VARIANT)) ? v.pvarVal : &v;
  } else if constexpr (std::is_pointer_v<T>) {
    // By reference, the method gets the caller's own storage; otherwise it gets the address of the
    // value inside the VARIANT, so a LONG* lands on lVal.
    if (v.vt & VT_BYREF) return static_cast<T>(v.byref);
    return reinterpret_cast<T>(&v.llVal);
  } else {
    static_assert(std::is_arithmetic_v<T>, "unsupported parameter type");
    // Only a C++ cast is applied: a VT_R8 of 2.9 read as LONG gives 2, and VARIANT_TRUE gives -1.
    // Types not listed, by-reference ones among them, give zero.
    switch (v.vt) {
      case VT_I2:
        return static_cast<T>(v.iVal);
      case VT_I4:
        return static_cast<T>(v.lVal);
      case VT_INT:
        return static_cast<T>(v.intVal);
      case VT_UI1:
        return static_cast<T>(v.bVal);
      case VT_UI4:
        return static_cast<T>(v.ulVal);
      case VT_UINT:
        return static_cast<T>(v.uintVal);
      case VT_BOOL:
        return static_cast<T>(v.boolVal);
      case VT_ERROR:
        return static_cast<T>(v.scode);
      case VT_R8:
      case VT_DATE:
        return static_cast<T>(v.dblVal);
      default:
        return T{};
    }
  }
}

template <auto Method>
struct Thunk;

template <class I, class... A, HRESULT (I::*Method)(A...)>
struct Thunk<Method> {
  static HRESULT Call(void* itf, VARIANT* args, std::size_t count) {
    // Must come first, because the expansion below indexes args without a bounds check.
    if (count != sizeof...(A)) return DISP_E_BADPARAMCOUNT;
    // A cast from void* adjusts nothing, so itf must have been stored as exactly an I*, not as
    // another base of the object.
    return Invoke(static_cast<I*>(itf), args, std::index_sequence_for<A...>{});
  }
  template <std::size_t... N>
  static HRESULT Invoke(I* itf, VARIANT* args, std::index_sequence<N...>) {
    (void)args;
    // A and N expand in step: with two parameters this passes args[0] as the first type and
    // args[1] as the second. Here args stand in declared order, not in the reversed order of
    // DISPPARAMS.
    return (itf->*Method)(ArgFrom<A>(args[N])...);
  }
};

// An [in] argument as a VARIANT of the declared type (borrowed: nothing is copied).
template <class T>
void ValueArg(T value, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  // Set before the branches, since those taking a VARIANT overwrite it with the type the value
  // itself carries.
  out->vt = vt;
  if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, const OLECHAR*>) {
    out->bstrVal = const_cast<BSTR>(value);
  } else if constexpr (std::is_same_v<T, IDispatch*> || std::is_same_v<T, IUnknown*>) {
    out->punkVal = value;
  } else if constexpr (std::is_same_v<T, VARIANT>) {
    *out = value;
  } else if constexpr (std::is_same_v<T, VARIANT*> || std::is_same_v<T, const VARIANT*>) {
    // A null pointer travels as an empty VARIANT.
    if (value != nullptr)
      *out = *value;
    else
      out->vt = VT_EMPTY;
  } else if constexpr (std::is_pointer_v<T>) {
    static_assert(!std::is_pointer_v<T>, "pointer [in] arguments must be declared VT_BYREF");
  } else {
    // The declared type, not the C++ one, picks the union member: an integer 3 declared VT_R8 is
    // sent as 3.0.
    switch (vt) {
      case VT_I2:
        out->iVal = static_cast<SHORT>(value);
        break;
      case VT_I4:
        out->lVal = static_cast<LONG>(value);
        break;
      case VT_INT:
        out->intVal = static_cast<INT>(value);
        break;
      case VT_UI1:
        out->bVal = static_cast<BYTE>(value);
        break;
      case VT_UI4:
        out->ulVal = static_cast<ULONG>(value);
        break;
      case VT_UINT:
        out->uintVal = static_cast<UINT>(value);
        break;
      case VT_BOOL:
        out->boolVal = static_cast<VARIANT_BOOL>(value);
        break;
      case VT_ERROR:
        out->scode = static_cast<SCODE>(value);
        break;
      case VT_R8:
      case VT_DATE:
        out->dblVal = static_cast<double>(value);
        break;
      default:
        break;
    }
  }
}

// Moves a method result into the caller's [out, retval] storage.
template <class T>
void TakeResult(VARIANT& r, T* out) {
  // With nowhere to put it, the result is freed here.
  if (out == nullptr) {
    VariantClear(&r);
    return;
  }
  if constexpr (std::is_same_v<T, VARIANT>) {
    *out = r;
  } else if constexpr (std::is_same_v<T, BSTR>) {
    *out = r.vt == VT_BSTR ? r.bstrVal : nullptr;
    // A string of the right type now belongs to *out. Anything else is freed, and the caller gets
    // null.
    if (r.vt != VT_BSTR) VariantClear(&r);
  } else if constexpr (std::is_same_v<T, IDispatch*> || std::is_same_v<T, IUnknown*>) {
    *out = static_cast<T>((r.vt == VT_DISPATCH || r.vt == VT_UNKNOWN) ? r.punkVal : nullptr);
    if (r.vt != VT_DISPATCH && r.vt != VT_UNKNOWN) VariantClear(&r);
  } else {
    *out = ArgFrom<T>(r);
    VariantClear(&r);
  }
  // Leaves r empty, so the VariantClear at the end of Call cannot free what the caller now owns.
  VariantInit(&r);
}

}  // namespace binding

// Every method yields a Call with the same plain signature, so one table can hold thunks for
// methods of any shape.
#define KR_THUNK(method) (&::platform::com::binding::Thunk<method>::Call)

// Base of a typed proxy for the dual interface I (which derives from IDispatch).
template <class I>
class DispatchProxy : public I {
 public:
  // Takes its own reference on remote, given back in the destructor. The description is kept by
  // reference and must outlive the proxy.
  DispatchProxy(IDispatch* remote, const InterfaceDesc& desc) : remote_(remote), desc_(desc) {
    remote_->AddRef();
  }
  virtual ~DispatchProxy() { remote_->Release(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // These stay with the proxy so the caller keeps the typed object; other interfaces come from
    // the remote object and are not counted in refs_.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == desc_.iid) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    return remote_->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override { return remote_->GetTypeInfoCount(pctinfo); }
  HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** ti) override {
    return remote_->GetTypeInfo(i, lcid, ti);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return remote_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    return remote_->Invoke(id, riid, lcid, flags, params, result, excep, arg_err);
  }

 protected:
  // Calls the method `dispid` with the C++ arguments in declared order; [out, retval] is the
  // last pointer argument when the description says so.
  template <class... A>
  HRESULT Call(DISPID dispid, A... args) {
    const MemberDesc* m = FindMember(desc_, dispid, DISPATCH_METHOD);
    // The C++ argument count must match the description, [out, retval] included, as both are
    // walked with one index.
    if (m == nullptr || m->params.size() != sizeof...(A)) return DISP_E_MEMBERNOTFOUND;
    constexpr std::size_t n = sizeof...(A);
    // At least one element, since C++ has no zero-length arrays.
    VARIANT slots[n == 0 ? 1 : n];
    VARIANT result;
    VariantInit(&result);
    std::size_t in_count = 0;
    // The comma fold below runs left to right, so i pairs each argument with its own description.
    std::size_t i = 0;
    bool want_result = false;
    (Prepare(m->params[i++], args, slots, &in_count, &want_result), ...);
    // DISPPARAMS wants the arguments in reverse order.
    VARIANT reversed[n == 0 ? 1 : n];
    // With inputs a and b plus a result, n is 3 but in_count is 2: slots a, b become b, a, and the
    // third element stays unused.
    for (std::size_t k = 0; k < in_count; ++k) reversed[k] = slots[in_count - 1 - k];
    // The VARIANTs only borrow the caller's values, which is why neither array is cleared
    // afterwards.
    DISPPARAMS dp{in_count ? reversed : nullptr, nullptr, static_cast<UINT>(in_count), 0};
    EXCEPINFO excep;
    std::memset(&excep, 0, sizeof excep);
    const HRESULT hr = remote_->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &dp,
                                       want_result ? &result : nullptr, &excep, nullptr);
    // Frees the error strings; the caller learns of the failure only through hr.
    ClearExcepInfo(&excep);
    // Runs after a failed call too: a result left empty makes *out null, zero or an empty VARIANT.
    i = 0;
    (Finish(m->params[i++], args, &result), ...);
    VariantClear(&result);
    return hr;
  }

 private:
  template <class T>
  static void Prepare(const ParamDesc& p, T arg, VARIANT* slots, std::size_t* in_count,
                      bool* want_result) {
    // The result takes no input slot; it comes back through pVarResult and is stored by Finish.
    if (p.flags & kParamRetval) {
      *want_result = true;
      return;
    }
    VARIANT& v = slots[(*in_count)++];
    if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR> &&
                  !std::is_same_v<T, IDispatch*> && !std::is_same_v<T, IUnknown*>) {
      if (p.vt & VT_BYREF) {
        VariantInit(&v);
        v.vt = p.vt;
        v.byref = const_cast<void*>(static_cast<const void*>(arg));
        return;
      }
    }
    binding::ValueArg(arg, p.vt, &v);
  }
  template <class T>
  static void Finish(const ParamDesc& p, T arg, VARIANT* result) {
    // BSTR and interface pointers are pointers in C++ but values here, so they are not taken for
    // result storage.
    if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR> &&
                  !std::is_same_v<T, IDispatch*> && !std::is_same_v<T, IUnknown*>) {
      if (p.flags & kParamRetval) binding::TakeResult(*result, arg);
    }
  }

  IDispatch* remote_;
  const InterfaceDesc& desc_;
  // Starts at one, the creator's reference.
  std::atomic<ULONG> refs_{1};
};

// A ProxyFactory for a proxy class P constructed from the remote IDispatch.
template <class P, class I>
HRESULT MakeDispatchProxy(IDispatch* remote, void** ppv) {
  *ppv = static_cast<I*>(new P(remote));
  // No AddRef is needed: the proxy's initial count becomes the caller's reference.
  return S_OK;
}

}  // namespace platform::com
