// A stand-in for the programs the installer stops; the tests copy it under their names.
//   setup_standin formserver close    shows the form server's utility window; closes on WM_CLOSE
//   setup_standin formserver ignore   the same window, which answers WM_CLOSE and stays
//   setup_standin formserver hung     the same window, never reading its messages
//   setup_standin formserver host     the same window, closed on WM_CLOSE in a process that stays
//                                     (a mail client that hosts the form server)
//   setup_standin engine              waits until it is asked to close or killed
// Each prints "ready" once it can be found, and "WM_CLOSE" when the window is asked to close.
#include <unistd.h>

#include <cstring>

#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

bool g_ignore_close = false;
bool g_stay = false;  // the process outlives its window

void Say(const char* line) {
  (void)!write(1, line, std::strlen(line));
}

LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      Say("WM_CLOSE\n");
      if (g_ignore_close) return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (!g_stay) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

int FormServer(const char* mode) {
  g_ignore_close = std::strcmp(mode, "ignore") == 0;
  g_stay = std::strcmp(mode, "host") == 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = "Korvanta FormServer Utility window version 1.0";
  if (!RegisterClassA(&wc)) return 10;
  if (!CreateWindowExA(0, wc.lpszClassName, "FormServer Utility window", 0, 0, 0, 10, 10, nullptr,
                       nullptr, nullptr, nullptr))
    return 11;
  Say("ready\n");
  if (std::strcmp(mode, "hung") == 0) {
    for (;;) pause();
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "formserver") == 0) return FormServer(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "engine") == 0) {
    Say("ready\n");
    for (;;) pause();
  }
  return 2;
}
