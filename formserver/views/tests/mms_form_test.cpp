// The MMS composer view in a test frame over the test profile: start-up from new and stored
// items, the header and edit behaviour, the page area's helpers, the slide editor and the modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "formserver/resources/resource.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/Mm7Reader.h"
#include "formserver/views/mms/tests/Mm7Checker.h"
#include "formserver/views/mms/tests/mms_test_util.h"
#include "formserver/views/tests/MmsFormTestSupport.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/special_folders.h"
#include "platform/controls/control_base.h"
#include "platform/controls/dialog.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_app.h"
#include "platform/registry/registry.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/data_object.h"
#include "platform/shell/shell_execute.h"
#include "platform/testing/ui_driver.h"

#include "formserver/views/tests/MmsFormFixture.h"

namespace {

using composer_test::CComposerTestFrame;
using composer_test::DialogDoubles;
using composer_test::FormObjectDouble;
using kr_mapi_testing::ItemProp;
using kr_mapi_testing::NamedLong;
using kr_mapi_testing::Text;
using platform::testing::UiDriver;
using platform::testing::UiWindow;
using namespace mms_fixture;

// Both settings must be written before Open, since the view takes its first page's duration and
// its mode from them while starting up.
TEST_F(MmsFormTest, NewMessageOpensWithOnePageInTheUsersMode) {
  KrSettings::SetMMSPageDuration(7);
  for (int advanced : {0, 1}) {
    SCOPED_TRACE(advanced);
    KrSettings::SetMMSEnableAdvanced(advanced);
    CMMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(1, view->GetSlides().GetCount());
    EXPECT_EQ(7, view->GetSlides().GetSlide(0).GetDuration());
    EXPECT_EQ(advanced != 0, view->GetSlides().IsAdvanced());
    EXPECT_EQ(advanced != 0, Visible(IDC_MMS_PAGE_STRIP));
    EXPECT_TRUE(view->IsEditable());
    EXPECT_EQ(0, view->IsModified()) << "an untouched new form";
    EXPECT_TRUE(Enabled(IDC_MMS_IMAGE_INSERT));
    // The label is made from the page's duration, so the stored 7 shows up here as "7 sec".
    EXPECT_EQ("7 sec", FieldText(IDC_MMS_LENGTH));
    // The test frame keeps a list of the calls it receives, which shows that the view asked for
    // its menu during start-up.
    EXPECT_NE(std::find(frame_->calls.begin(), frame_->calls.end(), "LoadLocalizedMenu 0"),
              frame_->calls.end());
    Render(advanced ? "mms_compose_advanced.png" : "mms_compose_simple.png");
    // The view goes with its frame, so the view pointer is not used past this point. Clearing
    // frame_ keeps a dead pointer from reaching the next pass or the teardown.
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// The number of pages decides the mode, not the setting: each case pairs a page count with the
// opposite setting, so a view that followed the setting would fail both.
TEST_F(MmsFormTest, StoredMessagesOpenInTheModeTheirPagesNeed) {
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    DWORD setting;
    bool advanced;
  };
  const Case cases[] = {
      {"three pages with the default simple mode", {"one", "two", "three"}, 0, true},
      {"one page with advanced mode chosen", {"only"}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KrSettings::SetMMSEnableAdvanced(c.setting);
    CMMSForm* view = Open(StoredItem(Request(sandbox_, c.pages, "Stored")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<int>(c.pages.size()), view->GetSlides().GetCount());
    EXPECT_EQ(c.advanced, view->GetSlides().IsAdvanced());
    EXPECT_EQ(0, view->GetSlides().GetCurrentIndex());
    EXPECT_EQ(c.pages[0], FieldText(IDC_MMS_PAGE_TEXT));
    EXPECT_EQ("Stored", FieldText(IDC_MMS_SUBJECT));
    EXPECT_EQ(c.setting != 0, KrSettings::GetMMSEnableAdvanced())
        << "opening a message never changes the user's default";
    // Loading pages must not count as an edit. The flag stays 0 and the loaded count becomes the
    // starting point against which later page changes are judged.
    EXPECT_EQ(0, view->m_bSlidesChanged);
    EXPECT_EQ(static_cast<int>(c.pages.size()), view->m_nInitialPages);
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

TEST_F(MmsFormTest, StateFiveKeepsTheFieldsAndIsReset) {
  // The item is stored with state 5. After opening, the property is read from the reopened item
  // and is back at "0", so the next opening finds an ordinary state.
  auto item = StoredItem(Request(sandbox_, {"kept"}, "Reply"), 5);
  CMMSForm* view = Open(item);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ("Reply", FieldText(IDC_MMS_SUBJECT));
  EXPECT_EQ("kept", FieldText(IDC_MMS_PAGE_TEXT));
  EXPECT_EQ("", FieldText(IDC_MMS_TO)) << "the recipient fields are the reply's own";
  EXPECT_EQ("0", NamedValue(Reopen(item), NP_FORM_STATE));
}

// While composing, each number is followed by "; ", the last one included. A stored Cc number is
// enough to show the Cc row, and the count of read recipients covers both fields: two plus one.
TEST_F(MmsFormTest, StoredNumbersFillTheFieldsAndShowTheCcRow) {
  CMMSForm* view =
      Open(StoredItem(Request(sandbox_, {"hi"}, "S", {"+4917011", "+4917022"}, {"+4917033"})));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ("+4917011; +4917022; ", FieldText(IDC_MMS_TO));
  EXPECT_EQ("+4917033; ", FieldText(IDC_MMS_CC));
  EXPECT_TRUE(Visible(IDC_MMS_CC));
  EXPECT_EQ(3, view->m_nReadRecipients);
}

TEST_F(MmsFormTest, StoredPictureOptionsOutsideTheirRangeAreIgnored) {
  KrSettings::SetMMSImageQuality(40);
  KrSettings::SetMMSImageDimensionSelection(2);
  // The first pair is what the item stores, the second what the view should use. Quality 500 and
  // class 9 fall back to the user's 40 and 2, 75 and 3 are taken over, and -1 is refused like a
  // value that is too large.
  struct Case {
    LONG quality, size_class;
    int want_quality, want_class;
  };
  for (const Case& c : {Case{500, 9, 40, 2}, Case{75, 3, 75, 3}, Case{-1, -1, 40, 2}}) {
    SCOPED_TRACE(c.quality);
    // Traces pile up across passes, so they are emptied to make the count below belong to this
    // opening alone.
    traces_.clear();
    CMMSForm* view = Open(StoredItem(Request(sandbox_, {"q"}, "Q"), 0,
                                     {NamedLong(NP_MMS_IMAGE_QUALITY, c.quality),
                                      NamedLong(NP_MMS_IMAGE_DIMENSION, c.size_class)}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(c.want_quality, view->GetImageQuality());
    EXPECT_EQ(c.want_class, view->GetImageDimension());
    if (c.quality == 500) EXPECT_EQ(1, TraceCount("Ignoring stored picture quality 500"));
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// Two kinds of content that give no pages, a short text and 40 MB of filler, must end the same
// way. Without the added page, the current page index would point at nothing and typing would
// fail.
TEST_F(MmsFormTest, ARequestWithoutPagesLeavesOneEmptyEditablePage) {
  const std::string big(40 * 1024 * 1024, 'x');
  for (const std::string& request : {std::string("not a request at all"), big}) {
    SCOPED_TRACE(request.size());
    traces_.clear();
    CMMSForm* view = Open(StoredItem(request));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(1, view->GetSlides().GetCount());
    EXPECT_TRUE(view->IsEditable());
    EXPECT_EQ(1, TraceCount("The stored message has no page; adding one"));
    // Typing goes through the edit control, so it also proves that the control is connected to the
    // added page.
    Window().Type(IDC_MMS_PAGE_TEXT, "ok");
    EXPECT_EQ("ok", view->GetSlides().GetSlide(0).GetText()) << "typing does not throw";
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// Both form types take the same read-only path. The To button gives way to a plain label, and
// IsModified stays 0 although the fields are filled, because a form that cannot be edited has
// nothing to save.
TEST_F(MmsFormTest, ReadAndReplyFormsAreReadOnly) {
  for (int type : {KrFormObject::kFormRead, KrFormObject::kFormReply}) {
    SCOPED_TRACE(type);
    form_.form_type = type;
    CMMSForm* view = Open(StoredItem(Request(sandbox_, {"a", "b"}, "Read me")));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->IsEditable());
    EXPECT_EQ(0, view->GetAllowComposing());
    EXPECT_FALSE(Enabled(IDC_MMS_IMAGE_INSERT));
    EXPECT_FALSE(Enabled(IDC_MMS_FROM));
    EXPECT_TRUE(Visible(IDC_MMS_TO_LABEL));
    EXPECT_FALSE(Visible(IDC_MMS_TO_BUTTON));
    EXPECT_EQ(0, view->IsModified()) << "whatever its fields hold";
    // Nothing may be dropped or pasted on it.
    CComPtr<IDataObject> data;
    data.p = platform::shell::NewDataObject();
    platform::shell::OfferFiles(data, {mms_test::JpegFile(sandbox_, "drop.jpg", 8, 8)});
    COleDataObject ole;
    // FALSE means that the wrapper does not release the data object when it goes away. The CComPtr
    // above keeps the only reference to be released, and it is declared first so that it outlives
    // the wrapper. The other tests here follow the same pattern.
    ole.Attach(data, FALSE);
    EXPECT_EQ(DROPEFFECT_NONE, view->OnDragOver(view, &ole, 0, view->GetMediaRect().CenterPoint()));
    // The drop is sent although the drag was refused, because OnDrop has to check for itself and
    // must not depend on OnDragOver having been asked.
    view->OnDrop(view, &ole, DROPEFFECT_COPY, view->GetMediaRect().CenterPoint());
    EXPECT_FALSE(view->GetSlides().GetCurrentSlide().HasImage());
    Render(type == 0 ? "mms_read_advanced.png" : "mms_reply_advanced.png");
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
  // A stored message with a single page opens in simple mode. This last part only renders the
  // picture and checks nothing.
  form_.form_type = KrFormObject::kFormRead;
  Open(StoredItem(Request(sandbox_, {"single"}, "Read one")));
  Render("mms_read_simple.png");
}

// Runs the start-up a second time on a living view. The first message has three pages and the
// second two, so a list that was not emptied first would show five.
TEST_F(MmsFormTest, InitializeFormWithASecondItemShowsOnlyThatMessage) {
  CMMSForm* view = Open(StoredItem(Request(sandbox_, {"a1", "a2", "a3"}, "First", {"+4911"})));
  ASSERT_NE(view, nullptr);
  form_.item = StoredItem(Request(sandbox_, {"b1", "b2"}, "Second", {"+4922"}));
  form_.form_type = KrFormObject::kFormRead;
  view->InitializeForm();
  EXPECT_EQ(2, view->GetSlides().GetCount());
  EXPECT_EQ(2, view->m_lcPages.GetItemCount());
  EXPECT_EQ("Second", FieldText(IDC_MMS_SUBJECT));
  // A form opened for reading shows "+4922;" without the blank that follows each number while
  // composing.
  EXPECT_EQ("+4922;", FieldText(IDC_MMS_TO));
  EXPECT_EQ("b1", FieldText(IDC_MMS_PAGE_TEXT));
  EXPECT_FALSE(view->IsEditable()) << "the frame opens it for reading";
}

TEST_F(MmsFormTest, HeaderAndTextEdgeCases) {
  // Set before Open, because the view fills the From list while starting and the last check
  // expects this number as its first entry.
  KrSettings::SetMsisdnOriginator("+4917099");
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  std::string text;
  // Subject empty, three pages, only the second has text.
  view->GetSlides().SetAdvancedMode(true);
  view->GetSlides().AddSlide();
  view->GetSlides().AddSlide();
  // The text names count from zero, so the second page uses "text1.txt".
  view->GetSlides().GetSlide(1).SetText("second", "text1.txt");
  // Returns the length of the text: "second" has six characters. The empty subject and the two
  // empty pages add neither text nor separators.
  EXPECT_EQ(6, view->GetMessageText(text));
  EXPECT_EQ("second", text);
  // No field was touched. The form counts as modified because it opened with one page and now has
  // three.
  EXPECT_EQ(1, view->IsModified()) << "the page count changed";

  struct Origin {
    std::string from, want;
  };
  // The mark in the chosen text selects a fixed keyword, and text without a mark is passed on
  // unchanged, as "Shop" shows. When two marks are present, "(No Reply)" wins over "(Reply To
  // Mobile)".
  for (const Origin& o :
       {Origin{"+4917099 (Reply To Mobile)", "MSISDNORIGINATOR"}, Origin{"Shop", "Shop"},
        Origin{"(Reply To Mobile) (No Reply)", "TEXTORIGINATOR"},
        Origin{"x (Reply To Inbox)", "REPLYORIGINATOR"}}) {
    ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_FROM), o.from.c_str());
    std::string got;
    view->GetOriginator(got);
    EXPECT_EQ(o.want, got) << o.from;
  }
  EXPECT_EQ("+4917099 (Reply To Mobile)", UiWindow(view->m_hWnd).Items(IDC_MMS_FROM).at(0));
}

// The same command shows and hides the row, so it is sent three times: show, hide, show.
// SendMessage returns only after the command has been handled, so each result can be checked at
// once.
TEST_F(MmsFormTest, HidingTheCcRowEmptiesItAndShrinksTheFrame) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  const int before = view->m_sizeAdvanced.cy;
  view->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  EXPECT_TRUE(Visible(IDC_MMS_CC));
  EXPECT_TRUE(KrSettings::GetMMSShowCC());
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_CC), "+4917011");
  const int shown = view->m_sizeAdvanced.cy;
  EXPECT_GT(shown, before);
  view->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  EXPECT_FALSE(Visible(IDC_MMS_CC));
  // The exact starting height must come back. A difference of even one pixel would add up with
  // every toggle.
  EXPECT_EQ(before, view->m_sizeAdvanced.cy);
  view->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  EXPECT_EQ("", FieldText(IDC_MMS_CC)) << "showing it again brings no text back";
}

TEST_F(MmsFormTest, DragOverTheViewAndCopyOutsideTheFields) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  const CPoint media = view->GetMediaRect().CenterPoint();
  // A point 12 pixels from the top and slightly inside the media area's left edge, which falls
  // among the header fields.
  const CPoint header(view->GetMediaRect().left + 10, 12);
  // Builds a new data object for each question, so the formats from one offer cannot influence the
  // next, and returns the effect the view would show at that point.
  auto effect = [&](std::function<void(IDataObject*)> offer, CPoint at) {
    CComPtr<IDataObject> data;
    data.p = platform::shell::NewDataObject();
    offer(data);
    COleDataObject ole;
    ole.Attach(data, FALSE);
    return view->OnDragOver(view, &ole, 0, at);
  };
  const std::string txt = mms_test::Put(sandbox_, "notes.txt", "x");
  const std::string jpg = mms_test::JpegFile(sandbox_, "b.jpg", 8, 8);
  EXPECT_EQ(DROPEFFECT_NONE, effect(
                                 [&](IDataObject* d) {
                                   // Over the media area the file list decides. The text offered
                                   // beside it does not rescue a file of the wrong kind.
                                   platform::shell::OfferFiles(d, {txt});
                                   platform::shell::OfferText(d, "text too");
                                 },
                                 media));
  EXPECT_EQ(DROPEFFECT_COPY, effect(
                                 [&](IDataObject* d) {
                                   // One usable file among several is enough to allow the drop.
                                   platform::shell::OfferFiles(d, {txt, jpg});
                                 },
                                 media));
  EXPECT_EQ(DROPEFFECT_COPY,
            effect([&](IDataObject* d) { platform::shell::OfferText(d, "hi"); }, header));
  EXPECT_EQ(DROPEFFECT_NONE,
            effect([&](IDataObject* d) { platform::shell::OfferFiles(d, {jpg}); }, header));

  // Copy with the focus outside the fields: nothing without a picture, the working picture
  // with one.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Emptied first, so that a bitmap left from earlier cannot pass for the view's own copy.
  EmptyClipboard();
  CloseClipboard();
  ::SetFocus(::GetDlgItem(view->m_hWnd, IDC_MMS_IMAGE_INSERT));
  view->SendMessage(WM_COMMAND, ID_MMS_COPY);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  view->InsertImageFile(jpg, "b");
  ASSERT_TRUE(view->GetSlides().GetCurrentSlide().HasImage());
  ::SetFocus(::GetDlgItem(view->m_hWnd, IDC_MMS_IMAGE_INSERT));
  // Inserting a picture could move the focus, and the copy command depends on it: with the focus
  // in a text field it would concern that field's text. This confirms that the button really has
  // the focus.
  EXPECT_EQ(::GetDlgItem(view->m_hWnd, IDC_MMS_IMAGE_INSERT), ::GetFocus());
  view->SendMessage(WM_COMMAND, ID_MMS_COPY);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
}

// The driver's answers are queued before each call, because the dialog opens and closes inside
// BrowseMediaFile.
TEST_F(MmsFormTest, MediaFileDialogFilterAndTypeCheck) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  UiDriver driver;
  std::filesystem::create_directories(sandbox_.Path("music"));
  // The capital extension shows that the type check ignores case. The subfolder makes the
  // remembered folder differ from the sandbox's own root.
  const std::string song = mms_test::Put(sandbox_, "music/song.WAV", mms_test::SoundBytes(80));
  const std::string clip = mms_test::Put(sandbox_, "music/clip.ogg", "x");
  driver.AnswerNextFileDialog(song);
  std::string path;
  EXPECT_EQ(1, view->BrowseMediaFile(1, true, path));
  EXPECT_EQ(song, path);
  driver.AnswerNextFileDialog(clip);
  // A refused type returns 2, which is also the value of IDCANCEL, so a caller cannot tell the two
  // apart by the result. The message box is what informs the user.
  EXPECT_EQ(2, view->BrowseMediaFile(1, true, path));
  ASSERT_EQ(1u, driver.Boxes().size());
  EXPECT_EQ("The filetype you have selected is not supported by MedioraOutlook",
            driver.Boxes()[0].text);
  EXPECT_EQ("MedioraOutlook", driver.Boxes()[0].caption);
  driver.AnswerNextFileDialog(std::nullopt);
  EXPECT_EQ(IDCANCEL, view->BrowseMediaFile(0, false, path));
  // Three dialogs were opened: two for sounds and the cancelled one for pictures. Index 2 below is
  // therefore the picture dialog, and index 1 is the one that followed the accepted song.
  ASSERT_EQ(3u, driver.FileDialogs().size());
  using Filters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ((Filters{{"Image files (*.jpg;*.gif;*.bmp)", "*.jpg; *.gif; *.bmp"},
                     {"All files (*.*)", "*.*"}}),
            driver.FileDialogs()[2].filters);
  EXPECT_EQ("Insert Image...", driver.FileDialogs()[2].title);
  EXPECT_EQ(sandbox_.Path("music"), driver.FileDialogs()[1].folder)
      << "the next dialog starts in the chosen file's folder";
}

TEST_F(MmsFormTest, DropsAndPastesGoToTheCurrentPage) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  const std::string a = mms_test::JpegFile(sandbox_, "a.jpg", 8, 8);
  const std::string b = mms_test::JpegFile(sandbox_, "b.gif", 9, 9);
  const std::string txt = mms_test::Put(sandbox_, "c.txt", "x");
  CComPtr<IDataObject> data;
  data.p = platform::shell::NewDataObject();
  // Two pictures with a text file between them: the text file is skipped and the later picture
  // wins, so b.gif is taken and not a.jpg.
  platform::shell::OfferFiles(data, {a, txt, b});
  COleDataObject ole;
  ole.Attach(data, FALSE);
  std::string path, name, extension;
  ASSERT_TRUE(view->GetDroppedFileFromData(&ole, path, name, extension));
  EXPECT_EQ(b, path);
  EXPECT_EQ("gif", extension);
  view->OnDrop(view, &ole, DROPEFFECT_COPY, view->GetMediaRect().CenterPoint());
  ASSERT_TRUE(view->GetSlides().GetCurrentSlide().HasImage());
  // The page item keeps the file's stem but carries a ".jpg" extension, whatever the dropped file
  // was called.
  EXPECT_EQ("b.jpg", view->GetSlides().GetCurrentSlide().GetImage()->GetContentId());
  EXPECT_EQ(1, view->m_bSlidesChanged);

  // A pasted bitmap: one new ".jpg" in the temporary folder and no ".tmp" left.
  char folder[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  // Takes a snapshot of the temporary folder. Comparing the counts from before and after the paste
  // shows exactly what it left there.
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      out.push_back(e.path().string());
    return out;
  };
  const size_t before = files().size();
  CComPtr<IDataObject> bitmap_data;
  bitmap_data.p = platform::shell::NewDataObject();
  HBITMAP bitmap = mms_test::Noise(12, 10).CreateBitmap();
  platform::shell::OfferBitmap(bitmap_data, bitmap);
  // The test's own handle is deleted before the paste, so the picture has to come from what the
  // data object holds.
  DeleteObject(bitmap);
  COleDataObject bitmap_ole;
  bitmap_ole.Attach(bitmap_data, FALSE);
  view->InsertFromDataObject(&bitmap_ole);
  const auto after = files();
  ASSERT_EQ(before + 1, after.size());
  int jpgs = 0, tmps = 0;
  // Counts over the whole folder, not just the new files, so the checks below rely on a temporary
  // folder that had no ".jpg" or ".tmp" in it to begin with.
  for (const auto& f : after) jpgs += f.ends_with(".jpg"), tmps += f.ends_with(".tmp");
  EXPECT_EQ(1, jpgs);
  EXPECT_EQ(0, tmps);
  // The pasted picture is 12 pixels wide and the dropped one was 9, so the width proves that the
  // paste replaced it.
  EXPECT_EQ(12, view->GetSlides().GetCurrentSlide().GetImage()->GetWorkingPicture()->width());
}

TEST_F(MmsFormTest, AFailedClipboardSaveChangesNothing) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  // A bitmap medium that names no bitmap.
  CComPtr<IDataObject> data;
  data.p = platform::shell::NewDataObject();
  FORMATETC format = platform::shell::FormatOf(CF_BITMAP, TYMED_GDI);
  STGMEDIUM medium{};
  medium.tymed = TYMED_GDI;
  // The object does offer the bitmap format, so the paste gets started, but the handle names no
  // bitmap and the saving step has to fail.
  medium.hBitmap = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(0x7777));
  data->SetData(&format, &medium, FALSE);
  COleDataObject ole;
  ole.Attach(data, FALSE);
  std::string path, kind;
  EXPECT_FALSE(view->SaveClipboardBitmap(&ole, path, kind));
  EXPECT_TRUE(path.empty());
  // Runs the whole paste after the single step, to show that the failure also stops the page from
  // getting a picture.
  view->InsertFromDataObject(&ole);
  EXPECT_FALSE(view->GetSlides().GetCurrentSlide().HasImage());
}

TEST_F(MmsFormTest, SlideEditorEdgeCases) {
  DialogDoubles dialogs;
  KrSettings::SetMMSEnableAdvanced(1);
  // Clips need their own setting, written like the mode before the view opens.
  SetRegDword("MMSEnableVideo", 1);
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  UiDriver driver;
  // Deleting the only page is refused.
  driver.AnswerNextBox(IDOK);
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_DELETE);
  ASSERT_EQ(1u, driver.Boxes().size());
  EXPECT_EQ("The message must contain at least one page.", driver.Boxes()[0].text);
  EXPECT_EQ(1, view->GetSlides().GetCount());

  // Page text of the third page is "text2.txt".
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_ADD);
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_ADD);
  // Each added page becomes the current one, so two additions to the first page lead to index 2.
  EXPECT_EQ(2, view->GetSlides().GetCurrentIndex());
  Window().Type(IDC_MMS_PAGE_TEXT, "third");
  EXPECT_EQ("third", view->GetSlides().GetSlide(2).GetText());
  EXPECT_EQ("text2.txt", view->GetSlides().GetSlide(2).GetTextItem().GetContentId());

  // A picture into a page with a clip asks; Cancel changes nothing.
  const std::string clip = mms_test::Put(sandbox_, "c.3gp", mms_test::SoundBytes(50));
  view->InsertVideoFile(clip, "c", "3gp");
  ASSERT_TRUE(view->GetSlides().GetCurrentSlide().HasVideo());
  // A page holds either a picture or a clip, so the view asks before it replaces one with the
  // other.
  driver.AnswerNextBox(IDCANCEL);
  view->InsertImageFile(mms_test::JpegFile(sandbox_, "p.jpg", 8, 8), "p");
  EXPECT_TRUE(view->GetSlides().GetCurrentSlide().HasVideo());
  EXPECT_FALSE(view->GetSlides().GetCurrentSlide().HasImage());
  // OK with an unreadable file: the warning, and the page keeps its clip.
  driver.AnswerNextBox(IDOK);
  // Two answers are queued because two boxes follow each other: the question whether to replace
  // the clip, then the warning about the file. The clip must survive the OK, so it may be removed
  // only once the new picture has been read.
  driver.AnswerNextBox(IDOK);
  view->InsertImageFile(mms_test::Put(sandbox_, "bad.jpg", "not a picture"), "bad");
  EXPECT_TRUE(view->GetSlides().GetCurrentSlide().HasVideo());
  // A position of 0 means that the message begins with this sentence; what follows it is left
  // open.
  EXPECT_EQ(0u, driver.Boxes().back().text.find("Failed to open the requested file."));

  // A clip asks on a page with a sound or a picture, not on one with only text.
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_ADD);
  // Remembers how many boxes have been shown so far, so the checks below can tell "no question"
  // from "exactly one more".
  const size_t boxes = driver.Boxes().size();
  view->InsertVideoFile(clip, "c", "3gp");
  EXPECT_EQ(boxes, driver.Boxes().size()) << "a page with nothing on it";
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_ADD);
  view->InsertSoundFile(mms_test::Put(sandbox_, "s.wav", mms_test::SoundBytes(40)), "s", "wav");
  driver.AnswerNextBox(IDOK);
  view->InsertVideoFile(clip, "c", "3gp");
  EXPECT_EQ(boxes + 1, driver.Boxes().size());
  EXPECT_TRUE(view->GetSlides().GetCurrentSlide().HasVideo());
  // Agreeing to the clip takes the sound off the page, since the two cannot stay together.
  EXPECT_FALSE(view->GetSlides().GetCurrentSlide().HasAudio());
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_DELETE);
  // The two deletions bring the count from five back to three, so index 2 is the last page again.
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_DELETE);
  view->GetSlides().SetCurrentIndex(2);

  // Page duration through the dialog double.
  dialogs.duration_answer = 1;
  dialogs.duration_value = 12;
  view->SendMessage(WM_COMMAND, ID_MMS_PAGE_DURATION);
  EXPECT_EQ(12, view->GetSlides().GetCurrentSlide().GetDuration());
  EXPECT_EQ("12 s", std::string(view->m_lcPages.GetItemText(2, 0).GetString()));
  Render("mms_compose_pages.png");
}

