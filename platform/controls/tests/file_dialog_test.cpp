/*
 * Checks the open and save dialogs against scripted answers instead of a real user. A test queues
 * its answer in the driver before it calls the dialog function; the result comes back through the
 * request's buffers and CommDlgExtendedError, while the driver records what the provider was
 * offered. The last test stands outside the fixture to cover a program with no provider.
 */
#include "platform/controls/file_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"

namespace {

class FileDialogTest : public platform::testing::SandboxTest {
 protected:
  // The request points into the fixture's own buffers, so all requests of one test share them and
  // a later call can overwrite an earlier result.
  OPENFILENAMEA Request(LPCSTR filter, DWORD flags) {
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer_;
    ofn.nMaxFile = sizeof(buffer_);
    ofn.lpstrFileTitle = title_;
    ofn.nMaxFileTitle = sizeof(title_);
    ofn.Flags = flags;
    return ofn;
  }
  // Creates a small file for the must-exist checks. The temporary stream closes at the end of its
  // statement, so the file is complete before the path is returned.
  std::string Touch(const std::string& name) {
    std::string path = sandbox_.Path(name);
    std::ofstream(path) << "x";
    return path;
  }
  char buffer_[260] = {};
  char title_[64] = {};
  platform::testing::UiDriver driver_;
};

// Pairs of label and pattern, each ended by a zero. The literal's own terminator adds the second
// zero that ends the list.
constexpr char kPictures[] = "Pictures (*.jpg;*.gif;*.bmp)\0*.jpg;*.gif;*.bmp\0All files\0*.*\0";

TEST_F(FileDialogTest, TheProviderSeesTheFiltersAndTheFolderOfAFileAndItsAnswerComesBack) {
  std::string picture = Touch("photo.jpg");
  auto ofn = Request(kPictures, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  ofn.lpstrInitialDir = picture.c_str();  // a file: its folder is meant
  ofn.lpstrTitle = "Insert picture";
  ofn.nFilterIndex = 2;
  driver_.AnswerNextFileDialog("photo.jpg");
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(std::string(buffer_), picture);
  // Both offsets count from the start of the full path; the extension's offset is just past the
  // dot.
  EXPECT_EQ(std::string(buffer_ + ofn.nFileOffset), "photo.jpg");
  EXPECT_EQ(std::string(buffer_ + ofn.nFileExtension), "jpg");
  EXPECT_EQ(std::string(title_), "photo.jpg");

  auto offered = driver_.FileDialogs();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_FALSE(offered[0].save);
  EXPECT_EQ(offered[0].title, "Insert picture");
  EXPECT_EQ(offered[0].folder, sandbox_.root());
  EXPECT_EQ(offered[0].filter_index, 2);
  ASSERT_EQ(offered[0].filters.size(), 2u);
  EXPECT_EQ(offered[0].filters[0].first, "Pictures (*.jpg;*.gif;*.bmp)");
  EXPECT_EQ(offered[0].filters[0].second, "*.jpg;*.gif;*.bmp");
  EXPECT_EQ(offered[0].filters[1].second, "*.*");
}

TEST_F(FileDialogTest, RefusedAnswersAndCancelLeaveNoPath) {
  Touch("here.gif");
  // FALSE alone does not tell a cancel from a failure; the error code does, being 0 for a cancel.
  struct Case {
    std::optional<std::string> answer;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {std::nullopt, 0, 0},                                           // cancel
      {"missing.gif", OFN_FILEMUSTEXIST, FNERR_INVALIDFILENAME},      // must exist
      {"nowhere/new.gif", OFN_PATHMUSTEXIST, FNERR_INVALIDFILENAME},  // folder must exist
      {"\xe2\x82\xac-\xe4\xb8\xad.gif", 0, FNERR_INVALIDFILENAME},    // no windows-1252 name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(cancel)"));
    // The buffer is also an input, the starting name, and must be empty for the check that no path
    // was left in it.
    std::memset(buffer_, 0, sizeof(buffer_));
    auto ofn = Request(kPictures, c.flags);
    ofn.lpstrInitialDir = sandbox_.root().c_str();
    driver_.AnswerNextFileDialog(c.answer);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    EXPECT_EQ(buffer_[0], '\0');
  }
  // Multiple selection is not offered: the provider is never asked.
  auto multiple = Request(kPictures, OFN_ALLOWMULTISELECT);
  EXPECT_FALSE(GetOpenFileNameA(&multiple));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
  // The four calls of the loop were recorded, and the multiple-selection request added none.
  EXPECT_EQ(driver_.FileDialogs().size(), 4u);

  // A euro sign alone does round-trip.
  auto ofn = Request(kPictures, 0);
  ofn.lpstrInitialDir = sandbox_.root().c_str();
  driver_.AnswerNextFileDialog("\xe2\x82\xac.gif");
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // The driver's answer is UTF-8, but the caller gets windows-1252, where the euro sign is the
  // single byte 0x80.
  EXPECT_EQ(std::string(buffer_ + ofn.nFileOffset), "\x80.gif");
}

TEST_F(FileDialogTest, ABufferTooSmallGetsTheNeededSizeAndNoOverflow) {
  char small[8];
  std::memset(small, 'Z', sizeof(small));
  auto ofn = Request(nullptr, 0);
  ofn.lpstrFile = small;
  ofn.nMaxFile = 4;  // the last four bytes must stay untouched
  // The buffer is read as a starting name too, and the filler has no terminator, so the first byte
  // is made an empty string.
  small[0] = '\0';
  driver_.AnswerNextFileDialog("/tmp/a-long-name.txt");
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  WORD needed = 0;
  std::memcpy(&needed, small, sizeof(needed));
  // The size comes back in the first two bytes and includes the terminator: 20 characters + 1 =
  // 21.
  EXPECT_EQ(needed, std::strlen("/tmp/a-long-name.txt") + 1);
  EXPECT_EQ(std::string(small + 4, 4), "ZZZZ");
}

TEST_F(FileDialogTest, SavingAddsTheDefaultExtensionAndAForeignSizeFails) {
  auto ofn = Request(nullptr, OFN_OVERWRITEPROMPT);
  ofn.lpstrDefExt = "txt";
  ofn.lpstrInitialDir = sandbox_.root().c_str();
  driver_.AnswerNextFileDialog("notes");
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  // The default extension is given without a dot. "notes" has none of its own, so it becomes
  // "notes.txt".
  EXPECT_EQ(std::string(buffer_), sandbox_.Path("notes.txt"));
  EXPECT_EQ(std::string(buffer_ + ofn.nFileExtension), "txt");
  EXPECT_TRUE(driver_.FileDialogs().back().save);

  // No answer is queued for this call, as a size other than sizeof(ofn) is refused with its own
  // error.
  ofn.lStructSize = 76;
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

// A plain TEST, so no driver is set up. The result looks like a cancel: FALSE, no error and the
// starting name kept.
TEST(FileDialogWithoutProviderTest, Cancels) {
  char buffer[32] = "start";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = sizeof(buffer);
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(buffer, "start");
}

}  // namespace
