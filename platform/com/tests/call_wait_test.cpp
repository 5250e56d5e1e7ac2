// A call to a local server waits for its reply delivering what is sent to the calling thread's
// windows (by the server, by another thread of the caller), while posted messages wait for the
// thread's own loop. The server is a real process (wait_server.cpp).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/com/tests/wait_server.h"
#include "platform/registry/registry.h"
#include "platform/sync/events.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/waits.h"
#include "platform/testing/sandbox.h"
#include "platform/window/tests/recorder.h"

namespace {

using platform::testing::M;
using platform::testing::MakeWindow;
using platform::testing::Recorder;

constexpr UINT kSent = WM_APP + 1;
constexpr UINT kPosted = WM_APP + 2;
constexpr UINT kNested = WM_APP + 3;
constexpr UINT kRelay = WM_APP + 4;

LONG HandleArg(HWND hwnd) {
  return static_cast<LONG>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// Calls method `id` with VT_I4 arguments given first to last; the VT_I4 answer goes to *answer.
HRESULT CallInts(IDispatch* object, DISPID id, std::vector<LONG> args, LONG* answer = nullptr) {
  std::vector<VARIANT> v(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    VARIANT& arg = v[args.size() - 1 - i];  // last first
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = args[i];
  }
  DISPPARAMS params{v.data(), nullptr, static_cast<UINT>(v.size()), 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr =
      object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  if (answer != nullptr) *answer = result.vt == VT_I4 ? result.lVal : -1;
  VariantClear(&result);
  return hr;
}

class CallWait : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::ImportRegText(std::string("REGEDIT4\n"
                                                  "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\"
                                                  "{5D2E7A41-19C3-4B6F-8E27-3A61C40B9251}"
                                                  "\\LocalServer32]\n@=\"") +
                                      KR_COM_WAIT_SERVER +
                                      "\"\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\"
                                      "{5D2E7A42-19C3-4B6F-8E27-3A61C40B9252}"
                                      "\\LocalServer32]\n@=\"" +
                                      KR_COM_WAIT_SERVER + " mta\"\n"),
              0);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    static const bool watching = [] {
      Recorder::Get().Watch(kSent);
      Recorder::Get().Watch(kPosted);
      return true;
    }();
    (void)watching;
    Recorder::Get().Take();
    Recorder::Get().On(kSent, [](HWND, UINT, WPARAM, LPARAM) { return LRESULT{77}; });
    window_ = MakeWindow("Caller");
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    CoUninitialize();
  }
  IDispatch* Create(REFCLSID clsid) {
    IDispatch* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
  }

  HWND window_ = nullptr;
};

TEST_F(CallWait, ServerSendsToCallerWhileCallWaitsAndPostedMessageWaitsForTheLoop) {
  IDispatch* server = Create(CLSID_KrWaitSta);
  ASSERT_NE(server, nullptr);
  LONG answer = 0;
  ASSERT_EQ(
      CallInts(server, kWaitPostAndSend,
               {HandleArg(window_), static_cast<LONG>(kPosted), static_cast<LONG>(kSent)}, &answer),
      S_OK);
  EXPECT_EQ(answer, 77) << "the window procedure answered the server's send during the call";
  EXPECT_EQ(Recorder::Get().Take(), std::vector<std::string>{M("Caller", kSent)})
      << "the posted message was not delivered inside the call";

  // The server posted before it sent; the message is the thread's own loop's to read.
  MSG msg{};
  ASSERT_GT(GetMessageA(&msg, window_, kPosted, kPosted), 0);
  EXPECT_EQ(msg.wParam, 7u);
  DispatchMessageA(&msg);
  EXPECT_EQ(Recorder::Get().Take(), std::vector<std::string>{M("Caller", kPosted)});
  server->Release();
}

TEST_F(CallWait, MessageSentByAnotherThreadOfTheCallerIsDeliveredDuringTheCall) {
  // A second thread owns a window the server sends to; that window's procedure sends on to the
  // caller's window, which only the waiting call can deliver.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND relay = nullptr;
  DWORD relay_thread = 0;
  std::thread owner([&] {
    Recorder::Get().On(kRelay, [this](HWND, UINT, WPARAM, LPARAM) {
      return SendMessageA(window_, kSent, 0, 0) + 1;
    });
    relay = MakeWindow("Relay");
    relay_thread = GetCurrentThreadId();
    SetEvent(ready);
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(relay);
  });
  ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
  ASSERT_NE(relay, nullptr);

  IDispatch* server = Create(CLSID_KrWaitSta);
  ASSERT_NE(server, nullptr);
  LONG answer = 0;
  EXPECT_EQ(CallInts(server, kWaitSendTo, {HandleArg(relay), static_cast<LONG>(kRelay)}, &answer),
            S_OK);
  EXPECT_EQ(answer, 78);
  EXPECT_EQ(Recorder::Get().Take(), std::vector<std::string>{M("Caller", kSent)});
  server->Release();

  PostThreadMessageA(relay_thread, WM_QUIT, 0, 0);
  owner.join();
  CloseHandle(ready);
}

TEST_F(CallWait, CallFromADeliveredMessageOverTheSameConnectionGetsItsOwnReply) {
  // The server takes calls on threads of its own, so it answers the nested call while the outer
  // one still waits for the caller's window; each call must get its own reply.
  IDispatch* server = Create(CLSID_KrWaitMta);
  ASSERT_NE(server, nullptr);
  HRESULT nested_hr = E_FAIL;
  Recorder::Get().On(kNested, [&](HWND, UINT, WPARAM, LPARAM) {
    LONG value = 0;
    nested_hr = CallInts(server, kWaitValue, {}, &value);
    return LRESULT{1000 + value};
  });
  LONG answer = 0;
  EXPECT_EQ(
      CallInts(server, kWaitSendTo, {HandleArg(window_), static_cast<LONG>(kNested)}, &answer),
      S_OK);
  EXPECT_EQ(nested_hr, S_OK);
  EXPECT_EQ(answer, 1042);
  LONG value = 0;
  EXPECT_EQ(CallInts(server, kWaitValue, {}, &value), S_OK) << "the connection still works";
  EXPECT_EQ(value, 42);
  server->Release();
}

TEST_F(CallWait, ServerEndingDuringTheCallEndsTheWaitDisconnected) {
  IDispatch* server = Create(CLSID_KrWaitSta);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(CallInts(server, kWaitExit, {}), RPC_E_DISCONNECTED);
  EXPECT_EQ(CallInts(server, kWaitValue, {}), RPC_E_DISCONNECTED);
  server->Release();
}

}  // namespace