TEST_F(MmsFormTest, PlayingASoundOrClipOpensItThroughTheShellOrSaysWhyNot) {
  KrSettings::SetMMSEnableAdvanced(1);
  SetRegDword("MMSEnableVideo", 1);
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  UiDriver driver;
  const std::string sound = mms_test::SoundBytes(40);
  // The sound goes to the first page and the clip to the one added after it. The cases below pick
  // their page by these indexes.
  view->InsertSoundFile(mms_test::Put(sandbox_, "s.wav", sound), "s", "wav");
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_ADD);
  view->InsertVideoFile(mms_test::Put(sandbox_, "c.3gp", "clip"), "c", "3gp");
  // Without a desktop session the shell has no program for the file and no chooser: each play
  // asks the shell twice and the user is told that nothing plays.
  struct Case {
    int page;
    UINT command;
    const char* extension;
    std::string bytes;
  };
  const Case cases[] = {{0, ID_MMS_PLAY_SOUND, ".wav", sound},
                        {1, ID_MMS_PLAY_VIDEO, ".3gp", "clip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    // The record is shared by both passes, so it is cleared to make the two requests found below
    // belong to this play command.
    platform::shell::ClearShellRecord();
    view->GetSlides().SetCurrentIndex(c.page);
    const size_t boxes = driver.Boxes().size();
    driver.AnswerNextBox(IDOK);
    view->SendMessage(WM_COMMAND, c.command);
    const auto requests = platform::shell::ReadShellRecord();
    ASSERT_EQ(requests.size(), 2u);
    // The first request opens the file itself and the second asks for a program to open it with.
    // Only when both fail does the message box appear.
    EXPECT_EQ(requests[0].kind, "document");
    EXPECT_EQ(requests[0].target.substr(requests[0].target.size() - 4), c.extension);
    // The file given to the shell must hold the page's media byte for byte, under an extension
    // that matches its kind.
    EXPECT_EQ(platform::testing::ReadFile(requests[0].target), c.bytes);
    EXPECT_EQ(requests[1].kind, "open-with");
    ASSERT_EQ(driver.Boxes().size(), boxes + 1);
    EXPECT_EQ(0u, driver.Boxes().back().text.find("No program on this computer"));
  }
}

