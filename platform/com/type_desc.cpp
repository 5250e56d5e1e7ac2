// The generic IDispatch over descriptions, the description tables and type-library registration.
#include "platform/com/type_desc.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/guid.h"
#include "platform/registry/registry.h"

namespace platform::com {

namespace {

// Calls methods on native objects from late-bound arguments by consulting tables of interface
// descriptions, and writes or removes the registry keys of a type library. A call finds its member
// by dispatch id and kind, converts each caller argument into a slot, runs the member's thunk on
// the slots, then moves results back and frees the temporaries. Name lookup hands out the same
// parameter indexes that the call path accepts for named arguments. Descriptions and proxy
// factories sit in two process-wide tables behind one mutex, while the registry functions work
// only from the description or ids passed to them.
bool SameNameNoCase(const std::string& a, const char* b) {
  if (b == nullptr || a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Puts the argument for one parameter into slot (owned) or points slot at the caller's storage.
HRESULT PrepareArg(const ParamDesc& p, VARIANT* src, VARIANT* slot, VARIANT* cell) {
  VariantInit(slot);
  VariantInit(cell);
  const VARTYPE base = p.vt & ~VT_BYREF;
  const bool byref = (p.vt & VT_BYREF) != 0;
  // The callee writes through slot into cell, whose vt is set beforehand so the raw value is
  // already typed when it is moved out. A VARIANT result is different: the callee gets the whole
  // cell and sets the type itself, so the cell starts as VT_EMPTY.
  if (p.flags & kParamRetval) {
    cell->vt = base;
    slot->vt =
        static_cast<VARTYPE>(base == VT_VARIANT ? (VT_BYREF | VT_VARIANT) : (VT_BYREF | base));
    slot->byref = base == VT_VARIANT ? static_cast<void*>(cell) : static_cast<void*>(&cell->llVal);
    if (base == VT_VARIANT) cell->vt = VT_EMPTY;
    return S_OK;
  }
  // InvokeDescribed rejects a missing required argument before this point, so only optional ones
  // arrive here. The thunk sees VT_ERROR whatever type the parameter declares.
  if (src == nullptr) {  // optional and missing
    slot->vt = VT_ERROR;
    slot->scode = DISP_E_PARAMNOTFOUND;
    return S_OK;
  }
  if (byref) {
    // Only an exact type match is passed straight through, so the callee reads and writes the
    // caller's memory with no copy.
    if (src->vt == p.vt) {  // the caller's own storage
      *slot = *src;
      slot->wReserved1 = 1;  // borrowed
      return S_OK;
    }
    if (p.flags & kParamOut) {
      // Example: for an out parameter of VT_BYREF|VT_I4 and a caller VARIANT holding the string
      // "5", cell becomes the VT_I4 value 5 and slot points at it. After the call the caller's
      // VARIANT holds a VT_I4 instead of the string.
      if (src->vt == (VT_BYREF | VT_VARIANT) && base != VT_VARIANT) {
        // Through a caller VARIANT: work on a converted copy, written back afterwards.
        HRESULT hr = S_OK;
        // An empty VARIANT is a plain receiver for the output, so there is nothing to convert.
        if (src->pvarVal->vt == VT_EMPTY)
          cell->vt = base;
        else
          hr = VariantChangeType(cell, src->pvarVal, 0, base);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        cell->vt = base;
        slot->vt = p.vt;
        slot->byref = &cell->llVal;
        slot->wReserved2 = 1;  // write back
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    }
    // [in] pointer parameter given a value: point at a converted copy.
    const HRESULT hr =
        base == VT_VARIANT ? VariantCopyInd(cell, src) : VariantChangeType(cell, src, 0, base);
    // Overflow keeps its own code so a caller can tell a value out of range from a wrong type;
    // other failures become a type mismatch.
    if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    // Nothing marks this slot for write-back, so whatever the callee stores through the pointer is
    // dropped with cell.
    slot->vt = p.vt;
    slot->byref = base == VT_VARIANT ? static_cast<void*>(cell) : static_cast<void*>(&cell->llVal);
    return S_OK;
  }
  // VariantCopyInd follows a by-reference source, so slot owns an independent value that the
  // cleanup in InvokeDescribed clears.
  if (p.vt == VT_VARIANT) return VariantCopyInd(slot, src);
  const HRESULT hr = VariantChangeType(slot, src, 0, p.vt);
  if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
  return S_OK;
}

std::mutex g_tables_mutex;
// The table is a function-local static, built on first use, so registration from another file's
// static initializer still finds it constructed. Callers hold g_tables_mutex while they use the
// returned reference.
std::vector<const InterfaceDesc*>& Descriptions() {
  static std::vector<const InterfaceDesc*> table;
  return table;
}
std::vector<std::pair<IID, ProxyFactory>>& Factories() {
  static std::vector<std::pair<IID, ProxyFactory>> table;
  return table;
}

}  // namespace

// A property's get and put can share one dispid, so the kind must match the flags too. With
// combined flags such as DISPATCH_METHOD | DISPATCH_PROPERTYGET, the first match in declaration
// order wins.
const MemberDesc* FindMember(const InterfaceDesc& desc, DISPID dispid, WORD flags) {
  for (const MemberDesc& m : desc.members) {
    if (m.dispid != dispid) continue;
    switch (m.kind) {
      case MemberKind::Method:
        if (flags & DISPATCH_METHOD) return &m;
        break;
      case MemberKind::PropertyGet:
        if (flags & DISPATCH_PROPERTYGET) return &m;
        break;
      case MemberKind::PropertyPut:
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return &m;
        break;
    }
  }
  return nullptr;
}

HRESULT InvokeDescribed(const InterfaceDesc& desc, void* itf, DISPID dispid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  if (flags == 0) return E_INVALIDARG;
  const MemberDesc* m = FindMember(desc, dispid, flags);
  if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  const std::size_t n = m->params.size();
  // Source indexes below this count are used directly as parameter indexes, which relies on a
  // retval being declared after the caller's parameters.
  std::size_t declared_args = 0;  // parameters a caller supplies (all but the retval)
  for (const ParamDesc& p : m->params)
    if (!(p.flags & kParamRetval)) ++declared_args;
  if (params->cArgs > declared_args) return DISP_E_BADPARAMCOUNT;

  // Which caller VARIANT (index into rgvarg) feeds each parameter.
  std::vector<int> source(n, -1);
  const UINT positional = params->cArgs - params->cNamedArgs;
  // rgvarg holds arguments in reverse, with the named ones first. With cArgs 3 and cNamedArgs 1,
  // parameter 0 reads rgvarg[2], parameter 1 reads rgvarg[1], and the named argument is rgvarg[0].
  for (UINT k = 0; k < positional; ++k) source[k] = static_cast<int>(params->cArgs - 1 - k);
  for (UINT k = 0; k < params->cNamedArgs; ++k) {
    DISPID id = params->rgdispidNamedArgs[k];
    // The value of a property put is its last supplied parameter. For a property with one index,
    // declared_args is 2, so the value goes to parameter 1 and the index stays at 0.
    if (id == DISPID_PROPERTYPUT) id = static_cast<DISPID>(declared_args) - 1;
    // The last test refuses a parameter given twice, whether by position and name or by two names.
    if (id < 0 || static_cast<std::size_t>(id) >= declared_args || source[id] != -1) {
      if (arg_err) *arg_err = k;
      return DISP_E_PARAMNOTFOUND;
    }
    source[id] = static_cast<int>(k);
  }
  // Slots hold pointers into cells, so neither vector may be resized once PrepareArg has run.
  std::vector<VARIANT> slots(n), cells(n);
  for (std::size_t i = 0; i < n; ++i) VariantInit(&slots[i]), VariantInit(&cells[i]);
  // Every return after this point must run cleanup first. By-reference slots are skipped because
  // their target belongs to a cell or to the caller; cells are cleared separately.
  auto cleanup = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      if (slots[i].wReserved1 == 0 && !(slots[i].vt & VT_BYREF)) VariantClear(&slots[i]);
      VariantClear(&cells[i]);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const ParamDesc& p = m->params[i];
    VARIANT* src = nullptr;
    if (!(p.flags & kParamRetval)) {
      if (source[i] < 0) {
        if (!(p.flags & kParamOptional)) {
          cleanup();
          return DISP_E_PARAMNOTOPTIONAL;
        }
      } else {
        src = &params->rgvarg[source[i]];
      }
    }
    const HRESULT hr = PrepareArg(p, src, &slots[i], &cells[i]);
    if (FAILED(hr)) {
      // The reported index is a position in rgvarg, not the parameter number.
      if (arg_err && source[i] >= 0) *arg_err = static_cast<UINT>(source[i]);
      cleanup();
      return hr;
    }
  }
  // The thunk receives one slot per declared parameter, the retval included, in declaration order.
  const HRESULT hr = m->thunk ? m->thunk(itf, slots.data(), n) : E_NOTIMPL;
  for (std::size_t i = 0; i < n; ++i) {
    const ParamDesc& p = m->params[i];
    if (p.flags & kParamRetval) {
      if (result != nullptr && SUCCEEDED(hr)) {
        // The value moves by bitwise copy, and resetting the cell stops cleanup from freeing what
        // result now owns. If the call failed or result is null, the cell keeps the value and
        // cleanup releases it.
        VariantClear(result);
        *result = cells[i];
        VariantInit(&cells[i]);
      }
    } else if (slots[i].wReserved2 == 1) {
      // This runs whatever hr the thunk returned. The old content is released before the cell's
      // value and its ownership move over.
      VARIANT* target = params->rgvarg[source[i]].pvarVal;
      VariantClear(target);
      *target = cells[i];
      VariantInit(&cells[i]);
    }
  }
  cleanup();
  if (FAILED(hr) && excep != nullptr) excep->scode = hr;
  return hr;
}

HRESULT GetIDsOfNamesDescribed(const InterfaceDesc& desc, LPOLESTR* names, UINT count,
                               DISPID* dispids) {
  if (count == 0) return S_OK;
  if (names == nullptr || dispids == nullptr) return E_POINTER;
  // Filling every entry first means names that are not found read as DISPID_UNKNOWN, even on an
  // early return.
  for (UINT i = 0; i < count; ++i) dispids[i] = DISPID_UNKNOWN;
  const std::string first = Utf16ToCp1252(U16FromOleStr(names[0]));
  const MemberDesc* member = nullptr;
  for (const MemberDesc& m : desc.members)
    if (SameNameNoCase(first, m.name)) {
      member = &m;
      break;
    }
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  dispids[0] = member->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    const std::string name = Utf16ToCp1252(U16FromOleStr(names[i]));
    bool found = false;
    for (std::size_t k = 0; k < member->params.size(); ++k)
      if (SameNameNoCase(name, member->params[k].name)) {
        // A parameter's id is its index in the member, which is what InvokeDescribed expects in
        // rgdispidNamedArgs.
        dispids[i] = static_cast<DISPID>(k);
        found = true;
        break;
      }
    // The loop goes on after a miss, so the remaining names are still resolved although the call
    // reports failure.
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// The table keeps the pointer, not a copy, and has no removal, so desc must stay valid for as long
// as lookups can happen. Registering an IID again replaces its entry in place.
void RegisterInterfaceDescription(const InterfaceDesc* desc) {
  std::lock_guard lock(g_tables_mutex);
  for (const InterfaceDesc*& d : Descriptions())
    if (d->iid == desc->iid) {
      d = desc;
      return;
    }
  Descriptions().push_back(desc);
}

void RegisterDescriptions(const TypeLibDesc& lib) {
  // The lock is taken per interface inside the call. Holding it here as well would deadlock, since
  // std::mutex is not recursive.
  for (const InterfaceDesc* d : lib.interfaces) RegisterInterfaceDescription(d);
}

const InterfaceDesc* FindInterfaceDescription(REFIID iid) {
  std::lock_guard lock(g_tables_mutex);
  for (const InterfaceDesc* d : Descriptions())
    if (d->iid == iid) return d;
  return nullptr;
}

void RegisterProxyFactory(REFIID iid, ProxyFactory factory) {
  std::lock_guard lock(g_tables_mutex);
  for (auto& [id, f] : Factories())
    if (id == iid) {
      f = factory;
      return;
    }
  Factories().emplace_back(iid, factory);
}

ProxyFactory FindProxyFactory(REFIID iid) {
  std::lock_guard lock(g_tables_mutex);
  for (auto& [id, f] : Factories())
    if (id == iid) return f;
  return nullptr;
}

}  // namespace platform::com

namespace {

// The automation marshaller's class ids, as a type-library registration names them.
constexpr const char* kOleAutomationProxy = "{00020424-0000-0000-C000-000000000046}";
constexpr const char* kDispatchProxy = "{00020420-0000-0000-C000-000000000046}";

// The stored size counts the terminating NUL, as REG_SZ data requires.
LONG SetDefault(const std::string& key, const std::string& value) {
  return SHSetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                     static_cast<DWORD>(value.size() + 1));
}
LONG SetNamed(const std::string& key, const char* name, const std::string& value) {
  return SHSetValueA(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                     static_cast<DWORD>(value.size() + 1));
}
// Registration and removal both build the version key here, so the text must stay identical for
// both, for example "1.0" for 1 and 0.
std::string VersionText(WORD major, WORD minor) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u", major, minor);
  return buf;
}
// An empty result covers a missing value, a type other than REG_SZ and text too long for the
// buffer. One trailing NUL is trimmed if present.
std::string ReadDefault(HKEY root, const std::string& key, const char* name = nullptr) {
  char buf[512];
  DWORD size = sizeof buf, type = 0;
  if (SHGetValueA(root, key.c_str(), name, &type, buf, &size) != ERROR_SUCCESS || type != REG_SZ)
    return {};
  return std::string(buf, size > 0 && buf[size - 1] == 0 ? size - 1 : size);
}

}  // namespace

HRESULT RegisterTypeLib(const platform::com::TypeLibDesc* lib, LPCSTR szFullPath,
                        LPCSTR szHelpDir) {
  if (lib == nullptr || szFullPath == nullptr || szFullPath[0] != '/') return E_INVALIDARG;
  const std::string libid = platform::GuidToText(lib->libid);
  const std::string ver = VersionText(lib->major, lib->minor);
  const std::string base = "TypeLib\\" + libid + "\\" + ver;
  std::string helpdir = szHelpDir ? szHelpDir : szFullPath;
  // Without a help directory the library's own folder is used: "/opt/app/lib.tlb" gives
  // "/opt/app".
  if (szHelpDir == nullptr) helpdir = helpdir.substr(0, helpdir.rfind('/'));
  char lcid[16];
  // The locale subkey is written in hex without a prefix, so 1033 becomes "409".
  std::snprintf(lcid, sizeof lcid, "%x", static_cast<unsigned>(lib->lcid));
  // Each later write runs only while rc is still ERROR_SUCCESS, so the first failure stops the
  // sequence. Keys already written are left in place.
  LONG rc = SetDefault(base, lib->help ? lib->help : lib->name);
  if (rc == ERROR_SUCCESS) rc = SetDefault(base + "\\" + lcid + "\\win32", szFullPath);
  if (rc == ERROR_SUCCESS) rc = SetDefault(base + "\\FLAGS", "0");
  if (rc == ERROR_SUCCESS) rc = SetDefault(base + "\\HELPDIR", helpdir);
  for (const platform::com::InterfaceDesc* itf : lib->interfaces) {
    if (rc != ERROR_SUCCESS) break;
    const std::string key = "Interface\\" + platform::GuidToText(itf->iid);
    const char* ps =
        itf->kind == platform::com::InterfaceKind::Dual ? kOleAutomationProxy : kDispatchProxy;
    rc = SetDefault(key, itf->name);
    if (rc == ERROR_SUCCESS) rc = SetDefault(key + "\\ProxyStubClsid", ps);
    if (rc == ERROR_SUCCESS) rc = SetDefault(key + "\\ProxyStubClsid32", ps);
    if (rc == ERROR_SUCCESS) rc = SetDefault(key + "\\TypeLib", libid);
    if (rc == ERROR_SUCCESS) rc = SetNamed(key + "\\TypeLib", "Version", ver);
  }
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, int) {
  const std::string libid = platform::GuidToText(libID);
  const std::string ver = VersionText(wVerMajor, wVerMinor);
  const std::string lib_key = "TypeLib\\" + libid;
  HKEY probe = nullptr;
  // Checking the version key first means an unregistered library fails before any interface key is
  // touched.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (lib_key + "\\" + ver).c_str(), 0, KEY_READ, &probe) !=
      ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  RegCloseKey(probe);
  // Interfaces naming this library and version.
  std::vector<std::string> doomed;
  HKEY interfaces = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface", 0, KEY_READ, &interfaces) == ERROR_SUCCESS) {
    char name[256];
    for (DWORD i = 0; RegEnumKeyA(interfaces, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
      const std::string sub = std::string(name) + "\\TypeLib";
      const std::string owner = ReadDefault(interfaces, sub);
      const std::string owner_ver = ReadDefault(interfaces, sub, "Version");
      // Comparing parsed GUIDs ignores differences in how the text is written, and text that does
      // not parse matches nothing.
      auto same = [](const std::string& a, const std::string& b) {
        return platform::GuidFromText(a) && platform::GuidFromText(b) &&
               *platform::GuidFromText(a) == *platform::GuidFromText(b);
      };
      // An interface whose recorded version is 2.0 survives removal of 1.0; one with no recorded
      // version goes with whichever version is removed.
      if (same(owner, libid) && (owner_ver.empty() || owner_ver == ver)) doomed.push_back(name);
    }
    RegCloseKey(interfaces);
  }
  for (const std::string& name : doomed)
    SHDeleteKeyA(HKEY_CLASSES_ROOT, ("Interface\\" + name).c_str());
  if (SHDeleteKeyA(HKEY_CLASSES_ROOT, (lib_key + "\\" + ver).c_str()) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  // The library key goes only when it is empty, so other registered versions keep it. The result
  // is ignored because a remaining key is normal.
  SHDeleteEmptyKeyA(HKEY_CLASSES_ROOT, lib_key.c_str());
  return S_OK;
}
