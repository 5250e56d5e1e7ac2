// The engine's delivery-status dialog: which status text each recipient shows, its keys and its
// layout; and the options builder's mode that opens it for a message's XML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CDlgMessageStatus.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/CMsgRecipient.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/branding/CBranding.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/window.h"

namespace {

using platform::testing::ListViewCell;
using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

// A send time `days` days from now.
FILETIME DaysFromNow(int days) {
  // A FILETIME counts steps of 100 nanoseconds in UTC, so a day is 24 * 3600 * 10000000 =
  // 864000000000 steps. The two halves are joined into one number for the sum, so that a carry
  // from the low half reaches the high one, and are split again at the end.
  SYSTEMTIME now{};
  GetSystemTime(&now);
  FILETIME ft{};
  SystemTimeToFileTime(&now, &ft);
  std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  ticks += static_cast<std::uint64_t>(days) * 24 * 3600 * 10000000ULL;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

class MessageStatusTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // The window classes have to be registered before a dialog can create controls of them.
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
  }
  // The status column of every row, as the dialog shows it for the message.
  std::vector<std::string> Statuses(const CKrMessage& message, bool online) {
    std::vector<std::string> statuses;
    // The handler is set first because ShowStatus doesn't return until the dialog closes. It runs
    // meanwhile, reads column 1 of each row and clicks IDCANCEL, without which the call would not
    // end.
    driver_.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
      const HWND list = w.Control(IDC_MESSAGE_STATUS_LIST);
      for (int row = 0; row < SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); ++row)
        statuses.push_back(ListViewCell(list, row, 1));
      w.Click(IDCANCEL);
    });
    CDlgMessageStatus dialog;
    EXPECT_EQ(dialog.ShowStatus(&message, online), IDCANCEL);
    return statuses;
  }

  CWinApp app_{"Status test"};
  UiDriver driver_;
};

TEST_F(MessageStatusTest, RecipientsWithoutAStatusShowWhatTheMessageWaitsFor) {
  // Each row is a message with two recipients. Ann has no status, so she shows what is derived
  // from the send date, the message status and the connection; Bo shows his own "Delivered" in
  // each case. A future send date gives "Scheduled" although the status is pending and the engine
  // online.
  const struct {
    const char* name;
    int days;  // 0: immediate
    int status;
    bool online;
    const char* shown;
  } rows[] = {
      {"Future", 1, MSGSTATUS_PENDING, true, "Scheduled"},
      {"PendingOffline", 0, MSGSTATUS_PENDING, false, "Awaiting internet connection..."},
      {"PendingOnline", 0, MSGSTATUS_PENDING, true, "Not available"},
      {"SentOffline", 0, MSGSTATUS_SENT, false, "Not available"},
  };
  for (const auto& row : rows) {
    CKrMessage message;
    // With 0 days no send date is set at all, which is how a message for immediate sending looks.
    if (row.days != 0) message.SetSendDate(DaysFromNow(row.days));
    message.AddRecipient(new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "", ""), 0);
    message.AddRecipient(new CMsgRecipient("Bo", "+4790000002", "+4790000002", 0, "Delivered", "F"),
                         0);
    message.SetStatus(row.status, 1);
    EXPECT_EQ(Statuses(message, row.online), (std::vector<std::string>{row.shown, "Delivered"}))
        << row.name;
  }
}

