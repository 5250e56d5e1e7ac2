// Washstart: before an installation, removes the registration of the earlier product edition
// when its add-in library is gone (see StaleAddinCleaner). No arguments.
// Exit code 0 nothing was changed (the library is present, or no installation folder is
// recorded), 1 the library is missing and its registration was removed, 2 it is missing and
// part of the registration could not be removed.
#include <cstdio>

#include "common/washstart/StaleAddinCleaner.h"

int main() {
  StaleAddinCleaner cleaner;
  const int result = cleaner.Run();
  if (result == StaleAddinCleaner::kRemovalFailed)
    std::fprintf(stderr, "Washstart: the stale registration could not be removed whole\n");
  return result;
}
