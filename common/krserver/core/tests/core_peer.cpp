// A second process for the core window's tests: posts one message to the window of a title.
//   core_peer <title> <message> <wParam> <lParam>
// Prints "posted" or "missing".
#include <cstdio>
#include <cstdlib>

#include "platform/window/broker.h"
#include "platform/window/message.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: core_peer <title> <message> <wParam> <lParam>\n");
    return 2;
  }
  HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) {
    std::printf("missing\n");
    return 1;
  }
  const UINT message = static_cast<UINT>(std::strtoul(argv[2], nullptr, 10));
  const WPARAM wParam = static_cast<WPARAM>(std::strtoull(argv[3], nullptr, 10));
  const LPARAM lParam = static_cast<LPARAM>(std::strtoull(argv[4], nullptr, 10));
  if (!PostMessageA(window, message, wParam, lParam)) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("posted\n");
  return 0;
}
