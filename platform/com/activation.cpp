// Class registrations, activation (in-process and local), task memory and class-id texts.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/debug_output.h"
#include "platform/base/guid.h"
#include "platform/com/class_table.h"
#include "platform/com/transport.h"
#include "platform/module/library.h"
#include "platform/registry/registry.h"

namespace platform::com::detail {

namespace {

// One row of the class table. The row owns a reference on entry.object, taken in
// CoRegisterClassObject and given back in CoRevokeClassObject. The endpoint is null for a purely
// in-process class, while the row is suspended, and after a single-use row has served.
struct Registration {
  ClassEntry entry;
  // Hides the row from local-server lookups; an in-process lookup still finds it.
  bool suspended = false;
  bool used = false;  // a single-use registration that served its one activation
  std::shared_ptr<Endpoint> endpoint;
};

// Guards Table() and g_next_cookie. Endpoints are opened and closed, and the row's object
// released, with this mutex free.
std::mutex g_mutex;
// Tables here are never destroyed: a module object may still revoke at process exit.
std::map<DWORD, Registration>& Table() {
  static auto* table = new std::map<DWORD, Registration>();
  return *table;
}
DWORD g_next_cookie = 1;
// Counted apart from the class table and without g_mutex.
std::atomic<ULONG> g_server_refs{0};

void Log(const std::string& text) {
  OutputDebugStringA(("com: " + text + "\n").c_str());
}

}  // namespace

// Rows are visited in cookie order, so the oldest match wins. The result is read from out->object,
// which must therefore be null on entry. On success the caller owns a reference on that object and
// must release it.
bool FindClassObject(REFCLSID clsid, DWORD context, bool consume, ClassEntry* out) {
  std::shared_ptr<Endpoint> close_me;
  {
    std::lock_guard lock(g_mutex);
    for (auto& [cookie, reg] : Table()) {
      if (!(reg.entry.clsid == clsid) || !(reg.entry.context & context) || reg.used) continue;
      // Suspension counts just for a local-server request. That is why CoGetClassObject searches
      // twice, first with the in-process bits and then with CLSCTX_LOCAL_SERVER alone.
      if ((context & CLSCTX_LOCAL_SERVER) && reg.suspended) continue;
      *out = reg.entry;
      // Taken under the lock: otherwise a concurrent revoke could drop the last reference between
      // the copy and this call.
      out->object->AddRef();
      // With consume set, a single-use row gives up its endpoint and is skipped from then on. It
      // stays in the table so that its cookie can still be revoked.
      if (consume && reg.entry.flags == REGCLS_SINGLEUSE && (context & CLSCTX_LOCAL_SERVER)) {
        reg.used = true;
        close_me = std::move(reg.endpoint);
      }
      break;
    }
  }
  if (out->object == nullptr) return false;
  // Runs after the lock is released, and with a null pointer unless a single-use row was just
  // consumed.
  CloseEndpoint(close_me);
  return true;
}

// Cookies are collected first because CoRevokeClassObject takes g_mutex itself, which is not
// recursive, and erases from the map being walked.
void OnApartmentEnding(const std::shared_ptr<Apartment>& apartment) {
  std::vector<DWORD> cookies;
  {
    std::lock_guard lock(g_mutex);
    for (auto& [cookie, reg] : Table())
      if (reg.entry.apartment == apartment) cookies.push_back(cookie);
  }
  // A cookie that another thread revoked in the meantime yields CO_E_OBJNOTREG, which is ignored
  // here.
  for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
}

}  // namespace platform::com::detail

using platform::com::detail::g_mutex;
using platform::com::detail::Registration;
using platform::com::detail::Table;

