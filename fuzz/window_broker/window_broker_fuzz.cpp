// Feeds arbitrary bytes as requests to this process's window-broker listener, as any process of
// the same user can write them: posts, sends and notifications to a published top-level window
// of this process (requests naming window 0 are given that window's handle), WM_COPYDATA
// with its payload. The listener must answer what it can, refuse the rest, deliver only the
// messages that may cross processes, and close the connection when the peer goes; the window's
// thread pumps its messages meanwhile, so sent messages get their replies.
//
// A payload may be up to 64 MiB; inputs of a few kilobytes reach every check of a request, and a
// payload length beyond what follows ends the connection the same way at any size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/common/exchange.h"
#include "platform/base/paths.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

HWND g_window = nullptr;
std::string g_listener;
unsigned g_checksum = 0;  // read, so the payload is read

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // Every byte of the payload is there to read.
    unsigned sum = 0;
    for (DWORD i = 0; i < copy->cbData; ++i)
      sum += static_cast<const unsigned char*>(copy->lpData)[i];
    g_checksum += sum;
    return 1;
  }
  // A WM_CLOSE from outside must not end the window the next inputs talk to (nor a system
  // command's close, which comes as WM_CLOSE).
  if (message == WM_CLOSE || message == WM_DESTROY) return 0;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = "KrFuzzBrokerWindow";
  if (!RegisterClassA(&wc)) __builtin_trap();
  g_window = CreateWindowExA(0, wc.lpszClassName, "fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, nullptr, nullptr);
  if (!g_window) __builtin_trap();
  g_listener = platform::RunDir() + "/window-" + std::to_string(getpid()) + ".sock";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string out(reinterpret_cast<const char*>(data), size);
  // Each request names window 0 for this process's window: the handle field (after the magic and
  // the operation) of every request, found by walking the payload lengths.
  constexpr std::size_t kRequest = 48, kHandleAt = 8, kLengthAt = 40;
  for (std::size_t at = 0; out.size() - at >= kRequest;) {
    std::uint32_t handle = 0, length = 0;
    std::memcpy(&handle, out.data() + at + kHandleAt, 4);
    std::memcpy(&length, out.data() + at + kLengthAt, 4);
    if (handle == 0) {
      handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_window));
      std::memcpy(out.data() + at + kHandleAt, &handle, 4);
    }
    if (length > out.size() - at - kRequest) break;
    at += kRequest + length;
  }
  // The window's thread pumps its messages meanwhile, so sent messages get their replies; the
  // listener hands them to this thread's queue, so it is looked at again soon.
  kr_fuzz::ExchangeUntilClosed(g_listener, out, 5, Pump);
  Pump();
  return 0;
}
