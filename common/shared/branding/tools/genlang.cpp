// Writes the language-file template that the installation ships as "zu.lang":
//   kr_genlang <output file>
// The application name and version are the product's own defaults, whatever the machine's
// settings say: the program reads them in a registry of its own, made empty for the run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/shared/branding/CBranding.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::string root = (std::filesystem::temp_directory_path() / "kr_genlang.XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("KR_ROOT", root.c_str(), 1);
  CBranding branding;
  branding.Initialize("zu.lang", "MedioraOutlook", "4.6.0");
  int result = 0;
  {
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    result = out && branding.WriteLanguageFile(out) == 1 && out.flush() ? 0 : 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (result != 0) std::fprintf(stderr, "failed to write %s\n", argv[1]);
  return result;
}
