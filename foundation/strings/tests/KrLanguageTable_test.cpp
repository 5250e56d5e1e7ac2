/*
 * Exercises the language table through files written under the sandbox path: how lines become keys
 * and texts, how placeholders and newline tokens expand, what a failed load leaves behind and what
 * reaches the log. The tests load such a file into a KrLanguageTable and compare lookups with the
 * default they pass in, so a "?" result shows that a key is absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/strings/KrLanguageTable.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

class KrLanguageTableTest : public platform::testing::SandboxTest {
 protected:
  std::string Write(const char* name, const std::string& content) {
    std::string path = sandbox_.Path(name);
    platform::testing::WriteFile(path, content);
    return path;
  }
};

TEST_F(KrLanguageTableTest, FileFormat) {
  std::string path = Write("zu.lang",
                           "# comment\r\n\r\n[Labels]\r\nKey=a=b\r\nSpace =x\r\n=empty key\r\n"
                           "Lines=Line1<newline>Line2\r\nKey=second\r\nSend=Send &SMS\r\n"
                           "Amp=A&&B\r\nAmp2=A&&&x\r\nEnd=ends&\r\nLast=no line end");
  KrLanguageTable table;
  table.Load(path);
  EXPECT_TRUE(table.IsLoaded());
  // Key=a=b splits at the first '=', and the later Key=second loses to it. Keys are not trimmed,
  // so "Space " is found and "Space" is not. A line without '=' is stored with an empty text,
  // which is why [Labels] gives "" and not "?".
  const std::pair<const char*, const char*> cases[] = {
      {"Key", "a=b"},   {"Space ", "x"},         {"", "empty key"},  {"Lines", "Line1\r\nLine2"},
      {"[Labels]", ""}, {"Last", "no line end"}, {"# comment", "?"}, {"Space", "?"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(table.Lookup(key, "?"), text) << key;
  // In A&&&x the first two '&' form a literal ampersand and the third marks x; A&&B therefore has
  // no mnemonic. A missing key gives the first character of the default, here 'd'.
  const std::pair<const char*, char> mnemonics[] = {
      {"Send", 'S'}, {"Amp", 0}, {"Amp2", 'x'}, {"End", 0}, {"Missing", 'd'}};
  for (const auto& [key, mnemonic] : mnemonics) {
    EXPECT_EQ(table.GetMnemonic(key, "default"), mnemonic) << key;
  }
  // A second file adds only new keys.
  table.Load(Write("more.lang", "Key=third\r\nNew=new\r\n"));
  EXPECT_EQ(table.Lookup("Key", ""), "a=b");
  EXPECT_EQ(table.Lookup("New", ""), "new");
  // The name follows the latest load although the first file's entries stay.
  EXPECT_EQ(table.GetFileName(), sandbox_.Path("more.lang"));
}

TEST_F(KrLanguageTableTest, PlaceholdersAndDefaults) {
  KrLanguageTable table;
  table.Load(Write("l.txt", "About=<appname> <version>\r\n"));
  KrPlaceholderList list("version", "4.2.0");
  // The text uses the two names in the opposite order, so replacement goes by name and not by
  // position.
  list.Add("appname", "Brevix");
  EXPECT_EQ(table.LookupFormat("About", list, ""), "Brevix 4.2.0");
  EXPECT_EQ(
      table.LookupFormat("Missing", KrPlaceholderList("version", "4.2.0"), "Version: <version>"),
      "Version: 4.2.0");
  EXPECT_EQ(table.Lookup("Missing", "a<newline>b"), "a\r\nb");
}

TEST_F(KrLanguageTableTest, MissingFileGivesDefaultsAndIsRetried) {
  KrLanguageTable table;
  // The failed Load still leaves the path known: once the file exists, the last Lookup reads it
  // without another Load.
  EXPECT_THROW(table.Load(sandbox_.Path("none.lang")), QFileException);
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_EQ(table.Lookup("Key", "dflt"), "dflt");
  platform::testing::WriteFile(sandbox_.Path("none.lang"), "Key=found\r\n");
  EXPECT_EQ(table.Lookup("Key", "dflt"), "found");
}

TEST_F(KrLanguageTableTest, MissingEntriesAreLoggedWhenSwitchedOn) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0\\Debug", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExA(key, "LogLangFile", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  RegCloseKey(key);
  std::string path = Write("zu.lang", "Known=yes\r\n");
  KrLanguageTable table;
  table.Load(path);
  EXPECT_EQ(table.Lookup("Known", "d"), "yes");
  EXPECT_EQ(table.Lookup("Gone", "Ver <version><newline>"), "Ver <version>\r\n");
  table.GetMnemonic("AlsoGone", "x");  // mnemonics are not logged
  // The log keeps the default as passed, with <newline> unexpanded, while the caller gets it
  // expanded.
  EXPECT_EQ(platform::testing::ReadFile(path + ".log"),
            "Missing entry: Gone, default: Ver <version><newline>\r\n");
  // The line is cut at 1024 characters; the caller still gets the whole default.
  const std::string long_default(2000, 'd');
  EXPECT_EQ(table.Lookup("Long", long_default), long_default);
  const std::string log = platform::testing::ReadFile(path + ".log");
  const std::string head = "Missing entry: Long, default: ";
  ASSERT_NE(log.find(head), std::string::npos);
  // The head takes 30 characters, so 994 of the 2000 d's remain; the line end comes on top of the
  // 1024.
  EXPECT_EQ(log.substr(log.find(head)), head + std::string(1024 - head.size(), 'd') + "\r\n");
  KrLanguageTable quiet;
  // The registry value is still 1 here, so the setter has to win over it.
  quiet.SetLogMissing(0);
  quiet.Load(path);
  quiet.Lookup("Gone2", "d");
  EXPECT_EQ(platform::testing::ReadFile(path + ".log").find("Gone2"), std::string::npos);
}

}  // namespace
