/*
 * Checks that the program and a library in the same process keep separate string tables, instance
 * handles, names and app objects, even for the same resource id. The library is asked through its
 * kr_ui_testlib_ functions and the program through the Afx calls, so the two sides can be
 * compared.
 */
#include <gtest/gtest.h>

#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_string.h"
#include "platform/framework/tests/ui_library.h"
#include "platform/framework/tests/ui_resource_ids.h"

namespace {

TEST(ModuleStateTest, EachModuleLoadsItsOwnStrings) {
  CString mine;
  ASSERT_TRUE(mine.LoadString(IDS_WHO));
  EXPECT_EQ(mine, "program");
  EXPECT_STREQ(kr_ui_testlib_load_string(IDS_WHO), "library");
  // The library's table has no such string; it never falls back to the program's.
  EXPECT_STREQ(kr_ui_testlib_load_string(IDS_PROGRAM_ONLY), "");
  EXPECT_NE(kr_ui_testlib_instance(), static_cast<void*>(AfxGetInstanceHandle()));
  EXPECT_STREQ(kr_ui_testlib_app_name(), "Library app");
  EXPECT_EQ(AfxGetAppName(), "kr_framework_ui_tests");
}

TEST(ModuleStateTest, AnInProcessServersAppNeverBecomesTheProgramsApp) {
  // Null here, before any app of the program exists, shows that the library's app has not taken
  // the slot.
  EXPECT_EQ(AfxGetApp(), nullptr);
  CWinApp program_app("Program app");
  EXPECT_EQ(AfxGetApp(), &program_app);
  EXPECT_STREQ(kr_ui_testlib_app(), "Library app");
}

TEST(ModuleStateTest, MessageBoxByIdUsesTheAppsNameAndTable) {
  platform::ScriptedInteractions boxes;
  // The answer is queued before the call, since AfxMessageBox returns it at once; the box is then
  // inspected from the record.
  boxes.AnswerNextBox(IDNO);
  EXPECT_EQ(AfxMessageBox(IDS_WHO, MB_YESNO), IDNO);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "program");
  EXPECT_EQ(boxes.Boxes()[0].caption, "kr_framework_ui_tests");
  EXPECT_EQ(boxes.Boxes()[0].style, MB_YESNO);
}

}  // namespace
