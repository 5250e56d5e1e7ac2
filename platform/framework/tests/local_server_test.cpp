/*
 * Tests COM calls between processes, with a server program that is registered by running it and
 * started by activation. Interface pointers in the tests are proxies, so arguments, results,
 * releases and callbacks all travel to the server process and back. Most tests fetch the server's
 * process id first, release their proxies at the end of an inner block and then wait for the
 * process to end, which it does only when nobody holds an object. EventSink is the part that the
 * server calls in the client. The fixture initialises COM on the test thread, and a further thread
 * has to do so for itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/tests/test_interface.h"
#include "platform/framework/atl_base.h"
#include "platform/registry/registry.h"
#include "platform/sync/processes.h"
#include "platform/sync/waits.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::com::AnsiFromBstr;

// Runs a program to its end; answers its exit code (or -1).
int RunProgram(const std::string& command_line) {
  // CreateProcessA takes a writable command line, so it gets a copy of its own.
  std::string line = command_line;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // The caller owns both handles, and closing them does not affect the process.
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// Records the events and answers the server's call-backs (dispid 2: "sink:" + text).
class EventSink : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The event interface is a dispatch interface without methods of its own, so one IDispatch
    // pointer serves all three ids.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IKrTestEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The sink lives on the test's stack, so Release only counts and does not delete. The count
  // starts at 1 for the test itself; being back at 1 means that nobody else holds a reference.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Callers have to know the dispids, since names are not resolved here.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // Both members take exactly one string; anything else is refused before the id is looked at.
    if (dp->cArgs != 1 || dp->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    const std::string text = AnsiFromBstr(dp->rgvarg[0].bstrVal);
    if (id == 1) {
      events.push_back(text);
      return S_OK;
    }
    // Id 1 only records its text, while id 2 has to return something and therefore needs a place
    // for the result.
    if (id == 2 && result != nullptr) {
      VariantInit(result);
      result->vt = VT_BSTR;
      // The new string passes to the caller, who frees it together with the variant.
      result->bstrVal = platform::com::BstrFromAnsi("sink:" + text);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  ULONG refs = 1;
  std::vector<std::string> events;
};

class LocalServer : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // Set before any program is started, because a process receives its environment at its start.
    setenv("KR_TEST_IDLE_MS", "200", 1);
    RegisterKrTestInterfaces();
    // The server writes its own registry entries and exits; without them no test could activate a
    // class by ProgID.
    ASSERT_EQ(RunProgram(std::string(KR_COM_TEST_SERVER) + " /RegServer"), 0);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // Waits until the server process has ended (it ends by itself once idle).
  static void ExpectServerEnds(LONG pid) {
    // Call this only after every proxy has been released, or the server is not idle and the wait
    // runs into its limit of 60 seconds.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return;  // already gone
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0)
        << "server " << pid << " still runs";
    CloseHandle(process);
  }
};

TEST_F(LocalServer, RegServerAndUnregServer) {
  std::string text;
  ASSERT_EQ(platform::ExportRegText(
                "HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C31-7D4A-4C2E-9A10-5E4421B76C11}", &text),
            0);
  EXPECT_EQ(text,
            "REGEDIT4\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C31-7D4A-4C2E-9A10-5E4421B76C11}]\n"
            "@=\"KrTest Singleton\"\n"
            "\"AppID\"=\"{3F1B6C40-7D4A-4C2E-9A10-5E4421B76C20}\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C31-7D4A-4C2E-9A10-5E4421B76C11}\\LocalServer32]\n"
            "@=\"" KR_COM_TEST_SERVER
            "\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C31-7D4A-4C2E-9A10-5E4421B76C11}\\ProgID]\n"
            "@=\"KrTest.Singleton\"\n\n");
  ASSERT_EQ(platform::ExportRegText("HKEY_CLASSES_ROOT\\AppID\\KrTestServer.EXE", &text), 0);
  ASSERT_EQ(platform::ExportRegText(
                "HKEY_CLASSES_ROOT\\TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}", &text),
            0);
  // The type library is registered under the path of the server program itself.
  EXPECT_NE(text.find("@=\"" KR_COM_TEST_SERVER "\""), std::string::npos) << text;

  // A dash and small letters here, a slash and capitals in SetUp: the server takes both spellings.
  ASSERT_EQ(RunProgram(std::string(KR_COM_TEST_SERVER) + " -unregserver"), 0);
  EXPECT_NE(platform::ExportRegText(
                "HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C31-7D4A-4C2E-9A10-5E4421B76C11}", &text),
            0);
  EXPECT_NE(platform::ExportRegText("HKEY_CLASSES_ROOT\\KrTest.Object", &text), 0);
  EXPECT_NE(platform::ExportRegText(
                "HKEY_CLASSES_ROOT\\TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}", &text),
            0);
  ASSERT_EQ(platform::ExportRegText("HKEY_CLASSES_ROOT\\AppID", &text), 0);
  EXPECT_EQ(text, "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\AppID]\n\n") << "the AppID key itself stays";
  ASSERT_EQ(platform::ExportRegText("HKEY_CLASSES_ROOT\\CLSID", &text), 0)
      << "the CLSID key itself stays";
}

TEST_F(LocalServer, SingletonSharedByTwoProcessesPerCallObjectsSeparate) {
  // Declared outside the block because the id is needed after the proxies are gone.
  LONG pid = 0;
  {
    CComPtr<IKrTest> shared;
    ASSERT_EQ(shared.CoCreateInstance("KrTest.Singleton", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    LONG n = 0;
    // Each call raises the object's count by one, so the number shows who shares an object: 1
    // here, 2 for the client program, then 3 here again.
    ASSERT_EQ(shared->Counter(&n), S_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(shared->GetPid(&pid), S_OK);
    EXPECT_NE(pid, static_cast<LONG>(getpid()));

    const std::string file = sandbox_.Path("client.txt");
    // The client program writes the server's process id and the count it received to the file.
    ASSERT_EQ(RunProgram(std::string(KR_COM_TEST_CLIENT) + " KrTest.Singleton " + file), 0);
    EXPECT_EQ(platform::testing::ReadFile(file), std::to_string(pid) + " 2")
        << "the other process shares the object";
    ASSERT_EQ(shared->Counter(&n), S_OK);
    EXPECT_EQ(n, 3);

    CComPtr<IKrTest> own;
    ASSERT_EQ(own.CoCreateInstance("KrTest.Object", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    ASSERT_EQ(own->Counter(&n), S_OK);
    // A new object starts at 1 although it lives in the same server process.
    EXPECT_EQ(n, 1);
    ASSERT_EQ(RunProgram(std::string(KR_COM_TEST_CLIENT) + " KrTest.Object " + file), 0);
    EXPECT_EQ(platform::testing::ReadFile(file), std::to_string(pid) + " 1")
        << "a per-call object of its own";
    ASSERT_EQ(own->Counter(&n), S_OK);
    // Still 2, as the client program raised the count of a different object.
    EXPECT_EQ(n, 2);
  }
  // Everything released: the server ends after its idle time.
  ExpectServerEnds(pid);
}

TEST_F(LocalServer, CallsCarryValuesObjectsAndResults) {
  LONG pid = 0;
  {
    CComPtr<IKrTest> obj;
    ASSERT_EQ(obj.CoCreateInstance("KrTest.Object", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    obj->GetPid(&pid);
    LONG sum = static_cast<LONG>(0xdeadbeef);
    EXPECT_EQ(obj->Add(-2, 44, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // The literal is in two pieces because the "e" would otherwise be read as a further hex digit
    // of \xdf. The bytes above 0x7f test the conversion to wide text and back.
    CComBSTR text(
        "Gr\xfc\xdf"
        "e \x80");
    CComBSTR echo;
    ASSERT_EQ(obj->Echo(text, &echo), S_OK);
    EXPECT_EQ(echo.ToAnsi(),
              "echo:Gr\xfc\xdf"
              "e \x80");
    // The server replaces the string it was given; the new one comes back with "!" added.
    ASSERT_EQ(obj->Swap(&text), S_OK);
    EXPECT_EQ(text.ToAnsi(),
              "Gr\xfc\xdf"
              "e \x80!")
        << "an [in,out] text comes back";
    LONG flag = -7;
    EXPECT_EQ(obj->Flag(VARIANT_TRUE, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(obj->Fail(2), 2) << "success codes travel unchanged";
    // A negative HRESULT returned by the method arrives as it is, just like the positive 2 above.
    EXPECT_EQ(obj->Fail(static_cast<LONG>(0x80004005u)), E_FAIL);

    // Late-bound: names and a property.
    std::u16string name = u"NAME";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 20);
    CComVariant value("set"), got;
    // A property put has to name its value argument DISPID_PROPERTYPUT, which is why the counts
    // below are one argument and one named.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS dp{&value, &put, 1, 1};
    ASSERT_EQ(obj->Invoke(20, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr),
              S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(obj->Invoke(20, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(AnsiFromBstr(got.bstrVal), "set");

    // Objects handed out become proxies; their release reaches the server.
    LONG live = 0;
    ASSERT_EQ(obj->LiveObjects(&live), S_OK);
    // Only obj itself lives in the server so far.
    EXPECT_EQ(live, 1);
    {
      CComPtr<IDispatch> child;
      ASSERT_EQ(obj->Child(&child), S_OK);
      ASSERT_NE(child, nullptr);
      // Asks the proxy for the typed interface. This adds a reference to the same child, so the
      // live count below is 2 and not 3.
      CComQIPtr<IKrTest> typed(child.p);
      ASSERT_NE(typed, nullptr);
      LONG n = 0;
      EXPECT_EQ(typed->Counter(&n), S_OK);
      EXPECT_EQ(n, 1);
      ASSERT_EQ(obj->LiveObjects(&live), S_OK);
      EXPECT_EQ(live, 2);
    }
    ASSERT_EQ(obj->LiveObjects(&live), S_OK);
    EXPECT_EQ(live, 1) << "the child's release travelled back";
    void* none_itf = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(obj->QueryInterface(IID_IClassFactory, &none_itf), E_NOINTERFACE);
  }
  ExpectServerEnds(pid);
}

TEST_F(LocalServer, EventsAndCallBacksReachTheClient) {
  // Declared outside the block, since the server may still hold references to it after obj is
  // released.
  EventSink sink;
  LONG pid = 0;
  {
    CComPtr<IKrTest> obj;
    ASSERT_EQ(obj.CoCreateInstance("KrTest.Singleton", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    obj->GetPid(&pid);
    // The server calls the client while the client waits for its answer.
    CComBSTR answer;
    ASSERT_EQ(obj->CallBack(&sink, CComBSTR("ping"), &answer), S_OK);
    EXPECT_EQ(answer.ToAnsi(), "sink:ping");

    CComQIPtr<IConnectionPointContainer> cpc(obj.p);
    ASSERT_NE(cpc, nullptr);
    CComPtr<IConnectionPoint> cp;
    // IKrTest is the interface the object implements, not one it sends events to, so it has no
    // connection point.
    EXPECT_EQ(cpc->FindConnectionPoint(IID_IKrTest, &cp), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(cpc->FindConnectionPoint(DIID__IKrTestEvents, &cp), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    ASSERT_EQ(obj->Fire(CComBSTR("first")), S_OK);
    // Checked directly after Fire, so the event must have been delivered before Fire returned.
    ASSERT_EQ(sink.events, std::vector<std::string>{"first"});
    ASSERT_EQ(cp->Unadvise(cookie), S_OK);
    // A cookie is good for one Unadvise; the second finds no connection.
    EXPECT_EQ(cp->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(obj->Fire(CComBSTR("second")), S_OK);
    EXPECT_EQ(sink.events.size(), 1u) << "no events after Unadvise";
  }
  ExpectServerEnds(pid);
  // The server's last release of the sink comes to this thread as a call like any other, and
  // may still be on its way when the process has ended: it is served here as it arrives.
  HANDLE calls = platform::com::IncomingCallEvent();
  // Up to 600 waits of 100 ms give the release about a minute, and the loop ends as soon as the
  // count is back to 1.
  for (int turn = 0; turn < 600 && sink.refs != 1u; ++turn) {
    DWORD index = 0;
    CoWaitForMultipleHandles(0, 100, 1, &calls, &index);
    platform::com::ServeIncomingCalls();
  }
  EXPECT_EQ(sink.refs, 1u) << "the server released every reference to the sink";
}

TEST_F(LocalServer, CallsAreServedInsideTheServersMessageLoops) {
  LONG pid = 0;
  {
    CComPtr<IKrTest> obj;
    ASSERT_EQ(obj.CoCreateInstance("KrTest.Singleton", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    obj->GetPid(&pid);
    // A second client thread stops the server's nested loop while this thread waits in Modal.
    std::thread other([] {
      // COM is initialised per thread, and this thread gets a proxy of its own instead of
      // borrowing obj.
      ASSERT_EQ(CoInitialize(nullptr), S_OK);
      {
        // The inner block releases the proxy before CoUninitialize ends COM on this thread.
        CComPtr<IKrTest> same;
        ASSERT_EQ(same.CoCreateInstance("KrTest.Singleton", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
        // Calls are served one at a time: until Modal has begun, StopModal finds no loop.
        HRESULT hr = S_FALSE;
        while (hr == S_FALSE) hr = same->StopModal();
        EXPECT_EQ(hr, S_OK);
      }
      CoUninitialize();
    });
    // Does not return until the other thread's StopModal has been served inside the server's loop,
    // so that thread has to be running already.
    EXPECT_EQ(obj->Modal(), S_OK);
    other.join();
  }
  ExpectServerEnds(pid);
}

TEST_F(LocalServer, KilledServerGivesDisconnected) {
  CComPtr<IKrTest> obj;
  ASSERT_EQ(obj.CoCreateInstance("KrTest.Object", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
  LONG pid = 0;
  ASSERT_EQ(obj->GetPid(&pid), S_OK);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(pid));
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(TerminateProcess(process, 9));
  // Waits for the real end of the process, so that the next call meets a dead server and not a
  // dying one.
  ASSERT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  CloseHandle(process);
  LONG sum = static_cast<LONG>(0xdeadbeef);
  EXPECT_EQ(obj->Add(1, 2, &sum), RPC_E_DISCONNECTED);
  // The failed call leaves the result variable untouched.
  EXPECT_EQ(sum, static_cast<LONG>(0xdeadbeef));
  obj.Release();  // releasing a dead proxy is quiet
  // A new activation starts a new server.
  CComPtr<IKrTest> again;
  ASSERT_EQ(again.CoCreateInstance("KrTest.Object", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
  LONG pid2 = 0;
  ASSERT_EQ(again->GetPid(&pid2), S_OK);
  EXPECT_NE(pid2, pid);
  // Released by hand, as this proxy is not in a block and would keep the new server from becoming
  // idle.
  again.Release();
  ExpectServerEnds(pid2);
}

}  // namespace
