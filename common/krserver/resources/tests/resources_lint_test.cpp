/*
 * Checks the engine's icons, cursor, bitmaps and dialog templates against tables of expected ids.
 * Each test passes type and id pairs to ExpectResources; the dialog tests then pass rows to
 * ExpectControls that give a dialog id, a control id, a window class and style bits. The tests
 * share only the type constants and can run in any order. A dialog or control that is renumbered
 * has to be changed in these tables too.
 */
#include <gtest/gtest.h>

#include "common/krserver/resources/resource.h"
#include "platform/controls/button.h"
#include "platform/controls/edit.h"
#include "platform/controls/list_view.h"
#include "platform/controls/static_control.h"
#include "platform/testing/resource_lint.h"

namespace {

using namespace platform::testing;

// These are the Windows resource type numbers. Icons and cursors use the group types 14 and 12,
// not 3 and 1 for single images, because the id given in a resource script names the whole group
// of sizes.
constexpr WORD kIcon = 14, kBitmap = 2, kCursor = 12;

// The ids are written as plain numbers, so changing a define in resource.h does not silently
// change what is expected here.
TEST(EngineResources, Pictures) {
  ExpectResources(nullptr, {{kIcon, 203},
                            {kIcon, 205},
                            {kIcon, 206},
                            {kIcon, 208},
                            {kIcon, 209},
                            {kIcon, 210},
                            {kIcon, 211},
                            {kIcon, 212},
                            {kIcon, 213},
                            {kIcon, 214},
                            {kIcon, 217},
                            {kIcon, 224},
                            {kIcon, 232},
                            {kIcon, 233},
                            {kIcon, 234},
                            {kIcon, 237},
                            {kCursor, 228},
                            {kBitmap, 227},
                            {kBitmap, 230}});
}

TEST(EngineResources, Dialogs) {
  constexpr WORD kDialog = 5;
  ExpectResources(nullptr, {{kDialog, IDD_EMAIL_VERIFY},
                            {kDialog, IDD_UPDATE_REMINDER},
                            {kDialog, IDD_ABOUT},
                            {kDialog, IDD_FIRST_START},
                            {kDialog, IDD_USAGE_REMINDER}});
  // Button ids 1, 2, 6 and 7 are the standard IDOK, IDCANCEL, IDYES and IDNO. Control ids need to
  // be distinct only within their own dialog, which is why every row starts with the dialog's id.
  ExpectControls(nullptr, {{207, 1170, "Edit", WS_TABSTOP},
                           {207, 1171, "Edit", WS_TABSTOP},
                           {207, 1172, "Static", 0},
                           {207, 1173, "Static", 0},
                           {207, 1, "Button", BS_DEFPUSHBUTTON},
                           {215, 1255, "Static", 0},
                           {215, 1254, "Button", BS_AUTOCHECKBOX},
                           {215, 1, "Button", BS_DEFPUSHBUTTON},
                           {215, 2, "Button", 0},
                           {226, 1, "Button", BS_DEFPUSHBUTTON},
                           {229, 1, "Button", BS_DEFPUSHBUTTON},
                           {229, 2, "Button", 0},
                           {231, 1024, "Button", BS_AUTOCHECKBOX},
                           {231, 1034, "Static", 0},
                           {231, 1064, "Static", SS_ICON},
                           {231, 6, "Button", 0},
                           {231, 7, "Button", 0},
                           {231, 1, "Button", BS_DEFPUSHBUTTON}});
}

TEST(EngineResources, SignatureManagerAndEditor) {
  constexpr WORD kDialog = 5;
  ExpectResources(nullptr, {{kDialog, IDD_SIGNATURE_MANAGER}, {kDialog, IDD_TEMPLATE_EDITOR}});
  // Here 207 is a button inside dialog 222, although the same number is also the id of the e-mail
  // verification dialog. ES_WANTRETURN on edit 214 lets Enter start a new line there instead of
  // pressing the default button.
  ExpectControls(nullptr, {{222, 1110, "SysListView32", LVS_REPORT | LVS_SINGLESEL},
                           {222, 221, "Edit", ES_MULTILINE | WS_DISABLED},
                           {222, 207, "Button", 0},
                           {222, 208, "Button", 0},
                           {222, 209, "Button", 0},
                           {222, 210, "Static", 0},
                           {222, 211, "Static", 0},
                           {222, 1, "Button", BS_DEFPUSHBUTTON},
                           {222, 2, "Button", 0},
                           {225, 216, "Static", SS_ICON},
                           {225, 218, "Edit", WS_TABSTOP},
                           {225, 214, "Edit", ES_MULTILINE | ES_WANTRETURN},
                           {225, 213, "Button", BS_GROUPBOX},
                           {225, 217, "Static", 0},
                           {225, 215, "Static", 0},
                           {225, 1, "Button", BS_DEFPUSHBUTTON},
                           {225, 2, "Button", 0}});
}

}  // namespace
