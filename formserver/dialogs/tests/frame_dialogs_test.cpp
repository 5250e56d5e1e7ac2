// The composer frame's Schedule Message, Delivery Status and Message Options over the real form
// object: the send time kept in UTC (the clock pinned at 10:00 UTC, Stockholm in summer: two hours
// east), the item's recipients with their status lists, the frame held disabled while a dialog is
// open, and an MMS view's pictures encoded again only when their options change.
#include <gtest/gtest.h>

#include "formserver/dialogs/KrFormServerDialogs.h"
#include "formserver/dialogs/tests/DialogFixtures.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/tests/empty_composer_view.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/resources/resource.h"
#include "formserver/views/KrComposerView.h"
#include "formserver/views/mms/CMMSForm.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/date_time_picker.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/rich_edit.h"
#include "platform/controls/small_controls.h"
#include "platform/gdi/picture.h"
#include "platform/net/net_settings.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::testing::UiDriver;
using platform::testing::UiWindow;

// Adds nothing but the inherited constructors. The creator in SetUp and Bare both make this class,
// so frames from either way behave alike.
class CBareFrame : public CMainFrame {
 public:
  using CMainFrame::CMainFrame;
};

// Keeps the driver that plays the user and the handles of frames made without a form object.
// Frames opened by a form object are not listed here; they belong to the form.
class FrameDialogsTest : public fstest::FormObjectTest {
 protected:
  void SetUp() override {
    fstest::FormObjectTest::SetUp();
    ASSERT_TRUE(dialog_fixtures::PrepareInstallRoot(sandbox_.Path("install"), KR_DATA_SOURCE_DIR,
                                                    KR_PICTURES_DIR));
    // Both kinds of message get an empty view, since the frame's own commands are what is looked
    // at. The MMS test replaces the second class before it opens its form.
    CMainFrame::SetViewClasses(RUNTIME_CLASS(CEmptyComposer), RUNTIME_CLASS(CEmptyComposer));
    KrFormFrame::SetCreator([](KrFormServer* form, LONG type, LONG verb) -> KrFormFrame* {
      return new CBareFrame(form, type, verb);
    });
    // Reports a fixed LAN connection, so the outcome does not depend on the network of the machine
    // running the tests.
    platform::SetNetworkStateProbe([] {
      platform::NetworkState state;
      state.lan = true;
      return state;
    });
  }
  void TearDown() override {
    for (HWND hwnd : bare_)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    platform::SetNetworkStateProbe(nullptr);
    fstest::FormObjectTest::TearDown();
  }
  // Makes a frame with no form object and therefore no message item. It returns null when the
  // window cannot be created, so check before use; only created frames are noted for TearDown.
  CMainFrame* Bare() {
    auto* frame = new CBareFrame(nullptr, 1, 0);
    if (!frame->CreateFormView(IDR_SMS_FRAME, "SMSWindow", 1)) return nullptr;
    bare_.push_back(frame->GetSafeHwnd());
    return frame;
  }
  static void Command(CMainFrame* frame, UINT id) {
    // Sent, not posted: the call returns only after the command, including its modal dialog, has
    // finished. The checks can follow directly, but the driver's step must be registered before.
    SendMessageA(frame->GetSafeHwnd(), WM_COMMAND, id, 0);
  }
  static SYSTEMTIME Utc(int h, int mi, int s = 0) {
    // The third field is the weekday, left at 0 here; the last is the milliseconds.
    return SYSTEMTIME{
        2026, 6, 0, 15, static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
  }
  // Compares date and time down to the second. The weekday and the milliseconds are left out,
  // since Utc sets them to 0 while a time from the frame may have them filled.
  static bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
  }

  UiDriver driver_;
  std::vector<HWND> bare_;
};