// The registration belongs to the calling thread's apartment and ends with it at the latest,
// through OnApartmentEnding.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  auto apartment = platform::com::detail::CurrentApartment();
  if (!apartment) return CO_E_NOTINITIALIZED;
  // The suspended bit is kept apart so that entry.flags holds the bare kind, which FindClassObject
  // compares for equality.
  const DWORD kind = flags & ~REGCLS_SUSPENDED;
  if (kind != REGCLS_SINGLEUSE && kind != REGCLS_MULTIPLEUSE && kind != REGCLS_MULTI_SEPARATE)
    return E_INVALIDARG;
  // At least one server bit is required, and CLSCTX_INPROC_HANDLER is accepted only beside one.
  // Other bits are refused.
  if ((dwClsContext & (CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER)) == 0 ||
      (dwClsContext & ~(CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) != 0)
    return E_INVALIDARG;
  // A multiple-use local registration also serves in-process activations, as on Windows.
  DWORD context = dwClsContext;
  // REGCLS_MULTI_SEPARATE gets no such addition: a local registration of that kind serves
  // in-process activations only when the caller passed CLSCTX_INPROC_SERVER too.
  if (kind == REGCLS_MULTIPLEUSE && (context & CLSCTX_LOCAL_SERVER))
    context |= CLSCTX_INPROC_SERVER;
  Registration reg;
  reg.entry.clsid = rclsid;
  reg.entry.object = pUnk;
  reg.entry.context = context;
  reg.entry.flags = kind;
  reg.entry.apartment = apartment;
  reg.suspended = (flags & REGCLS_SUSPENDED) != 0;
  // Done before the reference is taken and the row inserted, so a failure leaves nothing to undo.
  // A suspended registration gets its endpoint later, in CoResumeClassObjects.
  if ((dwClsContext & CLSCTX_LOCAL_SERVER) && !reg.suspended) {
    const HRESULT hr = platform::com::detail::OpenEndpoint(rclsid, &reg.endpoint);
    if (FAILED(hr)) return hr;
  }
  pUnk->AddRef();
  std::lock_guard lock(g_mutex);
  const DWORD cookie = platform::com::detail::g_next_cookie++;
  reg.entry.cookie = cookie;
  Table()[cookie] = std::move(reg);
  *lpdwRegister = cookie;
  return S_OK;
}

// The row is moved out and erased under the lock. Of two threads revoking the same cookie, one
// gets the row and the other CO_E_OBJNOTREG, so the object is released once.
HRESULT CoRevokeClassObject(DWORD dwRegister) {
  Registration reg;
  {
    std::lock_guard lock(g_mutex);
    auto it = Table().find(dwRegister);
    if (it == Table().end()) return CO_E_OBJNOTREG;
    reg = std::move(it->second);
    Table().erase(it);
  }
  // The endpoint is closed before the object's reference goes. Both steps run unlocked, because
  // the last Release can run a destructor that calls back into this table.
  platform::com::detail::CloseEndpoint(reg.endpoint);
  reg.entry.object->Release();
  return S_OK;
}

// Works on a snapshot of cookies and looks each one up again after every unlocked stretch, since
// rows may be revoked or changed meanwhile. One failure does not stop the rest; the last failure
// is returned.
HRESULT CoResumeClassObjects() {
  std::vector<DWORD> cookies;
  {
    std::lock_guard lock(g_mutex);
    for (auto& [cookie, reg] : Table())
      if (reg.suspended) cookies.push_back(cookie);
  }
  HRESULT result = S_OK;
  for (DWORD cookie : cookies) {
    CLSID clsid;
    bool local = false;
    {
      // Served before its endpoint opens: a client that connects the moment it is open finds the
      // class object, instead of a server that seems to be stopping.
      std::lock_guard lock(g_mutex);
      auto it = Table().find(cookie);
      // Revoked, or resumed by another thread, since the snapshot was taken.
      if (it == Table().end() || !it->second.suspended) continue;
      clsid = it->second.entry.clsid;
      local = (it->second.entry.context & CLSCTX_LOCAL_SERVER) != 0;
      it->second.suspended = false;
    }
    // An in-process registration has no endpoint, so clearing the flag was enough.
    if (!local) continue;
    std::shared_ptr<platform::com::detail::Endpoint> endpoint;
    const HRESULT hr = platform::com::detail::OpenEndpoint(clsid, &endpoint);
    std::shared_ptr<platform::com::detail::Endpoint> unused;
    {
      std::lock_guard lock(g_mutex);
      auto it = Table().find(cookie);
      if (FAILED(hr)) {
        // Puts the row back as it was, so that a later resume tries it again.
        if (it != Table().end()) it->second.suspended = true;
        result = hr;
        continue;
      }
      // A row that already holds an endpoint was resumed by another thread; the surplus endpoint
      // is closed below, outside the lock.
      if (it == Table().end() || it->second.suspended || it->second.endpoint) {
        unused = std::move(endpoint);  // revoked or suspended again meanwhile
      } else {
        it->second.endpoint = std::move(endpoint);
      }
    }
    platform::com::detail::CloseEndpoint(unused);
  }
  return result;
}

