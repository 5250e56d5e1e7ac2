/*
 * Fills a test's install folder with the shipped data files, replacing copies already there,
 * builds CR LF text for tests that write their own, and reads whole files back for checking.
 */
#include "countrycodes/tests/CountryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/sandbox.h"

namespace countrytest {

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void CopyDataFiles(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string source = std::string(KR_DATA_SOURCE_DIR) + "/";
  for (const char* name : {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang"}) {
    std::filesystem::copy_file(source + name, folder + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace countrytest