TEST_F(FrameDialogsTest, ScheduleKeepsTheSendTimeInUtc) {
  CMainFrame* frame = Bare();
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetSafeHwnd();
  frame->SetScheduled(false);
  driver_.OnDialog(IDD_MSG_OPTIONS_SMS, [&](UiWindow& w) {
    EXPECT_FALSE(IsWindowEnabled(hwnd)) << "the frame is held while the dialog is open";
    w.Click(IDC_SCHEDULE_AT);
    const SYSTEMTIME at{2026, 6, 0, 15, 14, 30, 0, 0};
    // Both pickers get the full value, so the result is right whichever parts the dialog takes
    // from the date and from the time control.
    for (int id : {IDC_SCHEDULE_DATE, IDC_SCHEDULE_TIME})
      SendMessageA(w.Control(id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&at));
    w.Click(IDOK);
  });
  Command(frame, ID_FRAME_SCHEDULE);
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  EXPECT_TRUE(frame->IsScheduled());
  EXPECT_TRUE(Same(frame->GetSendTime(), Utc(12, 30))) << "14:30 local is 12:30 UTC";

  // The dialog shows the stored time in local time; Cancel keeps both.
  driver_.OnDialog(IDD_MSG_OPTIONS_SMS, [](UiWindow& w) {
    SYSTEMTIME shown{};
    SendMessageA(w.Control(IDC_SCHEDULE_TIME), DTM_GETSYSTEMTIME, 0,
                 reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown.wHour, 14);
    EXPECT_EQ(shown.wMinute, 30);
    // Changes the choice before cancelling; otherwise the checks after it would pass even if
    // Cancel stored what the dialog shows.
    w.Click(IDC_SCHEDULE_NOW);
    w.Click(IDCANCEL);
  });
  Command(frame, ID_FRAME_SCHEDULE);
  EXPECT_TRUE(frame->IsScheduled());
  EXPECT_TRUE(Same(frame->GetSendTime(), Utc(12, 30)));

  // "Send immediately": not scheduled, and the send time is now in UTC.
  driver_.OnDialog(IDD_MSG_OPTIONS_SMS, [](UiWindow& w) {
    w.Click(IDC_SCHEDULE_NOW);
    w.Click(IDOK);
  });
  Command(frame, ID_FRAME_SCHEDULE);
  EXPECT_FALSE(frame->IsScheduled());
  // 10:00 is the pinned clock, so the 12:30 kept from the first run has been replaced and not
  // merely ignored.
  EXPECT_TRUE(Same(frame->GetSendTime(), Utc(10, 0)));
}

TEST_F(FrameDialogsTest, DeliveryStatusShowsTheItemsStatusLists) {
  IMessage* item = NewItem(0);
  ASSERT_NE(item, nullptr);
  // The lists are joined by position, with a semicolon after each entry. In "Delivered;;" the
  // first recipient has a text and the second an empty one, which the dialog shows as "Not
  // available".
  SetNamedText(item, NP_RECIP_MSISDNS, "+46701234567;+4930123456;");
  SetNamedText(item, NP_RECIP_NAMES, "Anna Berg;Bo Carlsson;");
  SetNamedText(item, NP_RECIP_STATUS_TEXTS, "Delivered;;");
  SetNamedText(item, NP_RECIP_STATUS_LABELS, "delivered;;");
  // Saved before the form is made, so that the form finds the lists in the item when it opens.
  Save(item);
  fstest::OpenForm& open = NewForm(item);
  ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  auto* frame = dynamic_cast<CMainFrame*>(open.object()->GetFrame());
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetSafeHwnd();
  driver_.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    const HWND list = w.Control(IDC_MESSAGE_STATUS_LIST);
    ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
    const struct {
      int row, column;
      const char* text;
    } cells[] = {{0, 0, "+46701234567"},
                 {0, 1, "Delivered"},
                 {1, 0, "+4930123456"},
                 {1, 1, "Not available"}};
    for (const auto& c : cells) {
      char text[128] = {};
      // The row goes in the message's first parameter and the column in the structure; the text is
      // written into the buffer given here, no longer than its stated size.
      LVITEMA lv{};
      lv.iSubItem = c.column;
      lv.pszText = text;
      lv.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, c.row, reinterpret_cast<LPARAM>(&lv));
      EXPECT_STREQ(text, c.text) << c.row << "," << c.column;
    }
    w.Click(IDCANCEL);
  });
  Command(frame, ID_FRAME_DELIVERY_STATUS);
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  // The list holds each dialog shown, so this also rules out a second one.
  EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{IDD_MESSAGE_STATUS});
}

