// Another process of the same user that posts one message to a window found by class and title:
//   kr_gui_peer <class and title> <message> <wParam> [lParam]
// A message that is not a number is registered by that name first. Exits 0 when the message was
// posted, 1 when no window was found or the post failed.
#include <cstdio>
#include <cstdlib>

#include "platform/window/broker.h"
#include "platform/window/message.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <class and title> <message> <wParam> [lParam]\n", argv[0]);
    return 2;
  }
  HWND window = FindWindowA(argv[1], argv[1]);
  if (window == nullptr) return 1;
  char* end = nullptr;
  UINT message = static_cast<UINT>(std::strtoul(argv[2], &end, 0));
  if (end == argv[2] || *end != '\0') message = RegisterWindowMessageA(argv[2]);
  const WPARAM wParam = static_cast<WPARAM>(std::strtoul(argv[3], nullptr, 0));
  const LPARAM lParam = argc == 5 ? static_cast<LPARAM>(std::strtol(argv[4], nullptr, 0)) : 0;
  return PostMessageA(window, message, wParam, lParam) ? 0 : 1;
}
