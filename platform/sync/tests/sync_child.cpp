// A child program for the process tests.
//   sync_child exit N          ends with code N
//   sync_child wait            waits until killed
//   sync_child report FILE ... writes its current folder and every argument after FILE, one a line
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "wait") == 0) {
    for (;;) pause();
  }
  if (argc >= 3 && std::strcmp(argv[1], "report") == 0) {
    std::string cwd(4096, '\0');
    if (!getcwd(cwd.data(), cwd.size())) return 3;
    std::ofstream out(argv[2]);
    out << cwd.c_str() << "\n";
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return out ? 0 : 4;
  }
  return 2;
}
