/*
 * Checks how product settings are looked up in the registry: the user hive first, then the machine
 * hive, then a default. The fixture's two helpers write texts and numbers into the sandbox's
 * hives, and the tests add values step by step to see which source wins. Two rules can make a
 * stored value count as absent: an install root that is not absolute, and a text that is too long.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/shared/Utils/ProductKey.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

class ProductKeyTest : public platform::testing::SandboxTest {
 protected:
  void SetString(HKEY root, const std::string& path, const char* name, const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(root, path.c_str(), &key), ERROR_SUCCESS);
    // The size of a REG_SZ value includes the terminating zero, hence the + 1.
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::strlen(value) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetDword(HKEY root, const std::string& path, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(root, path.c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const std::string key_ = ProductKey::kAddinKey;
};

TEST_F(ProductKeyTest, UserHiveThenMachineHiveThenDefault) {
  EXPECT_EQ(ProductKey::GetProductName("MedioraOutlook"), "MedioraOutlook");
  // The machine value is written first and stays in place, so the later change to "User" shows
  // precedence and not mere replacement.
  SetString(HKEY_LOCAL_MACHINE, key_, "ProductName", "Machine");
  EXPECT_EQ(ProductKey::GetProductName("MedioraOutlook"), "Machine");
  SetString(HKEY_CURRENT_USER, key_, "ProductName", "User");
  EXPECT_EQ(ProductKey::GetProductName("MedioraOutlook"), "User");

  EXPECT_EQ(ProductKey::GetLogLevel(), 5u);
  // LogLevel lives in the Debug subkey, not beside ProductName, and follows the same order of
  // hives; without a value the level is 5.
  SetDword(HKEY_LOCAL_MACHINE, key_ + "\\Debug", "LogLevel", 2);
  EXPECT_EQ(ProductKey::GetLogLevel(), 2u);
  SetDword(HKEY_CURRENT_USER, key_ + "\\Debug", "LogLevel", 1);
  EXPECT_EQ(ProductKey::GetLogLevel(), 1u);
}

TEST_F(ProductKeyTest, InstallRootMustBeAbsolute) {
  EXPECT_EQ(ProductKey::GetInstallRoot(), "");
  SetString(HKEY_CURRENT_USER, key_, "InstallRoot", "relative/folder");
  // A relative folder reads as if none were set. CBranding::Initialize then uses no language file
  // and no picture folders.
  EXPECT_EQ(ProductKey::GetInstallRoot(), "");
  SetString(HKEY_CURRENT_USER, key_, "InstallRoot", "/opt/korvanta");
  EXPECT_EQ(ProductKey::GetInstallRoot(), "/opt/korvanta");
}

TEST_F(ProductKeyTest, ALongTextCountsAsAbsentInThatHive) {
  SetString(HKEY_LOCAL_MACHINE, key_, "ProductName", "Machine");
  // 300 characters are neither cut nor passed on: the search moves to the machine hive. 254
  // characters, 255 bytes with the zero, still come back whole.
  SetString(HKEY_CURRENT_USER, key_, "ProductName", std::string(300, 'x').c_str());
  EXPECT_EQ(ProductKey::GetProductName("d"), "Machine");
  SetString(HKEY_CURRENT_USER, key_, "ProductName", std::string(254, 'y').c_str());
  EXPECT_EQ(ProductKey::GetProductName("d"), std::string(254, 'y'));
}

}  // namespace