// A round trip: the edited pages are written as a request, compared with the slide list by the
// checker, and then parsed into a separate list. Deleting the first page and adding one leaves
// "two", "three" and "four", in that order.
TEST_F(MmsFormTest, EditedPagesMakeARequestThatReadsBack) {
  KrSettings::SetMMSEnableAdvanced(1);
  CMMSForm* view = Open(StoredItem(Request(sandbox_, {"one", "two", "three"}, "Edit")));
  ASSERT_NE(view, nullptr);
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_DELETE);  // page 1 goes
  view->SendMessage(WM_COMMAND, IDC_MMS_PAGE_ADD);
  Window().Type(IDC_MMS_PAGE_TEXT, "four");
  Mm7Writer writer;
  // The writer builds its request from a template, so loading it comes first, and a failure here
  // ends the test.
  ASSERT_TRUE(writer.LoadTemplate(mms_test::TemplatePath()));
  const std::string request = writer.Build(view->GetSlides());
  EXPECT_TRUE(CheckMm7Request(request, view->GetSlides()));
  MmsSlideList back;
  ASSERT_EQ(1, Mm7Reader().Parse(request, "_next_soap_part_", back));
  ASSERT_EQ(3, back.GetCount());
  EXPECT_EQ("two", back.GetSlide(0).GetText());
  EXPECT_EQ("four", back.GetSlide(2).GetText());
}

