/*
 * Implements the automation object behind the test servers and the registrar scripts that enter
 * its classes in the registry. The core class carries the interface methods, while the derived
 * classes differ in registration and creation. A process-wide count follows construction and
 * destruction, and two process-wide flags connect the nested message loop with the call that ends
 * it. Strings are handed back as newly allocated BSTRs, which the caller then owns.
 */
#include "platform/framework/tests/test_objects.h"

#include <unistd.h>

#include <atomic>

#include <cstring>
#include "platform/window/message.h"

namespace {
std::atomic<LONG> g_live{0};
// Both modal flags belong to the process and not to an object, so StopModal on one object also
// ends a loop that another one runs.
std::atomic<bool> g_stop_modal{false};
std::atomic<bool> g_in_modal{false};

// NoRemove keeps the shared CLSID key when the class is unregistered, and ForceRemove clears an
// old class key before it is written again. The unversioned ProgID names the current version
// through CurVer.
const char kObjectScript[] = R"(
HKCR
{
  KrTest.Object.1 = s 'KrTest Object'
  {
    CLSID = s '{3F1B6C32-7D4A-4C2E-9A10-5E4421B76C12}'
  }
  KrTest.Object = s 'KrTest Object'
  {
    CLSID = s '{3F1B6C32-7D4A-4C2E-9A10-5E4421B76C12}'
    CurVer = s 'KrTest.Object.1'
  }
  NoRemove CLSID
  {
    ForceRemove {3F1B6C32-7D4A-4C2E-9A10-5E4421B76C12} = s 'KrTest Object'
    {
      ProgID = s 'KrTest.Object.1'
      VersionIndependentProgID = s 'KrTest.Object'
      ForceRemove 'Programmable'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
    }
  }
}
)";

const char kSingletonScript[] = R"(
HKCR
{
  KrTest.Singleton = s 'KrTest Singleton'
  {
    CLSID = s '{3F1B6C31-7D4A-4C2E-9A10-5E4421B76C11}'
  }
  NoRemove CLSID
  {
    ForceRemove {3F1B6C31-7D4A-4C2E-9A10-5E4421B76C11} = s 'KrTest Singleton'
    {
      ProgID = s 'KrTest.Singleton'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
    }
  }
}
)";

// The Apartment model keeps calls to an object on its own thread, which the single-threaded
// reference counting of the core class relies on.
const char kInprocScript[] = R"(
HKCR
{
  KrTest.Inproc.1 = s 'KrTest Inproc'
  {
    CLSID = s '{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}'
  }
  KrTest.Inproc = s 'KrTest Inproc'
  {
    CLSID = s '{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}'
    CurVer = s 'KrTest.Inproc.1'
  }
  NoRemove CLSID
  {
    ForceRemove {3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13} = s 'KrTest Inproc'
    {
      ProgID = s 'KrTest.Inproc.1'
      VersionIndependentProgID = s 'KrTest.Inproc'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      val AppID = s '%APPID%'
      'TypeLib' = s '{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}'
    }
  }
}
)";
}  // namespace

// Belongs to the module and not to a class: the second key leads from the program's file name to
// its AppID.
const char kTestAppIdScript[] = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'KrTestServer'
    'KrTestServer.EXE'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

const char kTestDllAppIdScript[] = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'KrTestInproc'
    'KrTestInproc.DLL'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// One script serves both directions; bRegister chooses between adding and removing its keys.
HRESULT CKrTestObject::UpdateRegistry(BOOL bRegister) {
  return platform::framework::UpdateRegistryFromScript(kObjectScript, bRegister);
}
HRESULT CKrTestSingleton::UpdateRegistry(BOOL bRegister) {
  return platform::framework::UpdateRegistryFromScript(kSingletonScript, bRegister);
}
HRESULT CKrTestInproc::UpdateRegistry(BOOL bRegister) {
  return platform::framework::UpdateRegistryFromScript(kInprocScript, bRegister);
}

LONG LiveTestObjects() {
  return g_live;
}