// Touches rows with the local-server bit. Moving an endpoint out leaves null in the row, which is
// what CoResumeClassObjects tests before it stores a new one.
HRESULT CoSuspendClassObjects() {
  std::vector<std::shared_ptr<platform::com::detail::Endpoint>> endpoints;
  {
    std::lock_guard lock(g_mutex);
    for (auto& [cookie, reg] : Table()) {
      if (!(reg.entry.context & CLSCTX_LOCAL_SERVER)) continue;
      reg.suspended = true;
      if (reg.endpoint) endpoints.push_back(std::move(reg.endpoint));
    }
  }
  for (auto& e : endpoints) platform::com::detail::CloseEndpoint(e);
  return S_OK;
}

ULONG CoAddRefServerProcess() {
  return ++platform::com::detail::g_server_refs;
}

ULONG CoReleaseServerProcess() {
  ULONG now = platform::com::detail::g_server_refs.load();
  // The exchange loop stops the count at 0 instead of letting it wrap. A failed exchange reloads
  // now: if two threads release a count of 1, one moves it to 0 and the other then sees 0 and
  // returns.
  do {
    if (now == 0) return 0;
  } while (!platform::com::detail::g_server_refs.compare_exchange_weak(now, now - 1));
  // Reached with 0 just by the thread that took the last reference, so the suspension runs once
  // per drop to zero. From then on local activations do not find the classes of this process.
  if (now - 1 == 0) CoSuspendClassObjects();
  return now - 1;
}

// --- in-process servers ----------------------------------------------------------------------

namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using DllCanUnloadNowFn = HRESULT (*)();

std::mutex g_libs_mutex;
// Keyed by the path text, so classes that name the same DLL share one entry and one LoadLibraryA
// call.
std::map<std::string, HMODULE>& Libraries() {
  static auto* libs = new std::map<std::string, HMODULE>();
  return *libs;
}

// An empty result covers a missing value, a type that is not text and an empty text; callers treat
// the three alike, as not registered.
std::string ReadClassValue(REFCLSID clsid, const char* sub) {
  const std::string key = "CLSID\\" + platform::GuidToText(clsid) + "\\" + sub;
  char buf[2048];
  DWORD size = sizeof buf, type = 0;
  if (SHGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &type, buf, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
    return {};
  // size counts a stored terminating null, which is cut off: "/a/b" stored with its null has size
  // 5 and gives 4 characters. A value stored without one is kept whole.
  return std::string(buf, buf[size - 1] == 0 ? size - 1 : size);
}

// Finds the DLL through the registry, loads it on first use and asks its DllGetClassObject for the
// class object.
HRESULT InprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  const std::string path = ReadClassValue(clsid, "InprocServer32");
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  if (path[0] != '/') {
    OutputDebugStringA(("com: InprocServer32 is not an absolute path: " + path + "\n").c_str());
    return CO_E_DLLNOTFOUND;
  }
  HMODULE module = nullptr;
  {
    // Held across the load, so two threads activating the same class do not both load the DLL.
    std::lock_guard lock(g_libs_mutex);
    auto it = Libraries().find(path);
    if (it != Libraries().end()) {
      module = it->second;
    } else {
      module = LoadLibraryA(path.c_str());
      if (module == nullptr) return CO_E_DLLNOTFOUND;
      Libraries()[path] = module;
    }
  }
  // The lock is free again here, so DllGetClassObject may itself activate another in-process class
  // without deadlock.
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (get == nullptr) return CO_E_ERRORINDLL;
  return get(clsid, riid, ppv);
}

}  // namespace

