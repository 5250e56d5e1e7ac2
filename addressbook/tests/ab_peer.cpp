// A second process for the address-book tests:
//   kr_ab_peer post <window name> <message> <lparam>
// finds the top-level window by class and name and posts the message, then posts 0x464 after it
// so the receiver's trace shows when the first one has been handled. Exit code 0 when both were
// posted, 1 when the window was not found.
//   kr_ab_peer send <title> <message> <wparam> <lparam>
// finds the top-level window by its title alone, sends the message and prints the answer. Exit
// code 0 when it was sent, 1 when the window was not found.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "send") == 0) {
    HWND window = FindWindowA(nullptr, argv[2]);
    if (window == nullptr) return 1;
    const UINT message = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
    const WPARAM wparam = static_cast<WPARAM>(std::strtoull(argv[4], nullptr, 0));
    const LPARAM lparam = static_cast<LPARAM>(std::strtoull(argv[5], nullptr, 0));
    std::printf("%ld\n", static_cast<long>(SendMessageA(window, message, wparam, lparam)));
    return 0;
  }
  if (argc != 5 || std::strcmp(argv[1], "post") != 0) {
    std::fprintf(stderr,
                 "usage: kr_ab_peer post <window name> <message> <lparam>\n"
                 "       kr_ab_peer send <title> <message> <wparam> <lparam>\n");
    return 2;
  }
  HWND window = FindWindowA(argv[2], argv[2]);
  if (window == nullptr) return 1;
  const UINT message = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
  const LPARAM lparam = static_cast<LPARAM>(std::strtoull(argv[4], nullptr, 0));
  if (!PostMessageA(window, message, 0, lparam)) return 3;
  if (!PostMessageA(window, 0x464, 0, 0)) return 3;
  return 0;
}