TEST_F(MessageStatusTest, EnterIsIgnoredCloseEndsAndTheLayoutFollowsTheFrame) {
  CKrMessage message;
  // The literal holds a backslash before the apostrophe, as in Can\'t; the list has to show it
  // without one. The last argument is the recipient kind: of 0, 1 and 2, just kind 0 gets a row.
  message.AddRecipient(
      new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "Can\\'t deliver", ""), 0);
  message.AddRecipient(new CMsgRecipient("Cc", "+4790000003", "+4790000003", 1, "", ""), 1);
  message.AddRecipient(new CMsgRecipient("Bcc", "+4790000004", "+4790000004", 2, "", ""), 2);
  bool openAfterEnter = false;
  driver_.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
    const HWND list = w.Control(IDC_MESSAGE_STATUS_LIST);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1) << "no copy recipients";
    EXPECT_EQ(ListViewCell(list, 0, 0), "+4790000001");
    EXPECT_EQ(ListViewCell(list, 0, 1), "Can't deliver");
    EXPECT_EQ(w.Text(IDCANCEL), "Close");
    w.Key(VK_RETURN);
    // Noted here and checked after the dialog has closed, when the window can no longer be asked.
    openAfterEnter = IsWindow(w.hwnd()) && IsWindowVisible(w.hwnd());
    RECT frame{};
    GetWindowRect(w.hwnd(), &frame);
    // Changes the size alone, growing the frame by 120 and 60, so the places measured below are
    // those after a resize and not those from the template.
    SetWindowPos(w.hwnd(), nullptr, 0, 0, frame.right - frame.left + 120,
                 frame.bottom - frame.top + 60, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{}, button{}, listPlace{};
    GetClientRect(w.hwnd(), &client);
    GetWindowRect(w.Control(IDCANCEL), &button);
    // Converts from screen to client coordinates, treating the rectangle as its two corner points.
    MapWindowPoints(nullptr, w.hwnd(), reinterpret_cast<POINT*>(&button), 2);
    GetWindowRect(list, &listPlace);
    MapWindowPoints(nullptr, w.hwnd(), reinterpret_cast<POINT*>(&listPlace), 2);
    // With a client area of 400 by 300, the button's right and bottom edges are at 398 and 297,
    // and the list runs from (1, 2) to (399, 267). The 33 left below the list make room for the
    // button.
    EXPECT_EQ(client.right - button.right, 2);
    EXPECT_EQ(client.bottom - button.bottom, 3);
    EXPECT_EQ(listPlace.left, 1);
    EXPECT_EQ(listPlace.top, 2);
    EXPECT_EQ(listPlace.right, client.right - 1);
    EXPECT_EQ(listPlace.bottom, client.bottom - 33);
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("221.png")));
    w.Click(IDCANCEL);
  });
  CDlgMessageStatus dialog;
  EXPECT_EQ(dialog.ShowStatus(&message, true), IDCANCEL);
  EXPECT_TRUE(openAfterEnter);
}

TEST_F(MessageStatusTest, TheOptionsBuilderShowsTheStatusOfAMessagesXmlAndAnswersMinusOne) {
  CKrMessage message;
  message.SetText("Hello");
  message.AddRecipient(new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "", ""), 0);
  message.SetStatus(MSGSTATUS_SENT, 1);
  const std::string good = message.GetXmlText();
  // A body the parser can't read: the builder drops it and still shows the recipients.
  std::string broken = good;
  const size_t body = broken.find("<body>");
  const size_t recipients = broken.find("<recipients>");
  ASSERT_TRUE(body != std::string::npos && recipients != std::string::npos) << good;
  // Cuts from <body> up to <recipients>, the old closing tag included. The CDATA section ends at
  // the first "]]>", which leaves "<& world" as bare markup that is not well formed. The
  // recipients stay as they were.
  broken.replace(body, recipients - body, "<body><![CDATA[Hello ]]> <& world]]>");
  // Makes sure the text really can't be parsed; otherwise the second round would repeat the first.
  ASSERT_TRUE(FAILED(CKrMessage().Construct(broken)));

  // The cast gives both pointers one type, which the braced list needs for its element type to be
  // deduced.
  for (const std::string* xml : {&good, static_cast<const std::string*>(&broken)}) {
    std::vector<std::string> rows;
    driver_.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
      rows = w.Items(IDC_MESSAGE_STATUS_LIST);
      w.Click(IDCANCEL);
    });
    COptionsWnd options;
    // The result is -1 even though the dialog was shown and closed with IDCANCEL, so a caller
    // can't tell from it whether there was one.
    EXPECT_EQ(options.DoModal(nullptr, kOptionsDeliveryStatusMode, xml), -1);
    EXPECT_EQ(rows, std::vector<std::string>{"+4790000001"});
  }
  // Nothing readable, or no text at all: nothing is shown.
  const std::string junk = "<msg><body>";
  COptionsWnd options;
  EXPECT_EQ(options.DoModal(nullptr, kOptionsDeliveryStatusMode, &junk), -1);
  EXPECT_EQ(options.DoModal(nullptr, kOptionsDeliveryStatusMode, nullptr), -1);
  // Both dialogs come from the loop; the calls with junk and with null added none.
  EXPECT_EQ(driver_.DialogsShown().size(), 2u);
}

}  // namespace
