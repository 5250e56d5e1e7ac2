#include "fuzz/common/fuzz_root.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kr_fuzz {
namespace {

struct Root {
  Root() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kr-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("fuzz: cannot make a scratch root");
      std::abort();
    }
    path = pattern;
    setenv("KR_ROOT", path.c_str(), 1);
  }
  ~Root() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

Root& TheRoot() {
  static Root root;
  return root;
}

// Made before main, so code under test that reads KR_ROOT early finds it.
const bool g_made = (TheRoot(), true);

}  // namespace

const std::string& ScratchRoot() {
  return TheRoot().path;
}

}  // namespace kr_fuzz
