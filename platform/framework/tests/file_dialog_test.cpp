// CFileDialog over the platform's file dialogs, answered by the UI driver: the filter text as
// the media dialogs build it, the folder and title given through m_ofn, the parts of the chosen
// path, cancel and refusals.
#include "platform/framework/afx_file_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"

namespace {

// Each test sets the driver's answer first and then calls DoModal, which returns at once with that
// answer. What the dialog was asked to show is read back from the driver's record.
class CFileDialogTest : public platform::testing::SandboxTest {
 protected:
  std::string Touch(const std::string& name) {
    std::string path = sandbox_.Path(name);
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before a dialog checks that it exists.
    std::ofstream(path) << "x";
    return path;
  }
  platform::testing::UiDriver driver_;
};

TEST_F(CFileDialogTest, OpenDialogOffersTheFilterFolderAndTitleAndSplitsTheAnswer) {
  const std::string picture = Touch("holiday.photo.JPG");
  // The filter alternates descriptions and patterns separated by bars, and two bars close it. This
  // text makes two pairs, which are compared below.
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                     "Pictures (*.jpg;*.gif)|*.jpg; *.gif|All files (*.*)|*.*||");
  dialog.m_ofn.lpstrTitle = "Insert picture";
  // The record keeps only the pointer, so the string has to live until DoModal has returned.
  dialog.m_ofn.lpstrInitialDir = picture.c_str();  // a file path: its folder is meant
  driver_.AnswerNextFileDialog(picture);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(std::string(dialog.GetPathName()), picture);
  EXPECT_EQ(std::string(dialog.GetFileName()), "holiday.photo.JPG");
  EXPECT_EQ(std::string(dialog.GetFileExt()), "JPG");
  // The last dot splits the name: "holiday.photo" is the title and "JPG" the extension, with its
  // case kept and without the dot.
  EXPECT_EQ(std::string(dialog.GetFileTitle()), "holiday.photo");

  const auto offered = driver_.FileDialogs();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_FALSE(offered[0].save);
  EXPECT_EQ(offered[0].title, "Insert picture");
  EXPECT_EQ(offered[0].folder, sandbox_.root());
  // Filters are counted from 1, so this is the first pair.
  EXPECT_EQ(offered[0].filter_index, 1);
  const std::vector<std::pair<std::string, std::string>> filters{
      {"Pictures (*.jpg;*.gif)", "*.jpg; *.gif"}, {"All files (*.*)", "*.*"}};
  EXPECT_EQ(offered[0].filters, filters);
  // The test did not pass this flag, yet it is among those offered.
  EXPECT_TRUE(offered[0].flags & OFN_EXPLORER);
  EXPECT_TRUE(offered[0].flags & OFN_FILEMUSTEXIST);
}

TEST_F(CFileDialogTest, AFilterWithZerosSetThroughTheRecord) {
  const std::string sound = Touch("ring.WAV");
  // Zeros take the place of the bars here. The list ends with an empty string: the zero written
  // last closes the final pattern, and the literal's own terminator follows it. It has to remain
  // an array, since treating it as ordinary text would stop at the first zero.
  static constexpr char kFilter[] =
      "Sound files (*.mid;*.amr;*.wav)\0*.mid; *.amr; *.wav\0All files (*.*)\0*.*\0";
  CFileDialog dialog(TRUE);
  dialog.m_ofn.lpstrFilter = kFilter;
  dialog.m_ofn.lpstrTitle = "Insert Sound...";
  dialog.m_ofn.lpstrInitialDir = sandbox_.root().c_str();
  // The flags are added to those the constructor set, not put in their place.
  dialog.m_ofn.Flags |= OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  driver_.AnswerNextFileDialog("ring.WAV");  // relative to the folder
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(std::string(dialog.GetPathName()), sound);
  EXPECT_EQ(std::string(dialog.GetFileExt()), "WAV");
  const std::vector<std::pair<std::string, std::string>> filters{
      {"Sound files (*.mid;*.amr;*.wav)", "*.mid; *.amr; *.wav"}, {"All files (*.*)", "*.*"}};
  ASSERT_EQ(driver_.FileDialogs().size(), 1u);
  EXPECT_EQ(driver_.FileDialogs()[0].filters, filters);
}

TEST_F(CFileDialogTest, CancelRefusalAndAFilterWithoutItsClosingBars) {
  {
    // The pair still counts although the text simply ends after the pattern, so one filter is
    // offered.
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, "Sounds|*.wav");
    driver_.AnswerNextFileDialog(std::nullopt);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // DoModal gives IDCANCEL both for a cancel and for an error. The extended error tells them
    // apart: 0 here, a file name error in the next block.
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "a plain cancel";
    EXPECT_EQ(std::string(dialog.GetPathName()), "");
    ASSERT_EQ(driver_.FileDialogs().size(), 1u);
    EXPECT_EQ(driver_.FileDialogs()[0].filters.size(), 1u);
  }
  {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, "Sounds|*.wav||");
    // No such file was created, and OFN_FILEMUSTEXIST turns the answer into a refusal.
    driver_.AnswerNextFileDialog(sandbox_.Path("missing.wav"));
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_INVALIDFILENAME));
  }
}

TEST_F(CFileDialogTest, SaveDialogWithADefaultExtensionAndAnInitialName) {
  CFileDialog dialog(FALSE, "jpg", "picture", OFN_HIDEREADONLY, "Pictures|*.jpg||");
  // The proposed name is in the record's buffer before the dialog opens.
  EXPECT_EQ(std::string(dialog.m_ofn.lpstrFile), "picture");
  // The answer has no extension, so the default one is added and the path ends in "saved.jpg". The
  // file need not exist, as the flags do not ask for it.
  driver_.AnswerNextFileDialog(sandbox_.Path("saved"));
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(std::string(dialog.GetPathName()), sandbox_.Path("saved.jpg"));
  EXPECT_EQ(std::string(dialog.GetFileExt()), "jpg");
  ASSERT_EQ(driver_.FileDialogs().size(), 1u);
  EXPECT_TRUE(driver_.FileDialogs()[0].save);
  // The proposed name is offered as given; the default extension is added only to the answer.
  EXPECT_EQ(driver_.FileDialogs()[0].file, "picture");
}

}  // namespace