// Unloads the DLLs that agree to it. One without a DllCanUnloadNow export stays loaded. Erasing
// the entry makes the next activation load the DLL again.
void CoFreeUnusedLibraries() {
  std::lock_guard lock(g_libs_mutex);
  for (auto it = Libraries().begin(); it != Libraries().end();) {
    auto can = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(it->second, "DllCanUnloadNow"));
    if (can != nullptr && can() == S_OK) {
      FreeLibrary(it->second);
      it = Libraries().erase(it);
    } else {
      ++it;
    }
  }
}

// Tries in this order: an in-process registration of this process, the registered DLL, a local
// registration of this process, and last a server in another process. Steps that dwClsContext does
// not ask for are skipped.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!platform::com::detail::CurrentApartment()) return CO_E_NOTINITIALIZED;
  if ((dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_HANDLER)) == 0)
    return E_INVALIDARG;
  platform::com::detail::ClassEntry entry;
  // The mask keeps a row that is purely local from matching here. For a request with just
  // CLSCTX_LOCAL_SERVER it becomes 0, which matches no row.
  if (platform::com::detail::FindClassObject(rclsid, dwClsContext & CLSCTX_INPROC, false, &entry)) {
    const HRESULT hr = entry.object->QueryInterface(riid, ppv);
    // Gives back the reference from FindClassObject; the caller's interface pointer has its own
    // from QueryInterface.
    entry.object->Release();
    return hr;
  }
  HRESULT hr = REGDB_E_CLASSNOTREG;
  if (dwClsContext & CLSCTX_INPROC_SERVER) {
    hr = InprocClassObject(rclsid, riid, ppv);
    // A DLL that fails is final unless a local server was also allowed; then the search goes on
    // and its outcome replaces this error.
    if (SUCCEEDED(hr) || !(dwClsContext & CLSCTX_LOCAL_SERVER)) return hr;
  }
  if (dwClsContext & CLSCTX_LOCAL_SERVER) {
    // consume is false, so fetching the class object does not use up a single-use registration.
    if (platform::com::detail::FindClassObject(rclsid, CLSCTX_LOCAL_SERVER, false, &entry)) {
      hr = entry.object->QueryInterface(riid, ppv);
      entry.object->Release();
      return hr;
    }
    if (ReadClassValue(rclsid, "LocalServer32").empty()) return REGDB_E_CLASSNOTREG;
    return platform::com::detail::GetLocalServerClassObject(rclsid, riid, ppv);
  }
  return hr;
}

// Uses the class factory when this process can supply the class, or when no local server was asked
// for. Otherwise CreateLocalServerInstance makes the object directly, without handing a factory to
// the caller.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!platform::com::detail::CurrentApartment()) return CO_E_NOTINITIALIZED;
  bool inproc_first = false;
  if (dwClsContext & CLSCTX_INPROC) {
    platform::com::detail::ClassEntry probe;
    if (platform::com::detail::FindClassObject(rclsid, dwClsContext & CLSCTX_INPROC, false,
                                               &probe)) {
      // The probe merely asks whether a registration exists, so its reference goes back at once;
      // CoGetClassObject repeats the lookup.
      probe.object->Release();
      inproc_first = true;
    } else if ((dwClsContext & CLSCTX_INPROC_SERVER) &&
               !ReadClassValue(rclsid, "InprocServer32").empty()) {
      inproc_first = true;
    }
  }
  // A registration of this process, even a local one, is served through CoGetClassObject below.
  if (!inproc_first && (dwClsContext & CLSCTX_LOCAL_SERVER)) {
    platform::com::detail::ClassEntry entry;
    if (!platform::com::detail::FindClassObject(rclsid, CLSCTX_LOCAL_SERVER, false, &entry)) {
      // An outer object cannot aggregate one that lives in another process.
      if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
      return platform::com::detail::CreateLocalServerInstance(rclsid, riid, ppv);
    }
    entry.object->Release();
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}

