// Washkit: clears what an installation of the product left behind (see EnvironmentCleaner).
//   Washkit [/prod:NAME ...]   NAME: the add-in's extension value; everything after "/prod:" counts
// Exit code 0 when everything was removed or written, 1 when something could not be.
#include <cstdio>

#include "setup/washkit/EnvironmentCleaner.h"

int main(int argc, char** argv) {
  EnvironmentCleaner cleaner;
  cleaner.SetProduct(EnvironmentCleaner::ProductFromArguments(argc, argv));
  washkit::CleanResult result = cleaner.Clean();
  result.Add(cleaner.DeleteOutlookCacheFiles());
  if (!result.Ok())
    std::fprintf(stderr, "Washkit: %d keys, values or files could not be removed or written\n",
                 result.failures);
  return result.Ok() ? 0 : 1;
}
