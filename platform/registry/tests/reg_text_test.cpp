/*
 * Tests the REGEDIT4 text form of the registry: importing, exporting and checking it, and
 * splitting key paths into root and sub-key. One fixture text goes through an import and an export
 * and must come back byte for byte. Faulty text must name the line at fault and change nothing,
 * even if the lines before it are good.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/tests/test_util.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace registry_test;
using platform::testing::SandboxTest;

// Every kind of value, escapes, a default value, an empty key, a long binary value that wraps,
// and keys in enumeration order.
const char kFixture[] =
    "REGEDIT4\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
    "\"InstallRoot\"=\"/opt/korvanta\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
    "@=\"default\"\n"
    "\"Name\"=\"text with \\\"quotes\\\" and \\\\ backslash \xae\"\n"
    "\"Num\"=dword:0000000a\n"
    "\"Bin\"=hex:01,02\n"
    "\"InstallDate\"=hex:00,80,3e,d5,de,b1,9d,01\n"
    "\"Empty\"=\"\"\n"
    "\"Expand\"=hex(2):25,54,45,4d,50,25,00\n"
    "\"Multi\"=hex(7):61,00,62,00,00\n"
    "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"NoZero\"=hex(1):61,62\n"
    "\"Lines\"=hex(1):61,0d,0a,62,00\n"
    "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n"
    "  15,16,17,18,19,1a,1b,1c,1d,1e,1f\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\acc1]\n"
    "\"AuthId\"=\"secret\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Empty]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Positions]\n"
    "\"CommandBar\"=hex:01,00,00,00,02,00,00,00,03,00,00,00,04,00,00,00\n"
    "\n";

TEST_F(SandboxTest, ImportThenExportGivesTheSameText) {
  std::string error;
  ASSERT_EQ(platform::ImportRegText(kFixture, &error), ERROR_SUCCESS) << error;
  std::string text;
  // An empty path exports both hives, the machine's first. The fixture is already written in the
  // exporter's own order and line breaks, otherwise the comparison could not be exact.
  ASSERT_EQ(platform::ExportRegText("", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, kFixture);

  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0");
  DWORD type = 0;
  // The digits of a dword are hexadecimal: 0000000a is 10.
  EXPECT_EQ(Get(key, "Num", &type), Dword(10));
  EXPECT_EQ(type, REG_DWORD);
  // Each escape in the text becomes one character, and the byte 0xae passes through unchanged;
  // with the final zero that makes 37 bytes.
  EXPECT_EQ(Get(key, "Name"), Bytes("text with \"quotes\" and \\ backslash \xae\0", 37));
  EXPECT_EQ(Get(key, "", &type), Bytes("default\0", 8));
  EXPECT_EQ(Get(key, "Quad", &type).size(), 8u);
  EXPECT_EQ(type, REG_QWORD);
  EXPECT_EQ(Get(key, "Long").size(), 32u);
  RegCloseKey(key);

  // The short root name is accepted, but the export writes the full one. The parent keys are not
  // listed.
  ASSERT_EQ(
      platform::ExportRegText("HKCU\\Software\\Korvanta\\OutlookAddin\\2.0\\Positions", &text),
      ERROR_SUCCESS);
  EXPECT_EQ(text,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Positions]\n"
            "\"CommandBar\"=hex:01,00,00,00,02,00,00,00,03,00,00,00,04,00,00,00\n\n");
  // A missing key and an unknown root give different errors.
  EXPECT_EQ(platform::ExportRegText("HKCU\\Software\\Missing", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::ExportRegText("HKEY_NOWHERE\\X", &text), ERROR_INVALID_PARAMETER);
}

TEST_F(SandboxTest, ImportDeletesKeysAndValues) {
  ASSERT_EQ(platform::ImportRegText("[HKCU\\Software\\A\\B]\n\"Keep\"=\"k\"\n\"Drop\"=\"d\"\n"
                                    "[HKCU\\Software\\C]\n"),
            ERROR_SUCCESS);
  // This text has Windows line ends and no REGEDIT4 header, and both are accepted. Deleting a key
  // that isn't there is no error either.
  ASSERT_EQ(platform::ImportRegText("; comments are skipped\r\n"
                                    "[-HKCU\\Software\\C]\r\n"
                                    "[HKCU\\Software\\A\\B]\r\n\"Drop\"=-\r\n"
                                    "[-HKCU\\Software\\NotThere]\r\n"),
            ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\C"));
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\A\\B");
  // Dropping one value leaves its neighbour in the same key alone.
  EXPECT_EQ(ValueNames(key), std::vector<std::string>{"Keep"});
  RegCloseKey(key);
}

TEST_F(SandboxTest, MalformedTextImportsNothing) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"[HKCU\\Software\\Good]\n\"V\"=dword:123456789\n", "line 2"},
      {"[HKCU\\Software\\Good]\n\"V\"=hex:1,02\n", "line 2"},
      {"[HKCU\\Software\\Good]\n\"V\"=\"open\n", "line 2"},
      {"[HKCU\\Software\\Good]\nV=\"x\"\n", "line 2"},
      {"[HKCU\\Software\\Good]\n\"V\"=str:x\n", "line 2"},
      {"[HKCU\\Software\\Good]\n[HKEY_NOWHERE\\X]\n", "line 2"},
      {"[HKCU\\Software\\Good]\n[HKCU\\\\X]\n", "line 2"},
      {"[HKCU\\Software\\Good\n", "line 1"},
      {"\"V\"=\"before any key\"\n", "line 1"},
      {"[-HKCU]\n", "line 1"},
      {"[HKCU\\Software\\Good]\n\"V\"=hex(zz):00\n", "line 2"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(platform::ImportRegText(c.text, &error), ERROR_INVALID_DATA) << c.text;
    // Looks only for the line number, so the rest of the message may be reworded freely.
    EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Good")) << c.text;
  }
}

TEST_F(SandboxTest, CheckingTextWritesNothing) {
  // Any text will do here; it shows that a successful check doesn't clear or overwrite the
  // message.
  std::string error = "untouched";
  EXPECT_EQ(platform::CheckRegText(kFixture, &error), ERROR_SUCCESS) << error;
  EXPECT_EQ(error, "untouched");
  // The fixture has keys in both hives, so both are searched for traces of it.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Korvanta"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Korvanta"));
  EXPECT_EQ(platform::CheckRegText("[HKCU\\Software\\Good]\n\"V\"=hex:1,02\n", &error),
            ERROR_INVALID_DATA);
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Good"));
  EXPECT_EQ(platform::CheckRegText(""), ERROR_SUCCESS) << "nothing to import is no error";
}

// Needs no sandbox fixture, as only names are taken apart and no key is opened.
TEST(RegistryKeyPaths, RootNamesAndShortForms) {
  // Root names match in any letter case, a backslash at the end is dropped, and a root alone gives
  // an empty sub-key.
  struct Case {
    const char* path;
    HKEY root;
    const char* sub;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\X", HKEY_CURRENT_USER, "Software\\X"},
      {"hkcu\\Software\\X\\", HKEY_CURRENT_USER, "Software\\X"},
      {"HKLM", HKEY_LOCAL_MACHINE, ""},
      {"HKEY_CLASSES_ROOT\\CLSID", HKEY_CLASSES_ROOT, "CLSID"},
  };
  for (const Case& c : cases) {
    HKEY root = nullptr;
    std::string sub;
    ASSERT_TRUE(platform::SplitKeyPath(c.path, &root, &sub)) << c.path;
    EXPECT_EQ(root, c.root) << c.path;
    EXPECT_EQ(sub, c.sub) << c.path;
  }
  HKEY root = nullptr;
  std::string sub;
  // A root outside the known names is refused, and so is a path that starts with no root at all.
  EXPECT_FALSE(platform::SplitKeyPath("HKEY_USERS\\X", &root, &sub));
  EXPECT_FALSE(platform::SplitKeyPath("Software\\X", &root, &sub));
  // The way back gives the long name, not the short form.
  EXPECT_EQ(platform::RootKeyName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
}

}  // namespace
