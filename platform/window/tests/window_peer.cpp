// A second process for the broker tests.
//   window_peer serve <class> <title>   publishes a window, prints "ready <hwnd>", runs a loop
//   window_peer serve-child <class> <title> <id>
//                                        the same with a WS_CHILD window of the desktop
//   window_peer message <name>...        prints the registered number of each name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sync/thread_ids.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// WM_COPYDATA: answers 1000 + cbData when the broker names the test process as the sender (the
// test passes its pid in dwData), after sending "pong" back to the window in wParam.
LRESULT CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      platform::MessageSender sender;
      if (!platform::GetMessageSender(&sender) || !sender.other_process ||
          sender.process_id != cds->dwData)
        return -1;
      DWORD claimed_pid = 0;
      GetWindowThreadProcessId(reinterpret_cast<HWND>(wparam), &claimed_pid);
      if (claimed_pid != sender.process_id) return -2;
      if (std::string(static_cast<const char*>(cds->lpData), cds->cbData) != "hello") return -3;
      char pong[] = "pong";
      COPYDATASTRUCT back{GetCurrentProcessId(), 4, pong};
      if (SendMessageA(reinterpret_cast<HWND>(wparam), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                       reinterpret_cast<LPARAM>(&back)) != 1)
        return -4;
      return 1000 + static_cast<LRESULT>(cds->cbData);
    }
    case WM_USER + 2:
      return static_cast<LRESULT>(wparam + lparam);
    case WM_USER + 3: {
      // Posted: tell the window in wParam who the broker says posted this.
      platform::MessageSender sender;
      const bool known = platform::GetMessageSender(&sender) && sender.other_process;
      PostMessageA(reinterpret_cast<HWND>(wparam), WM_USER + 4, known ? sender.process_id : 0, 0);
      return 0;
    }
    case WM_USER + 5:
      // Whether this window is still enabled, and the top-level window titled "Foreign Popup"
      // as this process finds it.
      return wparam == 0 ? IsWindowEnabled(hwnd)
                         : static_cast<LRESULT>(reinterpret_cast<std::uintptr_t>(
                               FindWindowA(nullptr, "Foreign Popup")));
    case WM_DESTROY:
      PostQuitMessage(3);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

int Serve(const char* class_name, const char* title, DWORD style, HWND parent, LONG_PTR id) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CALLBACK_Proc;
  wc.lpszClassName = class_name;
  if (!RegisterClassA(&wc)) return 10;
  HWND hwnd = CreateWindowExA(0, class_name, title, style, 0, 0, 100, 100, parent,
                              reinterpret_cast<HMENU>(id), nullptr, nullptr);
  if (!hwnd) return 11;
  wc.lpszClassName = "Peer Message Only";
  wc.lpfnWndProc = DefWindowProcA;
  RegisterClassA(&wc);
  if (!CreateWindowExA(0, "Peer Message Only", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                       nullptr))
    return 12;
  std::printf("ready %lu\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)));
  std::fflush(stdout);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return static_cast<int>(msg.wParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "serve") == 0)
    return Serve(argv[2], argv[3], WS_OVERLAPPEDWINDOW, nullptr, 0);
  if (argc == 5 && std::strcmp(argv[1], "serve-child") == 0)
    return Serve(argv[2], argv[3], WS_CHILD, GetDesktopWindow(), std::atol(argv[4]));
  if (argc >= 3 && std::strcmp(argv[1], "message") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("%u\n", RegisterWindowMessageA(argv[i]));
    return 0;
  }
  std::fprintf(stderr,
               "usage: window_peer serve <class> <title> | serve-child <class> <title> <id> | "
               "message <name>...\n");
  return 2;
}