TEST_F(MmsFormTest, MessageOptionsReencodeOnlyOnChange) {
  DialogDoubles dialogs;
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  // The picture is made large so that a smaller size class and a low quality have something to
  // reduce.
  view->InsertImageFile(mms_test::JpegFile(sandbox_, "big.jpg", 800, 600), "big");
  const double before = view->GetSlides().GetCurrentSlide().GetSize();
  dialogs.options_answer = 1;
  dialogs.options_quality = view->GetImageQuality();
  dialogs.options_class = view->GetImageDimension();
  view->OnMessageOptions();
  // An exact comparison of doubles is intended: accepting the dialog with unchanged values must
  // leave the stored picture alone, so its size is the very same number.
  EXPECT_EQ(before, view->GetSlides().GetCurrentSlide().GetSize());
  dialogs.options_quality = 10;
  dialogs.options_class = 0;
  view->OnMessageOptions();
  EXPECT_LT(view->GetSlides().GetCurrentSlide().GetSize(), before);
  EXPECT_EQ(10, view->GetImageQuality());
  EXPECT_EQ(0, view->GetImageDimension());
}

TEST_F(MmsFormTest, SimpleModeFromThreePagesAsks) {
  KrSettings::SetMMSEnableAdvanced(1);
  // Cancel comes first because OK also stores simple mode as the user's default. In the other
  // order the Cancel pass would find the setting already changed.
  for (int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    CMMSForm* view = Open(StoredItem(Request(sandbox_, {"1", "2", "3"}, "M")));
    ASSERT_NE(view, nullptr);
    // Created anew in each pass, so its list of boxes starts empty and the count of one belongs to
    // this question.
    UiDriver driver;
    driver.AnswerNextBox(answer);
    view->SendMessage(WM_COMMAND, ID_MMS_SIMPLE_MODE);
    ASSERT_EQ(1u, driver.Boxes().size());
    // OK reduces the message to one page, and Cancel keeps all three together with the mode and
    // the stored setting.
    EXPECT_EQ(answer == IDOK ? 1 : 3, view->GetSlides().GetCount());
    EXPECT_EQ(answer != IDOK, view->GetSlides().IsAdvanced());
    EXPECT_EQ(answer != IDOK, KrSettings::GetMMSEnableAdvanced());
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// The margin is 0.05. A size of 119.96 is 0.04 below the limit of 120 and already counts, as it
// would read 120.0 with one decimal, while 119.94 is 0.06 below and does not.
TEST(MmsFormRules, TheSizeWarningShowsFromHalfATenthBelowTheLimit) {
  EXPECT_TRUE(CMMSForm::IsOversized(119.96, 120));
  EXPECT_FALSE(CMMSForm::IsOversized(119.94, 120));
  EXPECT_TRUE(CMMSForm::IsOversized(121, 120));
}

TEST_F(MmsFormTest, TheSizeWarningFollowsTheLimit) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  // A limit of 0 does not mean "no limit": even an empty message reaches it, so the warning shows.
  // The other value is far above anything an empty form can weigh.
  for (int limit : {0, 100000}) {
    view->m_nMaxMessageSizeKb = limit;
    view->UpdateSizeLabel();
    EXPECT_EQ(limit == 0, Visible(IDC_MMS_SIZE_WARNING)) << limit;
  }
}

TEST_F(MmsFormTest, StripHelpersDoNothingInSimpleMode) {
  KrSettings::SetMMSEnableAdvanced(0);
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  // Adds the page to the slide list directly, so the model has two pages while the view is still
  // in simple mode. The helpers then have something they could show, and the strip must stay empty
  // all the same.
  view->GetSlides().AddSlide();
  view->AddPageToStrip(1);
  view->RebuildPageStrip();
  view->UpdateCurrentDurationLabel();
  view->RefreshCurrentThumbnail();
  EXPECT_EQ(0, view->m_lcPages.GetItemCount());
}

TEST_F(MmsFormTest, ADroppedNameOutsideTheCodePageGivesTheMediaWarning) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  // The file exists and holds a proper picture, so the warning can only come from its name. The
  // user sees the same text as for a picture that cannot be read.
  const std::string picture = mms_test::JpegFile(sandbox_, "\xD0\xB6\xD0\xB8.jpg", 8, 8);
  CComPtr<IDataObject> data;
  data.p = platform::shell::NewDataObject();
  platform::shell::OfferFiles(data, {picture});
  COleDataObject ole;
  ole.Attach(data, FALSE);
  UiDriver driver;
  driver.AnswerNextBox(IDOK);
  view->OnDrop(view, &ole, DROPEFFECT_COPY, view->GetMediaRect().CenterPoint());
  ASSERT_EQ(1u, driver.Boxes().size());
  EXPECT_EQ(0u, driver.Boxes()[0].text.find("Failed to open the requested file."));
  EXPECT_FALSE(view->GetSlides().GetCurrentSlide().HasImage());
}

