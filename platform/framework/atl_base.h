// ATL-shaped value helpers: interface smart pointers (CComPtr, CComQIPtr), the BSTR owner
// CComBSTR and the VARIANT owner CComVariant. 8-bit texts are windows-1252.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com_runtime.h"
#include "platform/com/oleauto.h"

// Owns one reference to an interface.
template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  // Adds a reference of its own; the caller keeps, and must still release, the one it holds.
  // Attach takes over the caller's reference instead.
  CComPtr(T* p) : p(p) {  // NOLINT: implicit, as callers expect
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~CComPtr() { Release(); }
  CComPtr& operator=(T* other) {
    // AddRef comes before Release: if other is the pointer already held and this is its last
    // reference, releasing first would destroy the object before it is stored again.
    if (other) other->AddRef();
    Release();
    p = other;
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      Release();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }

  void Release() {
    // p is cleared before the call, so code that runs while the object is being destroyed and
    // comes back here finds null and does not release twice.
    if (T* old = std::exchange(p, nullptr)) old->Release();
  }
  operator T*() const { return p; }
  T* operator->() const { return p; }
  T** operator&() { return &p; }  // for out parameters: must be empty
  bool operator!() const { return p == nullptr; }
  void Attach(T* other) {
    Release();
    p = other;
  }
  T* Detach() { return std::exchange(p, nullptr); }
  // Hands out a second reference that the caller must release. An empty pointer is not an error:
  // out becomes null and the result is S_OK.
  HRESULT CopyTo(T** out) const {
    if (out == nullptr) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    if (p == nullptr) return E_POINTER;
    return p->QueryInterface(Q::kIid, reinterpret_cast<void**>(out));
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    // Must be emptied first, as the call below writes straight over p and would leak the old
    // reference.
    Release();
    return ::CoCreateInstance(clsid, outer, context, T::kIid, reinterpret_cast<void**>(&p));
  }
  // By ProgID (windows-1252).
  HRESULT CoCreateInstance(const char* progid, IUnknown* outer = nullptr,
                           DWORD context = CLSCTX_ALL) {
    CLSID clsid;
    BSTR text = platform::com::BstrFromAnsi(progid ? progid : "");
    const HRESULT hr = ::CLSIDFromProgID(text, &clsid);
    // Freed before the result is checked so that the failure path does not leak it. A failed
    // lookup returns with the current pointer still held, since only the overload called below
    // releases it.
    SysFreeString(text);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, outer, context);
  }
  bool IsEqualObject(IUnknown* other) const;

  T* p = nullptr;
};

// Takes the interface T from whatever it is given (QueryInterface for T::kIid, or piid).
template <class T, const IID* piid = &T::kIid>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() = default;
  CComQIPtr(T* other) : CComPtr<T>(other) {}   // NOLINT
  CComQIPtr(IUnknown* other) { Take(other); }  // NOLINT
  CComQIPtr& operator=(IUnknown* other) {
    this->Release();
    Take(other);
    return *this;
  }

 private:
  void Take(IUnknown* other) {
    // Writes directly into p, so p must be null on entry; the reference QueryInterface adds
    // becomes this object's. When the interface is not supported, p ends up null.
    if (other) other->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
  }
};