CKrTestCore::CKrTestCore() {
  ++g_live;
}
CKrTestCore::~CKrTestCore() {
  --g_live;
}

HRESULT CKrTestCore::Add(LONG a, LONG b, LONG* sum) {
  if (sum == nullptr) return E_POINTER;
  *sum = a + b;
  return S_OK;
}

HRESULT CKrTestCore::Echo(BSTR text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  // Echo of "hi" gives "echo:hi"; the input string is copied and stays the caller's.
  CComBSTR result("echo:");
  result.Append(CComBSTR(text));
  *out = result.Detach();
  return S_OK;
}

HRESULT CKrTestCore::Swap(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  // The old string is copied before it is freed, then the caller's pointer takes over the new one:
  // "ab" comes back as "ab!".
  CComBSTR result(*text);
  result.Append("!");
  SysFreeString(*text);
  *text = result.Detach();
  return S_OK;
}

HRESULT CKrTestCore::Counter(LONG* n) {
  if (n == nullptr) return E_POINTER;
  *n = ++counter_;
  return S_OK;
}

HRESULT CKrTestCore::Fire(BSTR text) {
  // The variant only borrows the caller's string, so it must not be cleared here.
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = text;
  return FireEvent(DIID__IKrTestEvents, 1, {arg});
}

HRESULT CKrTestCore::GetPid(LONG* pid) {
  *pid = static_cast<LONG>(getpid());
  return S_OK;
}

HRESULT CKrTestCore::Child(IDispatch** child) {
  // Creates a CKrTestObject whichever class is asked, so even the shared object hands out separate
  // children.
  return CKrTestObject::CreateInstance(child);
}

HRESULT CKrTestCore::LiveObjects(LONG* n) {
  *n = g_live;
  return S_OK;
}

HRESULT CKrTestCore::CallBack(IDispatch* sink, BSTR text, BSTR* answer) {
  if (sink == nullptr || answer == nullptr) return E_POINTER;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = text;
  DISPPARAMS dp{&arg, nullptr, 1, 0};
  CComVariant result;
  const HRESULT hr = sink->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  // Checked before bstrVal is read. The answer is then copied, because the variant frees its own
  // string when it goes out of scope.
  if (result.vt != VT_BSTR) return E_UNEXPECTED;
  *answer = SysAllocStringLen(result.bstrVal, SysStringLen(result.bstrVal));
  return S_OK;
}

// VARIANT_TRUE is -1, so a plain 1 passed as the flag yields 2 and shows that the value was not a
// proper boolean.
HRESULT CKrTestCore::Flag(VARIANT_BOOL on, LONG* out) {
  *out = on == VARIANT_TRUE ? 1 : (on == VARIANT_FALSE ? 0 : 2);
  return S_OK;
}

// The caller picks the HRESULT, so a test can follow a given code back to the client.
HRESULT CKrTestCore::Fail(LONG hr) {
  return static_cast<HRESULT>(hr);
}

HRESULT CKrTestCore::get_Name(BSTR* name) {
  return name_.CopyTo(name);
}

HRESULT CKrTestCore::put_Name(BSTR name) {
  name_ = CComBSTR(static_cast<const OLECHAR*>(name));
  return S_OK;
}

// A nested message loop of the object's thread, as a modal dialog runs one; calls for the
// apartment (StopModal) are served inside it.
HRESULT CKrTestCore::Modal() {
  // Reset first, or the stop left over from an earlier run would end this loop before it starts.
  g_stop_modal = false;
  g_in_modal = true;
  MSG msg;
  // The stop flag is looked at again after each dispatched message. WM_QUIT makes GetMessageA
  // return 0 and ends the loop without the flag, which gives E_FAIL.
  while (!g_stop_modal && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  g_in_modal = false;
  return g_stop_modal ? S_OK : E_FAIL;
}

// S_FALSE while no loop runs.
HRESULT CKrTestCore::StopModal() {
  if (!g_in_modal) return S_FALSE;
  g_stop_modal = true;
  return S_OK;
}
