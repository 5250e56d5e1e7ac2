/*
 * Checks the component's string, bitmap and dialog resources against literal ids, not the names in
 * resource.h, so that renumbering a define cannot shift the expectation along with it.
 */
#include <gtest/gtest.h>

#include "addressbook/resources/resource.h"
#include "platform/controls/list_view.h"
#include "platform/testing/resource_lint.h"

namespace {

using namespace platform::testing;

TEST(AddressBookResources, StringsAndPictures) {
  ExpectStrings(nullptr, {{100, "KrAddressBook"}});
  // Resource type 2 is a bitmap; type 5, below, is a dialog.
  ExpectResources(nullptr, {{2, 130}});
}

TEST(AddressBookResources, Dialogs) {
  // The viewer, its plain variant and the number selection.
  ExpectResources(nullptr, {{5, 136}, {5, 137}, {5, 202}});
}

TEST(AddressBookResources, ThePlainViewerHasNoProgressAndNoOwnerData) {
  ExpectControls(nullptr, {{137, 1002, "SysListView32", LVS_REPORT | LVS_OWNERDATA},
                           {137, 201, "msctls_progress32", 0},
                           {136, 1002, "SysListView32", LVS_REPORT | LVS_SHOWSELALWAYS}});
  for (WORD id : {WORD{136}, WORD{137}}) {
    DWORD size = 0;
    const void* bytes =
        platform::resources::FindResourceBytes(nullptr, RT_DIALOG, MAKEINTRESOURCEA(id), &size);
    // A template that is not found becomes nullopt, so the assertion ends the test with the id
    // before the dialog is read.
    auto dialog = bytes ? platform::resources::DecodeDialog(bytes, size) : std::nullopt;
    ASSERT_TRUE(dialog) << id;
    EXPECT_EQ(dialog->cx, 446);
    EXPECT_EQ(dialog->cy, 281);
    bool progress = false;
    DWORD listStyle = 0;
    for (const auto& item : dialog->items) {
      progress = progress || item.id == 201;
      if (item.id == 1002) listStyle = item.style;
    }
    // Comparing with id == 137 tests both ways: 137 must have the feature and 136 must lack it.
    EXPECT_EQ(progress, id == 137) << id;
    EXPECT_EQ((listStyle & LVS_OWNERDATA) != 0, id == 137) << id;
  }
}

}  // namespace