TEST_F(MmsFormTest, IsModifiedFollowsFieldsPagesAndChanges) {
  // Each action runs on a newly opened form, and the value is what IsModified should return
  // afterwards. Text, page count and the change flag are tried one at a time, because each must be
  // enough by itself.
  struct Case {
    const char* what;
    std::function<void(CMMSForm*)> act;
    int modified;
  };
  const Case cases[] = {
      {"untouched", [](CMMSForm*) {}, 0},
      {"text in To",
       [](CMMSForm* v) { ::SetWindowTextA(::GetDlgItem(v->m_hWnd, IDC_MMS_TO), "+49"); }, 1},
      {"a subject",
       [](CMMSForm* v) { ::SetWindowTextA(::GetDlgItem(v->m_hWnd, IDC_MMS_SUBJECT), "s"); }, 1},
      {"a page more", [](CMMSForm* v) { v->GetSlides().AddSlide(); }, 1},
      {"a changed page", [](CMMSForm* v) { v->m_bSlidesChanged = 1; }, 1},
      {"not editable with text",
       [](CMMSForm* v) {
         ::SetWindowTextA(::GetDlgItem(v->m_hWnd, IDC_MMS_TO), "+49");
         // Turned off after the text is set, so the field still holds "+49". The result of 0 shows
         // that editability is checked ahead of the contents.
         v->SetComposeMode(0);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    c.act(view);
    EXPECT_EQ(c.modified, view->IsModified());
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

TEST_F(MmsFormTest, TheFromFieldIsLimitedOnlyForTextOriginators) {
  // Writes one number under the account's registry key and creates the key if it is not there yet.
  // The values have to be in place before Open, so both are written at the start of each pass.
  auto write = [](const char* name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, KrSettings::GetAccountKey().c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
  };
  for (DWORD msisdn : {0u, 1u}) {
    SCOPED_TRACE(msisdn);
    write("AllowOriginator", 1);
    write("AllowMsIsdnOriginator", msisdn);
    CMMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    // The From field is a combo box, and the text limit belongs to the edit control inside it,
    // which is its first child window.
    HWND edit = ::GetWindow(::GetDlgItem(view->m_hWnd, IDC_MMS_FROM), GW_CHILD);
    ASSERT_NE(edit, nullptr);
    const LRESULT limit = ::SendMessageA(edit, EM_GETLIMITTEXT, 0, 0);
    // Plain text originators are held to 11 characters. When numbers are allowed too, the field
    // needs more room: an entry such as "+4917099 (Reply To Mobile)" has 26.
    if (msisdn)
      EXPECT_GT(limit, 11);
    else
      EXPECT_EQ(11, limit);
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// Every name the temporary-name call can give already has its ".jpg": the picture is not written
// over a file someone else put there, nothing is left behind and the page keeps what it had.
TEST_F(MmsFormTest, APlantedJpegAtTheChosenNameIsNeverUsed) {
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  char folder[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  const std::string planted = "planted";
  // Covers each non-zero 16-bit number in capital hex without padding, from "1.jpg" to "FFFF.jpg",
  // so whatever number the temporary-name call picks, its picture name is taken.
  for (unsigned unique = 1; unique <= 0xFFFF; ++unique) {
    char name[16];
    std::snprintf(name, sizeof name, "%X.jpg", unique);
    std::ofstream(std::string(folder) + "/" + name) << planted;
  }
  auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator());
  };
  // Counted after the planting, so any difference later comes from the save alone. An equal count
  // means that the temporary file was removed again when the save failed.
  const auto before = count();
  CComPtr<IDataObject> data;
  data.p = platform::shell::NewDataObject();
  HBITMAP bitmap = mms_test::Noise(12, 10).CreateBitmap();
  platform::shell::OfferBitmap(data, bitmap);
  DeleteObject(bitmap);
  COleDataObject ole;
  ole.Attach(data, FALSE);
  std::string path, kind;
  EXPECT_FALSE(view->SaveClipboardBitmap(&ole, path, kind));
  EXPECT_EQ(before, count()) << "no .tmp and no new .jpg";
  view->InsertFromDataObject(&ole);
  EXPECT_FALSE(view->GetSlides().GetCurrentSlide().HasImage());
  // Reads one of the planted files as a sample to show that its contents were not replaced.
  EXPECT_EQ(planted, platform::testing::ReadFile(std::string(folder) + "/1.jpg"));
}

TEST_F(MmsFormTest, RightClicksOpenThePageAndModeMenus) {
  KrSettings::SetMMSEnableAdvanced(1);
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  UiDriver driver;
  const std::string picture = mms_test::JpegFile(sandbox_, "menu.jpg", 8, 8);
  // The preview: the page menu without page commands; Insert Image goes through the dialog.
  driver.AnswerNextPopup(ID_MMS_INSERT_IMAGE);
  // Both answers are queued before the click: the popup returns the insert command, and handling
  // that command opens the file dialog.
  driver.AnswerNextFileDialog(picture);
  const CPoint preview = view->GetPreviewRect().CenterPoint();
  view->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(preview.x, preview.y));
  ASSERT_EQ(1u, driver.Popups().size());
  std::vector<std::string> texts;
  std::map<UINT, bool> enabled;
  const auto popups = driver.Popups();
  for (const auto& item : popups[0].items) {
    texts.push_back(item.text);
    // Separators have the id 0 and are left out here. An entry counts as enabled when it is not
    // grayed.
    if (item.id != 0) enabled[item.id] = (item.state & MFS_GRAYED) == 0;
  }
  EXPECT_EQ((std::vector<std::string>{"Insert Image...", "Delete Image...", "", "Insert Sound...",
                                      "Delete Sound...", "Play Sound...", "", "Paste", "Copy"}),
            texts);
  EXPECT_TRUE(enabled[ID_MMS_INSERT_IMAGE]);
  // The menu states were recorded when the popup opened, before the chosen command ran, so the
  // picture inserted since then does not show in them. Looking up an unknown id in this map would
  // also give false, and the comparison of the texts above is what proves that the entries exist.
  EXPECT_FALSE(enabled[ID_MMS_DELETE_IMAGE]) << "the page has no picture yet";
  EXPECT_FALSE(enabled[ID_MMS_PLAY_SOUND]);
  EXPECT_TRUE(view->GetSlides().GetCurrentSlide().HasImage());

  // The strip outside the current page's item: the mode menu; Simple Mode with one page asks
  // nothing.
  driver.AnswerNextPopup(ID_MMS_SIMPLE_MODE);
  const CRect strip = view->GetStripRect();
  // A point near the lower right corner of the strip, away from the single page's item, since a
  // click on that item is a different case.
  view->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(strip.right - 20, strip.bottom - 10));
  ASSERT_EQ(2u, driver.Popups().size());
  EXPECT_EQ("Simple Mode", driver.Popups()[1].items.at(2).text);
  // With only one page nothing would be lost, so the switch happens without the question that
  // three pages bring up.
  EXPECT_TRUE(driver.Boxes().empty());
  EXPECT_FALSE(view->GetSlides().IsAdvanced());
}

}  // namespace
