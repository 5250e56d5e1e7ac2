/*
 * Checks that the resources the form server needs are linked in with the expected ids, texts,
 * classes and styles. Strings, pictures, menus, key tables, toolbars and controls go as tables to
 * the shared lint helpers, while dialog size, font and frame are read from templates decoded here.
 * The tests share no state and can run in any order. Ids are written as plain numbers instead of
 * the names from resource.h, so an edit to that header does not silently move the expectations
 * along with it.
 */
#include <gtest/gtest.h>

#include "formserver/resources/resource.h"
#include "platform/resources/resources.h"
#include "platform/testing/resource_lint.h"

namespace {

using namespace platform::testing;

// Numeric resource types as Win32 defines them. 14 is the icon group, the entry that programs load
// by id, not type 3, which holds the single images inside a group.
constexpr WORD kIcon = 14, kBitmap = 2, kMenu = 4, kAccelerators = 9, kToolBar = 241;

// The last two rows carry the ids of the two frames, 129 and 133, which also name an icon, a menu
// and a key table. Changing one of these numbers therefore touches several resources at once.
TEST(FormServerResources, Strings) {
  ExpectStrings(nullptr, {{100, "Brevix Outlook"},
                          {101, "0 [1]"},
                          {102, "Total SMS:"},
                          {103, "0"},
                          {104, "Characters:"},
                          {105, "0 SMS"},
                          {106, "Balance:"},
                          {8000, "The method succeeded."},
                          {8001, "The RPC run-time libraries failed."},
                          {8002, "There was an error during a call to the operating system."},
                          {8003, "An unknown error has occured."},
                          {129, "SMS"},
                          {133, "MMS"}});
}

// A resource is identified by type and id together. 133 and 268 each appear twice, once as an icon
// and once as a bitmap, and neither row makes the other redundant.
TEST(FormServerResources, Pictures) {
  ExpectResources(nullptr,
                  {{kIcon, 100},   {kIcon, 101},   {kIcon, 129},   {kIcon, 133},   {kIcon, 2001},
                   {kIcon, 2002},  {kIcon, 2003},  {kIcon, 2004},  {kIcon, 3005},  {kIcon, 265},
                   {kIcon, 3040},  {kIcon, 3041},  {kIcon, 3042},  {kIcon, 3043},  {kIcon, 3049},
                   {kIcon, 3029},  {kIcon, 3037},  {kIcon, 3019},  {kIcon, 3032},  {kIcon, 3033},
                   {kIcon, 3034},  {kIcon, 3035},  {kIcon, 3036},  {kIcon, 262},   {kIcon, 258},
                   {kIcon, 263},   {kIcon, 257},   {kIcon, 277},   {kIcon, 287},   {kIcon, 288},
                   {kIcon, 290},   {kIcon, 268},   {kIcon, 269},   {kIcon, 293},   {kBitmap, 130},
                   {kBitmap, 133}, {kBitmap, 134}, {kBitmap, 135}, {kBitmap, 136}, {kBitmap, 3021},
                   {kBitmap, 286}, {kBitmap, 267}, {kBitmap, 268}});
}

// The composer frame: its two menus and key tables, the four command toolbars and the logo bar.
TEST(FormServerResources, ComposerFrame) {
  // A toolbar resource holds the button layout and not the images. Each of the five toolbar ids
  // here therefore has a bitmap of the same id in the picture list above, and the two have to be
  // kept in step.
  ExpectResources(nullptr, {{kMenu, 129},
                            {kMenu, 133},
                            {kAccelerators, 129},
                            {kAccelerators, 133},
                            {kToolBar, 133},
                            {kToolBar, 134},
                            {kToolBar, 135},
                            {kToolBar, 136},
                            {kToolBar, 3021}});
}

// The MMS composer view's template: every control the view binds, of its class.
TEST(FormServerResources, MmsComposerTemplate) {
  // Plain push buttons and left-aligned static texts both have style 0, so for those rows it is
  // the class name that tells the controls apart.
  constexpr DWORD kButton = 0, kStatic = 0, kRich = 0x4;  // ES_MULTILINE for the fields
  // Each row gives the dialog, the control, the window class and the style. The style bits depend
  // on the class: 0x2 on the combo box is the drop-down kind with an edit field, and 0x3 on the
  // static control 1229 makes it an icon.
  ExpectControls(nullptr, {{3012, 1087, "Button", kButton},    {3012, 1088, "Button", kButton},
                           {3012, 1089, "Button", kButton},    {3012, 3053, "Static", kStatic},
                           {3012, 3054, "Static", kStatic},    {3012, 3055, "Static", kStatic},
                           {3012, 1095, "RichEdit20A", kRich}, {3012, 1096, "RichEdit20A", kRich},
                           {3012, 1097, "RichEdit20A", kRich}, {3012, 1145, "Static", kStatic},
                           {3012, 1035, "ComboBox", 0x2},      {3012, 1146, "Static", kStatic},
                           {3012, 1098, "RichEdit20A", 0},     {3012, 1144, "RichEdit20A", kRich},
                           {3012, 1175, "Button", kButton},    {3012, 1165, "Button", kButton},
                           {3012, 1174, "Button", kButton},    {3012, 1164, "Button", kButton},
                           {3012, 1163, "Button", kButton},    {3012, 1177, "Button", kButton},
                           {3012, 1167, "Button", kButton},    {3012, 1166, "Button", kButton},
                           {3012, 1138, "Static", kStatic},    {3012, 1142, "Static", kStatic},
                           {3012, 1178, "Button", kButton},    {3012, 1180, "Button", kButton},
                           {3012, 1176, "Button", kButton},    {3012, 1182, "SysListView32", 0},
                           {3012, 1183, "Static", kStatic},    {3012, 1187, "Static", kStatic},
                           {3012, 1229, "Static", 0x3},        {3012, 1186, "Static", kStatic},
                           {3012, 1185, "Static", kStatic},    {3012, 1272, "Static", kStatic},
                           {3012, 1271, "Static", kStatic}});
}

// The SMS composer view's template: every control the view binds, of its class and style.
TEST(FormServerResources, SmsComposerTemplate) {
  constexpr DWORD kButton = 0, kStatic = 0;
  // The second field's style 0x1044 is 0x1000 + 0x40 + 0x4: Enter starts a new line, the text
  // scrolls vertically, and the field is multiline. The first field needs only the multiline bit.
  // Seven of the ids, such as 1095 and 1035, are also in the MMS template, so a renumbering here
  // can part the two composers.
  ExpectControls(nullptr, {{130, 1095, "RichEdit20A", 0x4},
                           {130, 1017, "RichEdit20A", 0x1044},
                           {130, 1035, "ComboBox", 0x2},
                           {130, 1087, "Button", kButton},
                           {130, 3053, "Static", kStatic},
                           {130, 3055, "Static", kStatic},
                           {130, 1145, "Static", kStatic},
                           {130, 3054, "Static", kStatic},
                           {130, 3056, "Static", kStatic},
                           {130, 3057, "Static", kStatic}});
}

// The form server's own dialogs: size and font of each template, then every control the dialog
// binds, of its class and style.
TEST(FormServerResources, DialogTemplates) {
  // Width and height are in dialog units, which scale with the font. The same numbers give another
  // size on screen under another typeface, so size and font are checked together.
  const struct {
    WORD id;
    short cx, cy;
    const char* face;
  } dialogs[] = {{111, 325, 94, "MS Sans Serif"},
                 {221, 217, 193, "MS Shell Dlg"},
                 {266, 198, 33, "MS Shell Dlg"},
                 {275, 272, 146, "MS Sans Serif"},
                 {2000, 260, 140, "MS Shell Dlg"}};
  for (const auto& d : dialogs) {
    DWORD size = 0;
    const void* bytes =
        platform::resources::FindResourceBytes(nullptr, RT_DIALOG, MAKEINTRESOURCEA(d.id), &size);
    // A missing template and one that cannot be decoded both end up as an empty optional, and the
    // check below stops on either.
    auto dialog = bytes ? platform::resources::DecodeDialog(bytes, size) : std::nullopt;
    // Fatal, because the lines below dereference the result. The first bad dialog ends the whole
    // test, so the dialogs after it and the control table are then not checked.
    ASSERT_TRUE(dialog) << "dialog " << d.id;
    EXPECT_EQ(dialog->cx, d.cx) << d.id;
    EXPECT_EQ(dialog->cy, d.cy) << d.id;
    EXPECT_EQ(dialog->point_size, 8) << d.id;
    EXPECT_EQ(dialog->typeface, d.face) << d.id;
  }
  // This kIcon is the static control's icon style, 3, and hides the resource type 14 of the same
  // name at the top. Equal values in these lines are no duplicates: 0x1 means default button,
  // up-down picker, report view or automatic ticks, depending on the class it is used with.
  constexpr DWORD kAutoRadio = 0x9, kEtchedHorz = 0x10, kIcon = 0x3, kDefPush = 0x1;
  constexpr DWORD kShortDate = 0x0, kRightAlign = 0x20, kUpDownPicker = 0x1, kReport = 0x1;
  constexpr DWORD kBuddyInt = 0x2, kNoThousands = 0x80, kNumber = 0x2000, kAutoTicks = 0x1;
  constexpr DWORD kAutoCheck = 0x3;
  // Combined styles are sums of bits: the spin control of dialog 266 expects 0x2 | 0x80 = 0x82.
  // The short date format is 0 and adds nothing, so that picker expects just 0x20. The id
  // 0xFFFFFFFF is -1, the usual id of a static text that no code addresses; ids 1 and 2 are the
  // standard OK and Cancel.
  ExpectControls(nullptr, {{111, 1161, "Static", kIcon},
                           {111, 1167, "Static", 0},
                           {111, 1088, "Static", kEtchedHorz},
                           {111, 1091, "Button", kAutoRadio},
                           {111, 1094, "Button", kAutoRadio},
                           {111, 1127, "SysDateTimePick32", kShortDate | kRightAlign},
                           {111, 1129, "SysDateTimePick32", kUpDownPicker},
                           {111, 1092, "Static", kEtchedHorz},
                           {111, 1, "Button", 0},
                           {111, 2, "Button", 0},
                           {221, 1041, "SysListView32", kReport},
                           {221, 2, "Button", 0},
                           {266, 1181, "msctls_updown32", kBuddyInt | kNoThousands},
                           {266, 1179, "Edit", kNumber},
                           {266, 1, "Button", kDefPush},
                           {266, 0xFFFFFFFF, "Static", 0},
                           {266, 1226, "Static", kIcon},
                           {275, 1224, "Static", kIcon},
                           {275, 1223, "Static", 0},
                           {275, 1213, "msctls_trackbar32", kAutoTicks},
                           {275, 1238, "Static", 0},
                           {275, 1239, "Static", 0},
                           {275, 1237, "Static", 0},
                           {275, 1222, "Static", kIcon},
                           {275, 1221, "Static", 0},
                           {275, 1211, "msctls_trackbar32", kAutoTicks},
                           {275, 1235, "Static", 0},
                           {275, 1236, "Static", 0},
                           {275, 1, "Button", 0},
                           {275, 2, "Button", 0},
                           {2000, 2015, "Static", 0},
                           {2000, 2014, "Button", kAutoCheck}});
  // The nine buttons of the information window start hidden; the window shows those it places.
  DWORD size = 0;
  // The loop's decoded dialogs are gone by now, so the information window's template is read once
  // more, this time for its items.
  const void* bytes =
      platform::resources::FindResourceBytes(nullptr, RT_DIALOG, MAKEINTRESOURCEA(2000), &size);
  auto info = bytes ? platform::resources::DecodeDialog(bytes, size) : std::nullopt;
  ASSERT_TRUE(info);
  // The count guards the loop below: without it a template that had lost its buttons would pass,
  // since no item would be there to fail the style check.
  int buttons = 0;
  for (const auto& item : info->items)
    if (item.id >= 2005 && item.id <= 2013) {
      ++buttons;
      // The bit is WS_VISIBLE. It has to be clear in the template, or a button the window never
      // places would show up at its template position.
      EXPECT_EQ(item.style & 0x10000000u, 0u) << "visible" << item.id;
    }
  EXPECT_EQ(buttons, 9);
}

// The check-names dialog: its frame can be resized; every control it binds, of its class and
// style. The number-selection dialog comes in with the shared script.
TEST(FormServerResources, CheckNamesAndSelectNumbersTemplates) {
  DWORD size = 0;
  const void* bytes =
      platform::resources::FindResourceBytes(nullptr, RT_DIALOG, MAKEINTRESOURCEA(135), &size);
  // Checked apart from the decoding, so a failure tells a missing template from a damaged one.
  ASSERT_NE(bytes, nullptr);
  const auto dialog = platform::resources::DecodeDialog(bytes, size);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->cx, 266);
  EXPECT_EQ(dialog->cy, 198);
  EXPECT_EQ(dialog->point_size, 8);
  EXPECT_EQ(dialog->typeface, "MS Shell Dlg");
  constexpr DWORD kThickFrame = 0x00040000;  // WS_THICKFRAME
  // Masking first tests this one bit and leaves the dialog's other style bits free to change.
  EXPECT_EQ(dialog->style & kThickFrame, kThickFrame);
  constexpr DWORD kReport = 0x1, kDefault = 0x1;  // LVS_REPORT, BS_DEFPUSHBUTTON
  // The list's id 1008 occurs in both dialogs, which is no clash: a control id has to be unique
  // only within its own dialog.
  ExpectControls(nullptr, {{135, 1009, "Static", 0},
                           {135, 3063, "Static", 0},
                           {135, 1008, "SysListView32", kReport},
                           {135, 1006, "Button", 0},
                           {135, 1007, "Button", 0},
                           {135, 1, "Button", kDefault},
                           {135, 2, "Button", 0},
                           {202, 203, "Static", 0},
                           {202, 1008, "SysListView32", kReport},
                           {202, 1, "Button", kDefault}});
}

}  // namespace
