// Test helper: a composer's history as it lives between opening and closing. Loads the file,
// adds n entries "<prefix><i>" and the extra texts given, and saves at the end.
//   history_writer <file> <prefix> <n> [text ...]
#include <cstdlib>
#include <string>

#include "common/shared/controls/CAutoCompleteEdit.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  CAutoCompleteHistory history(argv[1]);
  const int n = std::atoi(argv[3]);
  for (int i = 0; i < n; ++i) history.Add((std::string(argv[2]) + std::to_string(i)).c_str());
  for (int i = 4; i < argc; ++i) history.Add(argv[i]);
  return 0;
}
