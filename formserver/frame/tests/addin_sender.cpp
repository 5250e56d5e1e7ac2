// A second process that commands the form server's utility window as if it were the add-in:
//   fs_addin_sender WPARAM COMMAND
// sends WM_COPYDATA with the command and no payload, wParam as given (decimal), and prints
// "pid <its process id> result <the answer>".
#include <cstdio>
#include <cstdlib>

#include "platform/sync/thread_ids.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HWND target =
      FindWindowA("Korvanta FormServer Utility window version 1.0", "FormServer Utility window");
  if (target == nullptr) {
    std::printf("no form server\n");
    return 1;
  }
  COPYDATASTRUCT copy{};
  copy.dwData = std::strtoul(argv[2], nullptr, 10);
  const WPARAM from = static_cast<WPARAM>(std::strtoull(argv[1], nullptr, 10));
  const LRESULT result = SendMessageA(target, WM_COPYDATA, from, reinterpret_cast<LPARAM>(&copy));
  std::printf("pid %lu result %ld\n", static_cast<unsigned long>(GetCurrentProcessId()),
              static_cast<long>(result));
  return 0;
}