// Owns a BSTR.
class CComBSTR {
 public:
  CComBSTR() = default;
  // Allocates room for length characters without setting their contents; the caller fills them in.
  explicit CComBSTR(int length) : m_str(SysAllocStringLen(nullptr, static_cast<UINT>(length))) {}
  CComBSTR(const OLECHAR* text) : m_str(SysAllocString(text)) {}  // NOLINT
  CComBSTR(const char* text)
      : m_str(text ? platform::com::BstrFromAnsi(text) : nullptr) {}               // NOLINT
  CComBSTR(const std::string& text) : m_str(platform::com::BstrFromAnsi(text)) {}  // NOLINT
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  ~CComBSTR() { SysFreeString(m_str); }
  CComBSTR& operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) {
      SysFreeString(m_str);
      m_str = other.Copy();
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) {
      SysFreeString(m_str);
      m_str = std::exchange(other.m_str, nullptr);
    }
    return *this;
  }
  CComBSTR& operator=(const char* text) { return *this = CComBSTR(text); }
  // The temporary copies text before the old string is freed, so text may point into this very
  // string.
  CComBSTR& operator=(const OLECHAR* text) { return *this = CComBSTR(text); }

  operator BSTR() const { return m_str; }
  BSTR* operator&() { return &m_str; }  // for out parameters: must be empty
  bool operator!() const { return m_str == nullptr; }
  UINT Length() const { return SysStringLen(m_str); }
  // Copies by stored length rather than up to the first zero character, so embedded zeros survive.
  // Null stays null, which is why CopyTo has to look at m_str to tell a null source from a failed
  // allocation.
  BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
  HRESULT CopyTo(BSTR* out) const {
    if (out == nullptr) return E_POINTER;
    *out = Copy();
    return (*out == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
  }
  // Takes ownership without copying; other must not be the string already held, which is freed
  // here first.
  void Attach(BSTR other) {
    SysFreeString(m_str);
    m_str = other;
  }
  BSTR Detach() { return std::exchange(m_str, nullptr); }
  void Empty() {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  HRESULT Append(const CComBSTR& other);
  HRESULT Append(const char* text) { return Append(CComBSTR(text)); }
  // The windows-1252 text.
  std::string ToAnsi() const { return platform::com::AnsiFromBstr(m_str); }
  bool operator==(const CComBSTR& other) const;

  BSTR m_str = nullptr;
};

// Owns a VARIANT.
class CComVariant : public VARIANT {
 public:
  CComVariant() { VariantInit(this); }
  CComVariant(const VARIANT& other) {  // NOLINT
    // VariantCopy clears its destination first, so vt must be valid before the call; random bytes
    // there could be taken for something to free.
    VariantInit(this);
    VariantCopy(this, &other);
  }
  CComVariant(const CComVariant& other) : CComVariant(static_cast<const VARIANT&>(other)) {}
  CComVariant(LONG value, VARTYPE type = VT_I4) {  // NOLINT; VT_I4, VT_INT or VT_ERROR
    VariantInit(this);
    vt = type;
    lVal = value;
  }
  CComVariant(ULONG value) {  // NOLINT
    VariantInit(this);
    vt = VT_UI4;
    ulVal = value;
  }
  CComVariant(bool value) {  // NOLINT
    VariantInit(this);
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, all bits set, so a C++ true (1) cannot be stored directly.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(double value, VARTYPE type = VT_R8) {  // NOLINT; VT_R8 or VT_DATE
    VariantInit(this);
    vt = type;
    dblVal = value;
  }
  CComVariant(const char* text) {  // NOLINT
    VariantInit(this);
    vt = VT_BSTR;
    // Null text becomes an empty string here, whereas a CComBSTR built from null text holds null.
    bstrVal = platform::com::BstrFromAnsi(text ? text : "");
  }
  CComVariant(const OLECHAR* text) {  // NOLINT
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocString(text);
  }
  CComVariant(IDispatch* object) {  // NOLINT
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = object;
    if (object) object->AddRef();
  }
  CComVariant(IUnknown* object) {  // NOLINT
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = object;
    if (object) object->AddRef();
  }
  ~CComVariant() { VariantClear(this); }
  CComVariant& operator=(const CComVariant& other) {
    if (this != std::addressof(other)) VariantCopy(this, &other);
    return *this;
  }
  CComVariant& operator=(const VARIANT& other) {
    if (this != std::addressof(other)) VariantCopy(this, &other);
    return *this;
  }
  HRESULT Clear() { return VariantClear(this); }
  HRESULT Copy(const VARIANT* src) { return VariantCopy(this, src); }
  HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) {
    return VariantChangeType(this, src ? src : this, 0, type);
  }
  HRESULT Detach(VARIANT* dest) {
    if (dest == nullptr) return E_POINTER;
    // Clears what dest held, so dest must be an initialised VARIANT, not raw memory.
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) return hr;
    *dest = *this;
    // Marks this one empty without freeing: the bitwise copy in dest now owns the string or
    // interface, and clearing here would free it under dest.
    VariantInit(this);
    return S_OK;
  }
  HRESULT Attach(VARIANT* src) {
    if (src == nullptr) return E_INVALIDARG;
    VariantClear(this);
    *static_cast<VARIANT*>(this) = *src;
    VariantInit(src);
    return S_OK;
  }
};

template <class T>
bool CComPtr<T>::IsEqualObject(IUnknown* other) const {
  if (p == nullptr && other == nullptr) return true;
  if (p == nullptr || other == nullptr) return false;
  // One object may have different addresses for different interfaces, but COM requires that asking
  // it for IUnknown give the same pointer each time, so those are compared. a and b release their
  // references on return.
  CComPtr<IUnknown> a, b;
  p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  return a.p == b.p;
}
