/*
 * Runs registration scripts against a sandboxed registry and compares the exported text of the
 * resulting keys. A CRegObject is first given its replacements, then StringRegister writes a
 * script's keys or StringUnregister takes them out again by the same script. Keys are seeded
 * through ImportRegText to stand for leftovers or other programs. A separate table at the end
 * checks how a command line is matched against a list of tokens.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/atl_module.h"
#include "platform/framework/atl_registrar.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

class Registrar : public platform::testing::SandboxTest {
 protected:
  // A key that cannot be exported yields text with the error code, so a failed comparison shows
  // the reason instead of an empty string.
  std::string Export(const char* key) {
    std::string text;
    const LONG rc = platform::ExportRegText(key, &text);
    return rc == 0 ? text : "missing (" + std::to_string(rc) + ")";
  }
};

// Brings together the forms the parser must know: quoted and bare names, %NAME% replacements,
// string and number values, keys with and without a default value. NoRemove guards shared keys
// such as CLSID on unregistering, and ForceRemove clears a key before it is written. Inside
// quotes, '' stands for one quote and %% for one percent sign.
const char kScript[] = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'KrServer'
    'KrServer.EXE'
    {
      val AppID = s '%APPID%'
    }
  }
  KrServer.KrOptions = s 'KrOptions Class'
  {
    CLSID = s '{E08F1AC5-C833-4A42-BD54-25AED83F99F0}'
    CurVer = s 'KrServer.KrOptions.1'
  }
  NoRemove CLSID
  {
    ForceRemove {E08F1AC5-C833-4A42-BD54-25AED83F99F0} = s 'KrOptions Class'
    {
      ProgID = s 'KrServer.KrOptions.1'
      ForceRemove 'Programmable'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
      val Count = d 0x10
      val Quote = s 'it''s 100%%'
    }
  }
}
)";

// The leftover is imported under HKEY_LOCAL_MACHINE\Software\Classes and read back under
// HKEY_CLASSES_ROOT, which shows the same keys.
TEST_F(Registrar, RegisterWritesTheScript) {
  // Something left by an earlier registration is replaced whole.
  ASSERT_EQ(platform::ImportRegText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\"
                                    "{E08F1AC5-C833-4A42-BD54-25AED83F99F0}\\Stale]\n@=\"old\"\n"),
            0);
  CRegObject reg;
  reg.AddReplacement("APPID", "{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}");
  // The script writes %MODULE%, so this also shows that replacement names are matched regardless
  // of case.
  reg.AddReplacement("Module", "/opt/kr/KrServer");
  ASSERT_EQ(reg.StringRegister(kScript), S_OK) << reg.last_error();
  // The exact text proves that Stale is gone. It also shows the conversions: 0x10 becomes
  // dword:00000010 and 'it''s 100%%' becomes it's 100%. Subkeys are listed by name, so
  // LocalServer32 precedes ProgID although the script has them the other way round.
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\CLSID\\{E08F1AC5-C833-4A42-BD54-25AED83F99F0}"),
            "REGEDIT4\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{E08F1AC5-C833-4A42-BD54-25AED83F99F0}]\n"
            "@=\"KrOptions Class\"\n"
            "\"AppID\"=\"{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}\"\n"
            "\"Count\"=dword:00000010\n"
            "\"Quote\"=\"it's 100%\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{E08F1AC5-C833-4A42-BD54-25AED83F99F0}\\LocalServer32]\n"
            "@=\"/opt/kr/KrServer\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{E08F1AC5-C833-4A42-BD54-25AED83F99F0}\\ProgID]\n"
            "@=\"KrServer.KrOptions.1\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{E08F1AC5-C833-4A42-BD54-25AED83F99F0}\\Programmable]\n\n");
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\AppID"),
            "REGEDIT4\n\n"
            "[HKEY_CLASSES_ROOT\\AppID\\KrServer.EXE]\n"
            "\"AppID\"=\"{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}\"\n\n"
            "[HKEY_CLASSES_ROOT\\AppID\\{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}]\n"
            "@=\"KrServer\"\n\n");
}

TEST_F(Registrar, UnregisterKeepsNoRemoveAndForeignKeys) {
  CRegObject reg;
  reg.AddReplacement("APPID", "{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}");
  reg.AddReplacement("MODULE", "/opt/kr/KrServer");
  ASSERT_EQ(reg.StringRegister(kScript), S_OK);
  // Another program's ProgID subkey under our ProgID, and another class.
  ASSERT_EQ(platform::ImportRegText(
                "REGEDIT4\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Classes\\KrServer.KrOptions\\Shell]\n@=\"x\"\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{00000000-0000-0000-0000-"
                "000000000001}]\n@=\"Other\"\n"),
            0);
  ASSERT_EQ(reg.StringUnregister(kScript), S_OK) << reg.last_error();
  // Our class is gone with its subkeys, while the other class and CLSID itself remain.
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\CLSID"),
            "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}]\n@="
            "\"Other\"\n\n");
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\AppID"), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\AppID]\n\n")
      << "NoRemove AppID stays, its script keys go";
  // The script's own subkeys CLSID and CurVer are removed, but Shell keeps its parent alive, and
  // the parent keeps its default value too.
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\KrServer.KrOptions"),
            "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\KrServer.KrOptions]\n@=\"KrOptions Class\"\n\n"
            "[HKEY_CLASSES_ROOT\\KrServer.KrOptions\\Shell]\n@=\"x\"\n\n")
      << "a key holding keys the script does not name stays";
  // Unregistering twice finds nothing to do.
  EXPECT_EQ(reg.StringUnregister(kScript), S_OK);
}

TEST_F(Registrar, DeleteAndBinaryValues) {
  ASSERT_EQ(
      platform::ImportRegText("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kr\\Old\\Deep]\n@=\"x\"\n"),
      0);
  CRegObject reg;
  ASSERT_EQ(
      reg.StringRegister(
          "HKCU { NoRemove Software { NoRemove Kr { Delete Old  New { val Bin = b 0A0b } } } }"),
      S_OK)
      << reg.last_error();
  // Delete takes Old with its subkey Deep, and New is created by the same script. The digits 0A0b
  // are read in pairs, in either case, as the bytes 0a and 0b.
  EXPECT_EQ(Export("HKEY_CURRENT_USER\\Software\\Kr"),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kr\\New]\n\"Bin\"=hex:0a,0b\n\n");
}

TEST_F(Registrar, BadScriptsFailAndWriteNothing) {
  const char* bad[] = {
      "HKXX { A }",                    // unknown root
      "HKCU { A = s 'x' ",             // no closing brace
      "HKCU { A = q 'x' }",            // unknown type
      "HKCU { A = s '%MISSING%' }",    // no such replacement
      "HKCU { A = s 'unterminated }",  // open quote
      "HKCU { val = s 'x' }",          // value without '=' order
      "HKCU { 'a\\b' = s 'x' }",       // a backslash in a name
  };
  for (const char* script : bad) {
    // A new object for each script, so that no state of one failure can influence the next.
    CRegObject reg;
    EXPECT_TRUE(FAILED(reg.StringRegister(script))) << script;
  }
  HKEY key = nullptr;
  // A script such as the one without a closing brace names A before its error. If keys were
  // written while parsing, A would exist by now.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
      << "a script that does not parse changes nothing";
  CRegObject reg;
  // The digits before the z are not accepted as 12; the whole word has to be a number.
  EXPECT_EQ(reg.StringRegister("HKCU { B { val N = d 12z } }"),
            HRESULT_FROM_WIN32(ERROR_INVALID_DATA))
      << "a value that is no number fails";
}

// The result is the index in the token list, or -1 for no match, so RegServer gives 1 and
// UnregServer gives 0. Case does not matter. The slashes in /opt/kr/KrServer start no match of
// their own, and the search goes on to the later /RegServer; a lone dash matches nothing.
TEST(CommandLine, TokensAfterDashOrSlashCompareWhole) {
  const struct {
    const char* line;
    int expected;
  } cases[] = {
      {"/opt/kr/KrServer /RegServer", 1},
      {"KrServer -regserver", 1},
      {"KrServer -UnregServer", 0},
      {"KrServer -Embedding", 2},
      {"KrServer /Automation", 3},
      {"KrServer /RegServer /s", -1},  // the whole rest of the line is compared
      {"KrServer", -1},
      {"KrServer -", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::framework::MatchCommandToken(
                  c.line, {"UnregServer", "RegServer", "Embedding", "Automation"}),
              c.expected)
        << c.line;
}

}  // namespace
