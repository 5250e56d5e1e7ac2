// Test support for the settings: values of any type in a hive of the sandbox's registry, written
// and read back raw, and the product key they live under.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/types.h"
#include "platform/registry/registry.h"

namespace settingstest {

inline constexpr const char* kProductKey = "Software\\Korvanta\\OutlookAddin\\2.0";

namespace detail {
inline HKEY Create(HKEY hive, const std::string& key) {
  HKEY handle = nullptr;
  LSTATUS status = RegCreateKeyExA(hive, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  EXPECT_EQ(status, ERROR_SUCCESS) << "creating " << key;
  return handle;
}
}  // namespace detail

inline void SetText(HKEY hive, const std::string& key, const char* name, const std::string& value) {
  HKEY handle = detail::Create(hive, key);
  EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

inline void SetNumber(HKEY hive, const std::string& key, const char* name, DWORD value) {
  HKEY handle = detail::Create(hive, key);
  EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value)),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

inline void SetBinary(HKEY hive, const std::string& key, const char* name,
                      const std::string& bytes) {
  HKEY handle = detail::Create(hive, key);
  EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

// The stored value as the registry has it (type, bytes); false when missing.
inline bool GetRaw(HKEY hive, const std::string& key, const char* name, DWORD* type,
                   std::string* bytes) {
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

}  // namespace settingstest
