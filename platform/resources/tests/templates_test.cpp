/*
 * Runs the template decoders over resources linked into the test program and over one dialog built
 * by hand, and compares the fields with what the resource scripts are expected to hold. The second
 * half is about damage: resources and directories are cut at every possible length, or have a byte
 * changed, and must then give no result. Bytes fetches a compiled resource for most of these
 * tests, so they also depend on the lookup in resources.cpp.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/resources/resources.h"
#include "platform/resources/templates.h"
#include "platform/resources/tests/test_resources.h"

namespace {

using namespace platform::resources;

// Copies a resource of the running program into a vector. A missing one records a failure and
// gives an empty vector, so the caller's own check on the decoded result stops the test.
std::vector<std::uint8_t> Bytes(LPCSTR type, int id) {
  DWORD size = 0;
  const void* data = FindResourceBytes(nullptr, type, MAKEINTRESOURCEA(id), &size);
  EXPECT_NE(data, nullptr) << id;
  if (data == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

TEST(DecodeDialog, KeepsStylesClassesAndTexts) {
  const auto bytes = Bytes(RT_DIALOG, IDD_SAMPLE);
  auto dialog = DecodeDialog(bytes.data(), bytes.size());
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->extended);
  EXPECT_EQ(dialog->style, 0x80C800C0u);  // DS_SETFONT|DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU
  EXPECT_EQ(dialog->ex_style, 0x00010000u);
  EXPECT_EQ(dialog->cx, 180);
  EXPECT_EQ(dialog->cy, 60);
  EXPECT_EQ(dialog->point_size, 8);
  EXPECT_EQ(dialog->weight, 400);
  EXPECT_EQ(dialog->typeface, "MS Shell Dlg");
  ASSERT_EQ(dialog->items.size(), 4u);
  // A class is either a number or a name: rows with an atom expect an empty name, and the row with
  // a name expects atom 0.
  struct Row {
    DWORD id;
    WORD atom;
    const char* class_name;
    DWORD style;
    const char* text;
  } rows[] = {{0xFFFFFFFFu, kAtomStatic, "", 0x50000000u, "Name:"},
              {IDC_NAME_EDIT, kAtomEdit, "", 0x50810080u, ""},
              {0xFFFFFFFFu, 0, "SampleOwnControl", 0x40000000u, "Own"},
              {IDC_OK_BUTTON, kAtomButton, "", 0x50010001u, "OK"}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& item = dialog->items[i];
    // The ids of 0xFFFFFFFF only survive if the extended form's id is read as 32 bits.
    EXPECT_EQ(item.id, rows[i].id) << i;
    EXPECT_EQ(item.window_class.id, rows[i].atom) << i;
    EXPECT_EQ(item.window_class.name, rows[i].class_name) << i;
    EXPECT_EQ(item.style, rows[i].style) << i;
    EXPECT_EQ(item.title.name, rows[i].text) << i;
  }
  // The extended form stores ex_style ahead of style, so reading them in the wrong order would
  // fail here and in the style column above.
  EXPECT_EQ(dialog->items[1].ex_style, 0x200u);
}

TEST(DecodeMenu, KeepsTheTree) {
  const auto bytes = Bytes(RT_MENU, IDR_MAIN);
  auto menu = DecodeMenu(bytes.data(), bytes.size());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_EQ((*menu)[0].text, "&File");
  ASSERT_EQ((*menu)[0].children.size(), 3u);
  // The tab and the shortcut after it stay part of the text; the decoder does not split them.
  EXPECT_EQ((*menu)[0].children[0].text, "&Open...\tCtrl+O");
  EXPECT_EQ((*menu)[0].children[0].id, ID_FILE_OPEN);
  EXPECT_EQ((*menu)[0].children[1].id, 0);  // separator
  // This is the last item of its popup, so exact equality also shows that kMenuEnd was taken out
  // of the flags.
  EXPECT_EQ((*menu)[0].children[2].flags, kMenuGrayed);
  // The last top-level item loses its end mark too, while kMenuHelp in the high byte is kept.
  EXPECT_EQ((*menu)[1].flags, kMenuPopup | kMenuHelp);
  EXPECT_EQ((*menu)[1].children[0].flags, kMenuChecked);
}

TEST(DecodeAccelerators, KeepsKeysAndFlags) {
  const auto bytes = Bytes(RT_ACCELERATOR, IDR_MAIN);
  auto table = DecodeAccelerators(bytes.data(), bytes.size());
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 3u);
  EXPECT_EQ((*table)[0].key, 'O');
  EXPECT_EQ((*table)[0].flags, kAccelVirtKey | kAccelControl);
  EXPECT_EQ((*table)[1].key, 0x70);
  // 'X' is 88, and 88 - 64 = 24.
  EXPECT_EQ((*table)[2].key, 24);  // "^X" is the control character
  EXPECT_EQ((*table)[2].command, ID_FILE_EXIT);
}

TEST(DecodeToolbarAndIcons, KeepTheirFields) {
  const auto bar_bytes = Bytes(RT_TOOLBAR, IDR_MAIN);
  auto bar = DecodeToolbar(bar_bytes.data(), bar_bytes.size());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->width, 16);
  EXPECT_EQ(bar->height, 15);
  // The 0 between the commands is a separator and keeps its place in the list.
  EXPECT_EQ(bar->commands, (std::vector<WORD>{ID_FILE_OPEN, 0, ID_HELP_ABOUT}));

  const auto group_bytes = Bytes(RT_GROUP_ICON, IDI_SAMPLE);
  auto group = DecodeIconGroup(group_bytes.data(), group_bytes.size());
  ASSERT_TRUE(group);
  EXPECT_FALSE(group->cursor);
  ASSERT_EQ(group->entries.size(), 2u);
  for (const auto& entry : group->entries) {
    EXPECT_EQ(entry.bit_count, 32);
    // Follows the entry's id to the image itself: the size noted in the group must equal the size
    // of that RT_ICON resource.
    EXPECT_EQ(SizeofResource(nullptr, FindResourceA(nullptr, MAKEINTRESOURCEA(entry.id), RT_ICON)),
              entry.bytes);
  }
  const auto cursor_bytes = Bytes(RT_GROUP_CURSOR, IDC_SAMPLE_HAND);
  auto cursor = DecodeIconGroup(cursor_bytes.data(), cursor_bytes.size());
  ASSERT_TRUE(cursor);
  EXPECT_TRUE(cursor->cursor);
  EXPECT_EQ(cursor->entries[0].width, 32);
  // The picture is 32 high because the decoder halves the stored 64, which counts the mask as
  // well.
  EXPECT_EQ(cursor->entries[0].height, 32);
}

// Every cut of a whole resource is damage: the decoders answer nothing rather than read on.
TEST(Decoders, EveryCutResourceIsDamaged) {
  using Decoder = std::function<bool(const std::uint8_t*, size_t)>;
  // The decoders return different types, so each lambda reduces its result to whether there is
  // one, and a single loop can drive them all.
  struct Case {
    const char* what;
    LPCSTR type;
    int id;
    Decoder decode;
  } cases[] = {
      {"dialog", RT_DIALOG, IDD_SAMPLE,
       [](const std::uint8_t* d, size_t n) { return DecodeDialog(d, n).has_value(); }},
      {"menu", RT_MENU, IDR_MAIN,
       [](const std::uint8_t* d, size_t n) { return DecodeMenu(d, n).has_value(); }},
      {"accelerators", RT_ACCELERATOR, IDR_MAIN,
       [](const std::uint8_t* d, size_t n) { return DecodeAccelerators(d, n).has_value(); }},
      {"toolbar", RT_TOOLBAR, IDR_MAIN,
       [](const std::uint8_t* d, size_t n) { return DecodeToolbar(d, n).has_value(); }},
      {"icon group", RT_GROUP_ICON, IDI_SAMPLE,
       [](const std::uint8_t* d, size_t n) { return DecodeIconGroup(d, n).has_value(); }},
      {"strings", RT_STRING, IDS_NAME / 16 + 1,
       [](const std::uint8_t* d, size_t n) { return DecodeStringBlock(d, n).has_value(); }},
  };
  for (const auto& c : cases) {
    const auto bytes = Bytes(c.type, c.id);
    // The whole resource has to decode first; otherwise the cuts below would be refused for some
    // other reason and prove nothing.
    ASSERT_TRUE(c.decode(bytes.data(), bytes.size())) << c.what;
    // Stops one byte short of the full size. The test therefore needs resources without unused
    // bytes at the end, since cutting those off would still leave a complete template.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      // A copy of exactly `cut` bytes, so the sanitizer sees any read beyond it.
      std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      // The empty cut is passed as a null pointer with size 0, which the decoders must also
      // refuse.
      EXPECT_FALSE(c.decode(part.empty() ? nullptr : part.data(), cut)) << c.what << " cut " << cut;
    }
  }
}

TEST(ResourceBlob, RefusesDamagedDirectories) {
  BlobItem item{ResourceKey{6, ""}, ResourceKey{0, "NAMED"}, 0, {1, 2, 3}};
  const auto blob = BuildBlob({item});
  ASSERT_TRUE(ResourceBlob::Parse(blob.data(), blob.size()));
  // Starts at 0, so an empty table is refused as well as one that lacks only its last byte.
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    std::vector<std::uint8_t> part(blob.begin(), blob.begin() + static_cast<long>(cut));
    EXPECT_FALSE(ResourceBlob::Parse(part.data(), cut)) << cut;
  }
  struct Damage {
    size_t at;
    std::uint8_t value;
  } damages[] = {{0, 'X'},        {12, 0xFF},     {16 + 12, 0xF0},
                 {16 + 16, 0xF0}, {16 + 3, 0x80}, {16 + 0, 0}};
  for (const auto& d : damages) {
    // A fresh copy for each case keeps the damages apart, so every changed byte must be enough on
    // its own to have the table refused.
    auto copy = blob;
    copy[d.at] = d.value;
    EXPECT_FALSE(ResourceBlob::Parse(copy.data(), copy.size())) << d.at;
  }
}

}  // namespace

namespace {

// A plain (not extended) template, as a caller builds one in memory for DialogBoxIndirect.
TEST(DecodeDialog, ReadsThePlainTemplateFromMemory) {
  std::vector<std::uint8_t> t;
  // Writes the low byte first, the order in which the decoder reads; u32 does the same with its
  // two words.
  auto u16 = [&](unsigned v) {
    t.push_back(static_cast<std::uint8_t>(v));
    t.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto text = [&](const char* s) {
    // The cast to unsigned char keeps a character above 0x7F from being sign-extended into the
    // upper byte.
    for (; *s; ++s) u16(static_cast<unsigned char>(*s));
    u16(0);
  };
  u32(0x80C80040);  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT
  u32(0);
  u16(1);  // one item
  for (int v : {0, 0, 100, 40}) u16(static_cast<unsigned>(v));
  u16(0);  // no menu
  u16(0);  // the dialog class
  text("Plain");
  // The plain form goes straight from the point size to the typeface, with no weight, italic or
  // charset between them.
  u16(8);
  text("MS Shell Dlg");
  while (t.size() % 4) t.push_back(0);
  // The header ends at byte 62, so two bytes of padding put the item at 64, where the decoder's
  // Align(4) looks for it. Here the style comes before ex_style.
  u32(0x50010000);
  u32(0);
  for (int v : {5, 5, 40, 14}) u16(static_cast<unsigned>(v));
  u16(1);  // IDOK
  // 0xFFFF says that a number follows instead of a text; the title below starts with a character
  // and is read as text.
  u16(0xFFFF);
  u16(0x80);  // Button
  text("OK");
  // No extra bytes. This word must still be present, so even a template that lacks only its last
  // byte is refused below.
  u16(0);
  auto dialog = DecodeDialog(t.data(), t.size());
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->extended);
  EXPECT_EQ(dialog->title, "Plain");
  EXPECT_EQ(dialog->point_size, 8);
  EXPECT_EQ(dialog->typeface, "MS Shell Dlg");
  ASSERT_EQ(dialog->items.size(), 1u);
  EXPECT_EQ(dialog->items[0].id, 1u);
  EXPECT_EQ(dialog->items[0].window_class.id, kAtomButton);
  EXPECT_EQ(dialog->items[0].title.name, "OK");
  for (size_t cut = 0; cut < t.size(); ++cut) {
    std::vector<std::uint8_t> part(t.begin(), t.begin() + static_cast<long>(cut));
    EXPECT_FALSE(DecodeDialog(part.data(), cut)) << cut;
  }
}

}  // namespace
