/*
 * Feeds small resource scripts to the krrc parser and compiler and checks either the exact error
 * text or the binary they produce. The failure cases go through one helper that turns a thrown
 * ScriptError into a string, so an empty string stands for success. The last test goes the whole
 * way round: script text is parsed, compiled to a blob, and read back with the run time's own
 * decoders, which ties the tool's output format to what the program reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources/resource_blob.h"
#include "platform/resources/templates.h"
#include "platform/testing/sandbox.h"
#include "tools/krrc/script.h"

namespace {

using namespace platform::resources;

// Passed to each parse as the places to look for pictures. KR_PICTURES_DIR has to be defined
// outside this source, and the Logo.bmp used below must be found under one of these folders.
const std::vector<std::string> kPictureDirs = {std::string(KR_PICTURES_DIR) + "/Icons",
                                               std::string(KR_PICTURES_DIR) + "/Bitmaps",
                                               std::string(KR_PICTURES_DIR) + "/resources"};

// Parsing and compiling share one try block, so a case need not say which stage reports its error.
// Only ScriptError is turned into text; another exception type escapes and fails the test.
std::string ErrorOf(const std::string& text) {
  try {
    krrc::Script script = krrc::ParseScriptText(text, "t.krc", kPictureDirs);
    krrc::CompileScript(script);
  } catch (const krrc::ScriptError& error) {
    return error.what();
  }
  return "";
}

TEST(Krrc, EachErrorNamesItsFileAndLine) {
  struct Case {
    const char* what;
    // A std::string and not a char pointer, because one case holds a real NUL byte and a pointer
    // would end the script there.
    std::string script;
    const char* message;  // starts with "t.krc:<line>: "
  } cases[] = {
      {"unknown class",
       "1 DIALOGEX 0, 0, 100, 50\nBEGIN\n  CONTROL \"\", 5, \"Fancy\", 0, 1, 1, 9, 9\nEND\n",
       "t.krc:3: unknown control class \"Fancy\""},
      {"duplicate control id",
       "1 DIALOGEX 0, 0, 100, 50\nBEGIN\n  CONTROL \"a\", 5, \"Static\", 0, 1, 1, 9, 9\n"
       "  CONTROL \"b\", 5, \"Edit\", 0, 1, 11, 9, 9\nEND\n",
       "t.krc:4: duplicate control id 5"},
      {"duplicate string id", "STRINGTABLE\nBEGIN\n 7 \"a\"\n 7 \"b\"\nEND\n",
       "t.krc:4: duplicate string id 7"},
      {"duplicate resource",
       "1 TOOLBAR 16, 15\nBEGIN\nBUTTON 3\nEND\n1 TOOLBAR 16, 15\nBEGIN\nEND\n",
       "t.krc:5: duplicate resource #1"},
      {"missing picture", "\n5 ICON \"NoSuchPicture.ico\"\n",
       "t.krc:2: picture \"NoSuchPicture.ico\" not found"},
      {"outside its dialog",
       "1 DIALOGEX 0, 0, 100, 50\nBEGIN\n  CONTROL \"\", 5, \"Static\", 0, 90, 1, 20, 9\nEND\n",
       "t.krc:3: control 5 lies outside its dialog"},
      {"not windows-1252", "STRINGTABLE\nBEGIN\n 1 \"\xE2\x82\xAC ok\"\n 2 \"\xE2\x88\x9E\"\nEND\n",
       "t.krc:4: text is not in windows-1252"},
      {"broken UTF-8", "STRINGTABLE\nBEGIN\n 1 \"\xC3\"\nEND\n",
       "t.krc:3: text is not valid UTF-8"},
      {"unknown name", "STRINGTABLE\nBEGIN\n IDS_NOPE \"a\"\nEND\n",
       "t.krc:3: unknown name 'IDS_NOPE'"},
      {"missing end", "STRINGTABLE\nBEGIN\n 1 \"a\"\n", "t.krc:3: missing END"},
      {"include missing", "#include \"nothere.h\"\n",
       "t.krc:1: cannot find included file \"nothere.h\""},
      {"NUL escape in a control text",
       "1 DIALOGEX 0, 0, 100, 50\nBEGIN\n  CONTROL \"a\\0b\", 5, \"Static\", 0, 1, 1, 9, 9\nEND\n",
       "t.krc:3: a text may not hold a NUL character"},
      {"NUL byte in a menu text",
       "\n1 MENU\nBEGIN\n  MENUITEM \"a" + std::string(1, '\0') + "b\", 100\nEND\n",
       "t.krc:4: a text may not hold a NUL character"},
      {"string too long", "STRINGTABLE\nBEGIN\n 1 \"" + std::string(70000, 'x') + "\"\nEND\n",
       "t.krc:3: string too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.script), c.message) << c.what;
}

// Two exceptions to the error table above: the id -1 may occur twice in a dialog, and a ComboBox
// may reach below it. Here the combo ends at 30 + 120 = 150 in a dialog 50 high.
TEST(Krrc, IdMinusOneMayRepeatAndCombosMayDropBelow) {
  EXPECT_EQ(ErrorOf("1 DIALOGEX 0, 0, 100, 50\nBEGIN\n"
                    "  CONTROL \"a\", -1, \"Static\", 0, 1, 1, 9, 9\n"
                    "  CONTROL \"b\", -1, \"Static\", 0, 1, 11, 9, 9\n"
                    "  CONTROL \"\", 3, \"ComboBox\", CBS_DROPDOWNLIST, 1, 30, 60, 120\nEND\n"),
            "");
}

TEST(Krrc, DeclaredClassesAndIncludedDefinitionsAreKnown) {
  platform::testing::ScopedSandbox sandbox;
  // The header has an include guard, a block comment and a define built from another one, so all
  // three must pass the preprocessor. IDC_Y works out as 10 + 1 = 11.
  platform::testing::WriteFile(sandbox.Path("ids.h"),
                               "#pragma once\n#ifndef IDS_H\n#define IDS_H\n#define IDD_X 10\n"
                               "#define IDC_Y (IDD_X + 1)\n/* a block\n comment */\n#endif\n");
  // "Fancy" is the class the error table expects to be refused; the CONTROLCLASS line is what
  // makes it acceptable here.
  platform::testing::WriteFile(sandbox.Path("s.krc"),
                               "#include \"ids.h\"\nCONTROLCLASS \"Fancy\"\n"
                               "IDD_X DIALOGEX 0, 0, 100, 50\nBEGIN\n"
                               "  CONTROL \"x\", IDC_Y, \"Fancy\", 0, 1, 1, 9, 9\nEND\n");
  krrc::Script script = krrc::ParseScriptFile(sandbox.Path("s.krc"), kPictureDirs);
  ASSERT_EQ(script.dialogs.size(), 1u);
  EXPECT_EQ(script.dialogs[0].name.id, 10);
  EXPECT_EQ(script.dialogs[0].controls[0].id, 11u);
  // The script itself and ids.h.
  EXPECT_EQ(script.files_read.size(), 2u);
}

