// Helpers shared by the registry tests.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/child_environment.h"

namespace registry_test {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr unsigned char kMarker = 0xbd;

inline std::string Bytes(const char* data, std::size_t size) {
  return std::string(data, size);
}

// Creates (or opens) a key with full access; fails the test on error.
inline HKEY Create(HKEY root, const char* path, REGSAM sam = KEY_ALL_ACCESS) {
  HKEY key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(kSentinel));
  LONG rc =
      RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key, nullptr);
  EXPECT_EQ(rc, ERROR_SUCCESS) << "creating " << path;
  return key;
}

inline void Set(HKEY key, const char* name, DWORD type, const std::string& data) {
  LONG rc = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
  EXPECT_EQ(rc, ERROR_SUCCESS) << "setting " << (name ? name : "(default)");
}

inline void SetSz(HKEY key, const char* name, const std::string& text) {
  Set(key, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

inline std::string Dword(DWORD v) {
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

// Reads a value whole; "" and the error in *rc when it fails.
inline std::string Get(HKEY key, const char* name, DWORD* type = nullptr, LONG* rc_out = nullptr) {
  DWORD size = 0, t = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, &t, nullptr, &size);
  std::string data(size, '\0');
  if (rc == ERROR_SUCCESS)
    rc = RegQueryValueExA(key, name, nullptr, &t, reinterpret_cast<LPBYTE>(data.data()), &size);
  if (rc_out) *rc_out = rc;
  if (type) *type = t;
  if (rc != ERROR_SUCCESS) return {};
  data.resize(size);
  return data;
}

// The names of a key's sub-keys, in enumeration order.
inline std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    LONG rc = RegEnumKeyA(key, i, name, sizeof name);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS) << "index " << i;
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  return names;
}

// The names of a key's values, in enumeration order.
inline std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    LONG rc = RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS) << "index " << i;
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

inline bool KeyExists(HKEY root, const char* path) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Starts this test program again with `env_name`=`value` added to its environment (a child
// mode picks it up before main); the child's pid, or -1 (test failed) when it cannot start.
inline pid_t SpawnSelf(const char* env_name, const std::string& value) {
  std::string self = "/proc/self/exe";
  platform::testing::ChildEnvironment env({std::string(env_name) + "=" + value});
  char* argv[] = {self.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.envp());
  EXPECT_EQ(rc, 0) << "posix_spawn failed";
  return rc == 0 ? pid : -1;
}

}  // namespace registry_test