// --- memory and texts ------------------------------------------------------------------------

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // A request for 0 bytes gets one byte, so null means out of memory and nothing else.
  return std::malloc(cb == 0 ? 1 : cb);
}
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  // realloc with size 0 may free the block and return null, hence the minimum of 1. A null pv
  // allocates anew, and on failure the old block stays valid.
  return std::realloc(pv, cb == 0 ? 1 : cb);
}
void CoTaskMemFree(LPVOID pv) {
  std::free(pv);
}

namespace {

// The text goes into task memory, which the caller frees with CoTaskMemFree.
HRESULT OleStrFromAnsi(const std::string& text, LPOLESTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  const std::u16string u = platform::Cp1252ToUtf16(text);
  // One more than the length, so the copy from c_str() takes the terminator along.
  auto* mem = static_cast<OLECHAR*>(CoTaskMemAlloc((u.size() + 1) * sizeof(OLECHAR)));
  if (mem == nullptr) return E_OUTOFMEMORY;
  std::memcpy(mem, u.c_str(), (u.size() + 1) * sizeof(OLECHAR));
  *out = mem;
  return S_OK;
}

std::string AnsiOf(LPCOLESTR text) {
  return platform::Utf16ToCp1252(platform::com::U16FromOleStr(text));
}

}  // namespace

// Reads the CLSID under the name, or else follows CurVer once. If "App.Doc" has no CLSID but its
// CurVer says "App.Doc.2", the second pass reads "App.Doc.2\CLSID". The limit of two passes also
// ends a CurVer that points to itself.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  std::string progid = AnsiOf(lpszProgID);
  for (int hop = 0; hop < 2 && !progid.empty(); ++hop) {
    char buf[256];
    DWORD size = sizeof buf, type = 0;
    if (SHGetValueA(HKEY_CLASSES_ROOT, (progid + "\\CLSID").c_str(), nullptr, &type, buf, &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      auto guid = platform::GuidFromText(
          std::string(buf, size > 0 && buf[size - 1] == 0 ? size - 1 : size));
      // A malformed CLSID ends the search; CurVer is not tried.
      if (!guid) return CO_E_CLASSSTRING;
      *lpclsid = *guid;
      return S_OK;
    }
    // The first query may have overwritten size, so it is set back to the full buffer.
    size = sizeof buf;
    if (SHGetValueA(HKEY_CLASSES_ROOT, (progid + "\\CurVer").c_str(), nullptr, &type, buf, &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      break;
    progid.assign(buf, size > 0 && buf[size - 1] == 0 ? size - 1 : size);
  }
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  const std::string progid = ReadClassValue(clsid, "ProgID");
  // A class without a ProgID gives the same error as one that is not registered.
  if (progid.empty()) return REGDB_E_CLASSNOTREG;
  return OleStrFromAnsi(progid, lplpszProgID);
}

// Accepts three forms: null or empty text gives CLSID_NULL with S_OK, text starting with a brace
// is parsed as a GUID, and other text is looked up as a ProgID.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  if (lpsz == nullptr || lpsz[0] == 0) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  const std::string text = AnsiOf(lpsz);
  if (text[0] == '{') {
    auto guid = platform::GuidFromText(text);
    // 38 characters are 32 hex digits, 4 hyphens and 2 braces; the length test refuses trailing
    // text.
    if (!guid || text.size() != 38) return CO_E_CLASSSTRING;
    *pclsid = *guid;
    return S_OK;
  }
  return CLSIDFromProgID(lpsz, pclsid);
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
  if (lpiid == nullptr || lpsz == nullptr) return E_INVALIDARG;
  const std::string text = AnsiOf(lpsz);
  auto guid = platform::GuidFromText(text);
  // The brace is required and no ProgID is looked up. Bad text gives E_INVALIDARG here, where
  // CLSIDFromString gives CO_E_CLASSSTRING.
  if (text.empty() || text[0] != '{' || !guid) return E_INVALIDARG;
  *lpiid = *guid;
  return S_OK;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  return OleStrFromAnsi(platform::GuidToText(rclsid), lplpsz);
}
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
  return StringFromCLSID(rclsid, lplpsz);
}
