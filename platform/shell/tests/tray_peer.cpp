// A second process for the tray tests.
//   tray_peer <id>   makes a top-level window, adds tray icon <id> with a callback message and a
//                    balloon, prints "ready <hwnd>", then prints "clicked <wParam> <lParam>" for
//                    the first callback that arrives and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shell/notify_icon.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr UINT kCallback = WM_USER + 77;

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kCallback) {
    std::printf("clicked %lu %ld\n", static_cast<unsigned long>(wparam), static_cast<long>(lparam));
    std::fflush(stdout);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "KrTrayPeer";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "KrTrayPeer", "Tray Peer", 0, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd;
  data.uID = static_cast<UINT>(std::atoi(argv[1]));
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_INFO;
  data.uCallbackMessage = kCallback;
  std::strcpy(data.szTip, "peer");
  std::strcpy(data.szInfoTitle, "Update available");
  std::strcpy(data.szInfo, "Click here for download page.");
  data.uTimeout = 29000;
  data.dwInfoFlags = NIIF_INFO;
  if (!Shell_NotifyIconA(NIM_ADD, &data)) return 3;
  std::printf("ready %lu\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)));
  std::fflush(stdout);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}