// A script compiled and read back through the run time's decoders gives what it says.
TEST(Krrc, AScriptRoundTripsThroughTheDecoders) {
  // The literal is broken before the "e" of the second string because a hex escape takes in every
  // hex digit that follows, and "e" is one. The menu and the accelerators both use id 8, which
  // works because a resource is found by type and id together.
  const std::string text =
      "STRINGTABLE\nBEGIN\n  17 \"seventeen \"\"quoted\"\"\\n\"\n  31 \"Gr\xC3\xBC\xC3\x9F"
      "e\"\nEND\n"
      "7 DIALOGEX 10, 20, 200, 100, 99\nSTYLE DS_SETFONT | WS_CHILD\nEXSTYLE WS_EX_STATICEDGE\n"
      "CAPTION \"Cap\"\nFONT 9, \"Tahoma\"\nMENU 8\nCLASS \"MyDialogClass\"\nBEGIN\n"
      "  CONTROL \"&Go\", 42, \"button\", BS_PUSHBUTTON | WS_TABSTOP, 1, 2, 30, 14, 0, 5\n"
      "  CONTROL \"List\", 43, \"SysListView32\", LVS_REPORT, 1, 20, 100, 50\nEND\n"
      "8 MENU\nBEGIN\n  POPUP \"A\"\n  BEGIN\n    POPUP \"B\"\n    BEGIN\n      MENUITEM \"C\", 3\n"
      "    END\n  END\nEND\n"
      "8 ACCELERATORS\nBEGIN\n  \"a\", 4, ASCII, ALT\n  VK_DELETE, 5, VIRTKEY, SHIFT, "
      "NOINVERT\nEND\n"
      "BITMAP 9 \"Logo.bmp\"\n";
  krrc::Script script = krrc::ParseScriptText(text, "r.krc", kPictureDirs);
  const auto blob_bytes = krrc::CompileScript(script);
  auto blob = ResourceBlob::Parse(blob_bytes.data(), blob_bytes.size());
  ASSERT_TRUE(blob);
  // Google Test's ASSERT macros need a function returning void, so this lambda can only use
  // EXPECT; the type and id in the message tell which lookup failed.
  auto find = [&](WORD type, WORD id) {
    const BlobEntry* entry = blob->Find(ResourceKey{type, ""}, ResourceKey{id, ""});
    EXPECT_NE(entry, nullptr) << type << "/" << id;
    return entry;
  };
  // String resources are stored in blocks of 16, and block number is id / 16 + 1. Ids 17 and 31
  // both fall in block 2, at positions 1 and 15.
  const BlobEntry* strings = find(6, 2);
  auto texts = DecodeStringBlock(blob->data() + strings->offset, strings->size);
  ASSERT_TRUE(texts);
  EXPECT_EQ((*texts)[1], "seventeen \"quoted\"\n");
  EXPECT_EQ((*texts)[15],
            "Gr\xFC\xDF"
            "e");

  const BlobEntry* dialog_entry = find(5, 7);
  auto dialog = DecodeDialog(blob->data() + dialog_entry->offset, dialog_entry->size);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->x, 10);
  EXPECT_EQ(dialog->cy, 100);
  EXPECT_EQ(dialog->help_id, 99u);
  // WS_CHILD (0x40000000) together with DS_SETFONT (0x40), just as the script's STYLE line names
  // them.
  EXPECT_EQ(dialog->style, 0x40000040u);
  EXPECT_EQ(dialog->ex_style, 0x20000u);
  EXPECT_EQ(dialog->title, "Cap");
  EXPECT_EQ(dialog->typeface, "Tahoma");
  EXPECT_EQ(dialog->menu.id, 8);
  EXPECT_EQ(dialog->window_class.name, "MyDialogClass");
  ASSERT_EQ(dialog->items.size(), 2u);
  // The script writes "button" in lower case and the compiler stores the predefined class atom,
  // while SysListView32 has no atom and keeps its name.
  EXPECT_EQ(dialog->items[0].window_class.id, kAtomButton);
  EXPECT_EQ(dialog->items[0].help_id, 5u);
  EXPECT_EQ(dialog->items[0].title.name, "&Go");
  EXPECT_EQ(dialog->items[1].window_class.name, "SysListView32");
  // The script gives only LVS_REPORT, which is 1. The other bits, 0x50000000, are WS_CHILD and
  // WS_VISIBLE, which the compiler adds to a control.
  EXPECT_EQ(dialog->items[1].style, 0x50000001u);

  const BlobEntry* menu_entry = find(4, 8);
  auto menu = DecodeMenu(blob->data() + menu_entry->offset, menu_entry->size);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 1u);
  EXPECT_EQ((*menu)[0].children[0].children[0].id, 3);

  const BlobEntry* accel_entry = find(9, 8);
  auto accel = DecodeAccelerators(blob->data() + accel_entry->offset, accel_entry->size);
  ASSERT_TRUE(accel);
  ASSERT_EQ(accel->size(), 2u);
  EXPECT_EQ((*accel)[0].key, 'a');
  // ASCII adds no flag of its own; only VIRTKEY does, as the second entry shows.
  EXPECT_EQ((*accel)[0].flags, kAccelAlt);
  EXPECT_EQ((*accel)[1].flags, kAccelVirtKey | kAccelShift | kAccelNoInvert);

  const BlobEntry* bitmap = find(2, 9);
  // 40 is the low byte of the info header's own size field. A bitmap file with its file header
  // still on would begin with the letter B, which is 66.
  EXPECT_EQ(blob->data()[bitmap->offset], 40);  // the info header, without the file header
}

}  // namespace
