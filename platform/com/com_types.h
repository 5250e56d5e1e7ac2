// COM-style interfaces and constants: IUnknown, IDispatch, IClassFactory, the connection-point
// interfaces, class contexts, registration flags and the HRESULTs of activation and marshalling.
// Interfaces are plain abstract classes; each carries its IID as `kIid` so templates can find it.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

#define STDMETHODCALLTYPE
// The name stands in its own parentheses and the parameter list follows:
// STDMETHOD(LockServer)(BOOL fLock) PURE becomes virtual HRESULT LockServer(BOOL fLock) = 0.
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define PURE = 0

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
using CLSCTX = DWORD;

// All bits set, so a C++ true or 1 does not compare equal to it. Test a VARIANT_BOOL against
// VARIANT_FALSE instead.
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

// Public IID values.
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID GUID_NULL = IID_NULL;
inline constexpr CLSID CLSID_NULL = IID_NULL;
// IUnknown, IClassFactory and IDispatch share the same tail and differ only in the first field.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The four connection-point IIDs differ only in the last digit of the first field, 4 to 7, so a
// copying slip is easy to miss.
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections = {
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The four comparison helpers all come down to operator== on the GUID type.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
  return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
  return a == b;
}
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) {
  return a == b;
}

// Class contexts.
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
// Contexts are single bits to be combined and tested with &: this mask is 0x15, and CLSCTX_ALL,
// which adds the handler bit, is 0x17.
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL \
  (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Class-object registration flags.
#define REGCLS_SINGLEUSE 0u
// REGCLS_SINGLEUSE above is zero, so it cannot be tested with &; it is what remains when the other
// use bits are clear.
#define REGCLS_MULTIPLEUSE 1u
#define REGCLS_MULTI_SEPARATE 2u
#define REGCLS_SUSPENDED 4u
#define REGCLS_SURROGATE 8u

// Apartment kinds.
#define COINIT_APARTMENTTHREADED 0x2u
// Zero as well: a thread asks for the multithreaded kind by leaving COINIT_APARTMENTTHREADED out.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

// CoWaitForMultipleHandles flags.
#define COWAIT_WAITALL 1u
#define COWAIT_ALERTABLE 2u

// HRESULTs of activation, marshalling and connection points (public values).
#define CO_E_ALREADYINITIALIZED KR_HR(0x800401F1u)
#define CO_E_DLLNOTFOUND KR_HR(0x800401F8u)
#define CO_E_APPNOTFOUND KR_HR(0x800401F5u)
#define CO_E_ERRORINDLL KR_HR(0x800401F9u)
#define CO_E_OBJNOTREG KR_HR(0x800401FBu)
#define CO_E_OBJISREG KR_HR(0x800401FCu)
#define CO_E_SERVER_STOPPING KR_HR(0x80004025u)
#define CO_E_WRONG_SERVER_IDENTITY KR_HR(0x80004015u)
// The top bit is clear, so this is a success code: SUCCEEDED accepts it, and a caller that needs
// every interface must compare for it.
#define CO_S_NOTALLINTERFACES KR_HR(0x00080012u)
#define REGDB_E_IIDNOTREG KR_HR(0x80040155u)
#define REGDB_E_WRITEREGDB KR_HR(0x80040151u)
#define RPC_E_CALL_REJECTED KR_HR(0x80010001u)
#define RPC_E_SERVERCALL_RETRYLATER KR_HR(0x8001010Au)
#define RPC_E_WRONG_THREAD KR_HR(0x8001010Eu)
#define RPC_E_TIMEOUT KR_HR(0x8001011Fu)
#define RPC_E_ACCESS_DENIED KR_HR(0x8001011Bu)
#define RPC_E_INVALID_DATA KR_HR(0x8001000Fu)
#define CO_E_REMOTE_COMMUNICATION_FAILURE KR_HR(0x8000401Du)
#define CONNECT_E_NOCONNECTION KR_HR(0x80040200u)
#define CONNECT_E_ADVISELIMIT KR_HR(0x80040201u)
#define CONNECT_E_CANNOTCONNECT KR_HR(0x80040202u)
#define CONNECT_E_OVERRIDDEN KR_HR(0x80040203u)
#define TYPE_E_REGISTRYACCESS KR_HR(0x8002801Cu)
#define TYPE_E_LIBNOTREGISTERED KR_HR(0x8002801Du)
// The two SELFREG codes have the same values as CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT,
// so only the call that returned the value tells which is meant. They cannot both be cases of one
// switch.
#define SELFREG_E_TYPELIB KR_HR(0x80040200u)
#define SELFREG_E_CLASS KR_HR(0x80040201u)

// Dispatch identifiers and Invoke flags.
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
// Bits, so one Invoke can carry several: DISPATCH_METHOD | DISPATCH_PROPERTYGET is 0x3.
#define DISPATCH_METHOD 0x1u
#define DISPATCH_PROPERTYGET 0x2u
#define DISPATCH_PROPERTYPUT 0x4u
#define DISPATCH_PROPERTYPUTREF 0x8u

// Declaration order fixes the vtable layout, which callers compiled separately rely on; reordering
// or inserting methods breaks them.
struct IUnknown {
  // Each derived interface declares its own kIid, hiding this one. An interface that left it out
  // would silently inherit its base's IID.
  static constexpr const IID& kIid = IID_IUnknown;
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;
  // Objects are released through Release only.
 protected:
  // Protected, so delete through an interface pointer does not compile, and not virtual, so it
  // takes no vtable slot. The concrete class destroys itself from Release.
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// Only pointers to these types appear below, so incomplete declarations are enough.
struct VARIANT;
struct DISPPARAMS;
struct EXCEPINFO;
using VARIANTARG = VARIANT;
struct ITypeInfo;  // never implemented here: our own descriptions replace type information

struct IDispatch : IUnknown {
  static constexpr const IID& kIid = IID_IDispatch;
  // Always 0: there is no type information.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  // Always E_NOTIMPL.
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)
  (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
  // Arguments in pDispParams stand last first. DispatchProxy::Call passes null for puArgErr, and
  // for pVarResult when no result is wanted, so implementations must accept both.
  STDMETHOD(Invoke)
  (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;

 protected:
  ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;

struct IClassFactory : IUnknown {
  static constexpr const IID& kIid = IID_IClassFactory;
  // On success *ppvObject carries a reference that the caller must release.
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  // Each TRUE needs a matching FALSE.
  STDMETHOD(LockServer)(BOOL fLock) PURE;

 protected:
  ~IClassFactory() = default;
};

// Container and connection point name each other, so one has to be declared ahead.
struct IConnectionPointContainer;
struct IEnumConnections;

struct IConnectionPoint : IUnknown {
  static constexpr const IID& kIid = IID_IConnectionPoint;
  STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
  // The cookie stored here is what Unadvise takes to end this one connection.
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;

 protected:
  ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints;

struct IConnectionPointContainer : IUnknown {
  static constexpr const IID& kIid = IID_IConnectionPointContainer;
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;

 protected:
  ~IConnectionPointContainer() = default;
};
