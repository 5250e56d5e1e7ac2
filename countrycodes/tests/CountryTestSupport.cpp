#include "countrycodes/tests/CountryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/sandbox.h"

namespace countrytest {

namespace {
HKEY Create(HKEY hive, const std::string& key) {
  HKEY handle = nullptr;
  LSTATUS status = RegCreateKeyExA(hive, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  EXPECT_EQ(status, ERROR_SUCCESS) << "creating " << key;
  return handle;
}
}  // namespace

void SetText(HKEY hive, const std::string& key, const char* name, const std::string& value) {
  HKEY handle = Create(hive, key);
  EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

void SetNumber(HKEY hive, const std::string& key, const char* name, DWORD value) {
  HKEY handle = Create(hive, key);
  EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value)),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

void SetBinary(HKEY hive, const std::string& key, const char* name, const std::string& bytes) {
  HKEY handle = Create(hive, key);
  EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

bool GetRaw(HKEY hive, const std::string& key, const char* name, DWORD* type, std::string* bytes) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(hive, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool ok = RegQueryValueExA(handle, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    bytes->assign(size, '\0');
    ok = RegQueryValueExA(handle, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()),
                          &size) == ERROR_SUCCESS;
  }
  RegCloseKey(handle);
  return ok;
}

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
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace countrytest
