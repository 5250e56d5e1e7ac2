// Our own type descriptions: interfaces with their members, DISPIDs, parameter names, types and
// directions. They drive the generic IDispatch (InvokeDescribed, GetIDsOfNamesDescribed), the
// local-server transport (which interfaces are dispatch-only) and type-library registration.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/oleauto.h"

namespace platform::com {

// Parameter directions.
inline constexpr unsigned kParamIn = 0x1;
inline constexpr unsigned kParamOut = 0x2;
inline constexpr unsigned kParamRetval = 0x8;
inline constexpr unsigned kParamOptional = 0x10;

struct ParamDesc {
  const char* name;
  VARTYPE vt;  // VT_BYREF|base for pointer parameters ([out], [in,out], [in] BSTR*); VT_VARIANT
  unsigned flags;
};

enum class MemberKind { Method, PropertyGet, PropertyPut };

// Calls one method of an interface pointer. args holds one VARIANT per declared parameter, in
// declared order: [in] values already of the declared type, pointer parameters as VT_BYREF.
using MethodThunk = HRESULT (*)(void* itf, VARIANT* args, std::size_t count);

struct MemberDesc {
  const char* name;
  DISPID dispid;
  MemberKind kind;
  std::vector<ParamDesc> params;
  MethodThunk thunk;  // null: the member answers E_NOTIMPL
  const char* help = nullptr;
};

enum class InterfaceKind { Dual, DispatchOnly };

struct InterfaceDesc {
  const char* name;
  IID iid;
  InterfaceKind kind;
  std::vector<MemberDesc> members;
  const char* help = nullptr;
};

struct CoClassDesc {
  const char* name;
  CLSID clsid;
  const char* help;
};

struct TypeLibDesc {
  const char* name;
  GUID libid;
  WORD major;
  WORD minor;
  LCID lcid;
  const char* help;
  std::vector<const InterfaceDesc*> interfaces;
  std::vector<CoClassDesc> coclasses;
};

const MemberDesc* FindMember(const InterfaceDesc& desc, DISPID dispid, WORD flags);

// IDispatch::Invoke over a description: itf is the object's pointer of desc's interface.
// DISPATCH_METHOD, PROPERTYGET (also with METHOD), PROPERTYPUT; named arguments by parameter
// index (GetIDsOfNamesDescribed) and DISPID_PROPERTYPUT. Arguments are converted with
// VariantChangeType; a failure names the argument in *puArgErr (DISP_E_TYPEMISMATCH).
// Answers the method's own HRESULT, success codes included; a failure is also put in
// pExcepInfo->scode.
HRESULT InvokeDescribed(const InterfaceDesc& desc, void* itf, DISPID dispid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err);
// First name: a member (case ignored); further names: its parameters (as their indexes).
// Unknown names get DISPID_UNKNOWN and the answer DISP_E_UNKNOWNNAME.
HRESULT GetIDsOfNamesDescribed(const InterfaceDesc& desc, LPOLESTR* names, UINT count,
                               DISPID* dispids);

// Process-wide table of described interfaces (for proxies: a dispatch-only interface is
// answered by the IDispatch proxy itself).
void RegisterInterfaceDescription(const InterfaceDesc* desc);
void RegisterDescriptions(const TypeLibDesc& lib);
const InterfaceDesc* FindInterfaceDescription(REFIID iid);

// Proxy factories for dual interfaces: given the IDispatch proxy of a remote object, make an
// object implementing the interface's vtable (usually a DispatchProxy<I>, dispatch_binding.h).
using ProxyFactory = HRESULT (*)(IDispatch* remote, void** ppv);
void RegisterProxyFactory(REFIID iid, ProxyFactory factory);
ProxyFactory FindProxyFactory(REFIID iid);

}  // namespace platform::com

// Writes the registration of a described type library: HKCR\TypeLib\{libid}\<major.minor> with
// its help text, <lcid hex>\win32 = szFullPath, FLAGS and HELPDIR; and HKCR\Interface\{iid} for
// every interface (name, ProxyStubClsid32/ProxyStubClsid of the automation marshaller, TypeLib
// with Version). szHelpDir null: the folder of szFullPath.
HRESULT RegisterTypeLib(const platform::com::TypeLibDesc* lib, LPCSTR szFullPath, LPCSTR szHelpDir);
// Removes the interfaces registered for that library and version, the version key, and the
// library's key once no version is left. TYPE_E_REGISTRYACCESS when the version is not registered.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, int syskind);
#define SYS_WIN32 1