// Without an item to build the message from, nothing is shown.
TEST_F(FrameDialogsTest, DeliveryStatusWithoutAnItemShowsNothing) {
  // This frame was made with a null form object, which is what leaves it without an item.
  CMainFrame* frame = Bare();
  ASSERT_NE(frame, nullptr);
  Command(frame, ID_FRAME_DELIVERY_STATUS);
  EXPECT_TRUE(driver_.DialogsShown().empty());
}

TEST_F(FrameDialogsTest, MessageOptionsOfAnMmsEncodeItsPicturesAgainOnlyWhenChanged) {
  // Puts the form server's dialogs in place; the options dialog of the MMS view is expected from
  // them.
  InstallFormServerDialogs();
  platform::controls::RegisterStandardControls();
  platform::controls::RegisterRichEditClass();
  InitCommonControls();
  // The second class is the one used for the item of type 4 opened next, so it must be set before
  // the form creates its frame.
  CMainFrame::SetViewClasses(RUNTIME_CLASS(CEmptyComposer), RUNTIME_CLASS(CMMSForm));
  fstest::OpenForm& open = NewForm(NewItem(4));
  ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  auto* frame = dynamic_cast<CMainFrame*>(open.object()->GetFrame());
  ASSERT_NE(frame, nullptr);
  auto* view = dynamic_cast<CMMSForm*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  // A detailed picture on the first page, chosen as the user chooses it.
  std::vector<std::uint8_t> rgba(400 * 300 * 4);
  // Every fourth byte is the opacity and stays at 255. The rest is scattered by a multiplication,
  // because such noise compresses badly: the encoded size then differs clearly between two
  // qualities, and the size text shows it.
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  const std::string picture = sandbox_.Path("noise.jpg");
  ASSERT_TRUE(platform::Picture(400, 300, std::move(rgba)).SaveJpeg(picture, 95));
  // The answer is queued first, since the command opens the file dialog and waits for it.
  driver_.AnswerNextFileDialog(picture);
  Command(frame, ID_MMS_INSERT_IMAGE);
  const HWND size = GetDlgItem(view->GetSafeHwnd(), IDC_MMS_SIZE);
  auto sizeText = [size] {
    char text[64] = {};
    GetWindowTextA(size, text, sizeof text);
    return std::string(text);
  };
  const std::string first = sizeText();
  ASSERT_FALSE(first.empty());
  // The table below counts on this starting value: two of its cases expect 50 to remain.
  ASSERT_EQ(view->GetImageQuality(), 50);

  struct Case {
    const char* what;
    int slider;  // the quality slider's new position, -1 to leave it
    int button;
    int quality;
    bool sizeChanges;
  };
  // The cases share one view and build on each other, so their order matters: the quality is still
  // 50 when the last one moves the slider to 10 and gets 100.
  const Case cases[] = {{"OK without a change", -1, IDOK, 50, false},
                        {"Cancel after moving the slider", 10, IDCANCEL, 50, false},
                        {"OK with the highest quality", 10, IDOK, 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read again for each case, so a change is measured against the state just before it.
    const std::string before = sizeText();
    driver_.OnDialog(IDD_MSG_OPTIONS_MMS, [&](UiWindow& w) {
      EXPECT_FALSE(IsWindowEnabled(frame->GetSafeHwnd())) << "the frame is held";
      if (c.slider >= 0)
        SendMessageA(w.Control(IDC_MMS_OPTIONS_QUALITY_SLIDER), TBM_SETPOS, TRUE, c.slider);
      w.Click(c.button);
    });
    Command(frame, ID_FRAME_IMAGE_OPTIONS);
    // Without this the two cases that expect no change would also pass if no dialog had opened.
    EXPECT_EQ(driver_.StepsLeft(), 0) << "the dialog opened from the frame's command";
    EXPECT_EQ(view->GetImageQuality(), c.quality);
    EXPECT_EQ(sizeText() != before, c.sizeChanges) << before << " -> " << sizeText();
  }
  // Closes the form without saving the inserted picture, so no question about saving can hold up
  // the test.
  open.form->ShutdownForm(SAVEOPTS_NOSAVE);
}

}  // namespace
