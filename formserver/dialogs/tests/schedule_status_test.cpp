// Schedule Message and Delivery Status over the real text table, a pinned clock and time zone
// (12:30:20 local, two hours east of UTC) and the network probe.
#include <gtest/gtest.h>

#include <memory>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/CMsgRecipient.h"
#include "formserver/dialogs/CDlgMessageStatus.h"
#include "formserver/dialogs/CDlgMsgOptionsSMS.h"
#include "formserver/dialogs/tests/DialogTestSupport.h"
#include "formserver/resources/resource.h"
#include "platform/controls/date_time_picker.h"
#include "platform/controls/list_view.h"
#include "platform/window/input.h"

namespace {

using dialogs_test::DialogTest;
using dialogs_test::InDialog;
using dialogs_test::Utc;
using platform::testing::ListViewCell;
using platform::testing::UiWindow;

std::string Title(const UiWindow& w) {
  char text[256] = {};
  GetWindowTextA(w.hwnd(), text, sizeof text);
  return text;
}
// A time on 17 December 2026, the day of the pinned clock, with seconds 0. The third field is the
// day of the week and is left at 0.
SYSTEMTIME Local(int h, int mi) {
  return SYSTEMTIME{2026, 12, 0, 17, static_cast<WORD>(h), static_cast<WORD>(mi), 0, 0};
}
// Both pickers get the full date and time, because each holds a complete SYSTEMTIME. Setting the
// time picker alone would leave a dialog opened for 18 December on that day, and 12:30 would then
// be a valid time, a day ahead.
void SetPickers(const UiWindow& w, const SYSTEMTIME& t) {
  for (int id : {IDC_SCHEDULE_DATE, IDC_SCHEDULE_TIME})
    SendMessageA(w.Control(id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
}
// The result holds a date and a time whichever picker is asked, so callers take the day from the
// date picker and the hour and minute from the time picker.
SYSTEMTIME Picker(const UiWindow& w, int id) {
  SYSTEMTIME t{};
  SendMessageA(w.Control(id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
  return t;
}

// OpenScheduled gives tests a start value that differs from the pinned now in both day and time. A
// value that was kept can thus be told from one taken from the clock or from the pickers.
class ScheduleTest : public DialogTest {
 protected:
  // The opener's values: scheduled for 18 December, 09:15 local.
  void OpenScheduled(CDlgMsgOptionsSMS& dialog) {
    dialog.m_bScheduled = true;
    dialog.m_dtScheduled = COleDateTime(2026, 12, 18, 9, 15, 0);
  }
};

// The clock stands at 12:30:20 and the pickers at 12:31:00, only 40 seconds ahead, which is
// enough: there is no minimum lead of a full minute.
TEST_F(ScheduleTest, NextMinuteIsTakenInWholeMinutes) {
  CDlgMsgOptionsSMS dialog;
  driver_.OnDialog(IDD_MSG_OPTIONS_SMS, [](UiWindow& w) {
    // An unscheduled dialog opens with its pickers disabled, so "Send at" is chosen first, as a
    // user would have to.
    w.Click(IDC_SCHEDULE_AT);
    SetPickers(w, Local(12, 31));
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(dialog.m_bScheduled);
  EXPECT_EQ(dialog.m_dtScheduled, COleDateTime(2026, 12, 17, 12, 31, 0)) << "seconds 0";
  EXPECT_TRUE(driver_.Boxes().empty());
}

// The current minute is not later than now: one error box, the dialog stays, nothing changes,
// whether OK is clicked or Return pressed (Return runs the OK handling once).
TEST_F(ScheduleTest, CurrentMinuteIsRefusedOnceByOkAndByReturn) {
  for (const bool byReturn : {false, true}) {
    SCOPED_TRACE(byReturn ? "Return" : "OK");
    platform::testing::UiDriver driver;
    CDlgMsgOptionsSMS dialog;
    // Opened for 18 December, 09:15, so the checks after Cancel can show that the refused 12:30
    // never reached the members.
    OpenScheduled(dialog);
    driver.OnDialog(IDD_MSG_OPTIONS_SMS, [&](UiWindow& w) {
      // 12:30:00 lies 20 seconds before the pinned 12:30:20, so the current minute counts as past.
      SetPickers(w, Local(12, 30));
      if (byReturn) {
        // With the focus on a radio button, Return has to go through the dialog's default handling
        // and is not simply the press of a focused OK button.
        SetFocus(w.Control(IDC_SCHEDULE_AT));
        w.Key(VK_RETURN);
      } else {
        w.Click(IDOK);
      }
    });
    // This step runs after the error box and ends the dialog, which the refused OK must have left
    // open.
    driver.OnDialog(IDD_MSG_OPTIONS_SMS, [&](UiWindow& w) {
      EXPECT_TRUE(IsWindowVisible(w.hwnd())) << "the dialog stays";
      w.Click(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    const auto boxes = driver.Boxes();
    // If Return ran the OK handling twice, there would be two boxes here.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The selected date and time is not valid, Please change the selection!");
    EXPECT_EQ(boxes[0].caption, "Brevix Outlook Error");
    // The mask leaves out the other style bits, such as those for the buttons.
    EXPECT_EQ(boxes[0].style & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(dialog.m_bScheduled);
    EXPECT_EQ(dialog.m_dtScheduled, COleDateTime(2026, 12, 18, 9, 15, 0));
  }
}

// OK with "Send immediately" clears m_bScheduled but leaves m_dtScheduled at the old time. Whoever
// reads the result must look at the flag first, as the time alone does not say that the message is
// scheduled.
TEST_F(ScheduleTest, SendImmediatelyLeavesTheOpenersTime) {
  CDlgMsgOptionsSMS dialog;
  OpenScheduled(dialog);
  driver_.OnDialog(IDD_MSG_OPTIONS_SMS, [](UiWindow& w) {
    EXPECT_TRUE(w.Checked(IDC_SCHEDULE_AT));
    const SYSTEMTIME date = Picker(w, IDC_SCHEDULE_DATE), time = Picker(w, IDC_SCHEDULE_TIME);
    EXPECT_EQ(date.wDay, 18);
    EXPECT_EQ(time.wHour, 9);
    EXPECT_EQ(time.wMinute, 15);
    w.Click(IDC_SCHEDULE_NOW);
    EXPECT_FALSE(w.Enabled(IDC_SCHEDULE_DATE));
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(dialog.m_bScheduled);
  EXPECT_EQ(dialog.m_dtScheduled, COleDateTime(2026, 12, 18, 9, 15, 0));
}

// 20:45 is later than the pinned now and would be accepted on OK, so it is Cancel that keeps the
// old values here and not a failed time check.
TEST_F(ScheduleTest, CancelAfterChangingThePickersChangesNothing) {
  CDlgMsgOptionsSMS dialog;
  OpenScheduled(dialog);
  driver_.OnDialog(IDD_MSG_OPTIONS_SMS, [](UiWindow& w) {
    SetPickers(w, Local(20, 45));
    w.Click(IDC_SCHEDULE_NOW);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(dialog.m_bScheduled);
  EXPECT_EQ(dialog.m_dtScheduled, COleDateTime(2026, 12, 18, 9, 15, 0));
}

TEST_F(ScheduleTest, UnscheduledShowsNowWithThePickersDisabledUntilSendAt) {
  CDlgMsgOptionsSMS dialog;
  driver_.OnDialog(IDD_MSG_OPTIONS_SMS, [](UiWindow& w) {
    EXPECT_TRUE(w.Checked(IDC_SCHEDULE_NOW));
    EXPECT_FALSE(w.Checked(IDC_SCHEDULE_AT));
    const SYSTEMTIME date = Picker(w, IDC_SCHEDULE_DATE), time = Picker(w, IDC_SCHEDULE_TIME);
    EXPECT_EQ(date.wYear, 2026);
    EXPECT_EQ(date.wMonth, 12);
    EXPECT_EQ(date.wDay, 17);
    // The pinned clock reads 10:30 in UTC, so an hour of 10 here would mean that the change to
    // local time was left out.
    EXPECT_EQ(time.wHour, 12) << "local time";
    EXPECT_EQ(time.wMinute, 30);
    EXPECT_FALSE(w.Enabled(IDC_SCHEDULE_DATE));
    EXPECT_FALSE(w.Enabled(IDC_SCHEDULE_TIME));
    EXPECT_EQ(Title(w), "Schedule Message");
    EXPECT_EQ(w.Text(IDC_SCHEDULE_AT), "Send at");
    EXPECT_TRUE(w.Render(Png("schedule_unscheduled.png")));
    w.Click(IDC_SCHEDULE_AT);
    EXPECT_TRUE(w.Enabled(IDC_SCHEDULE_DATE));
    EXPECT_TRUE(w.Enabled(IDC_SCHEDULE_TIME));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// A longer label from the language file moves the line beside it right and shortens it, so it
// still ends where the line above the buttons ends.
TEST_F(ScheduleTest, TheSectionLineFollowsTheLabelsLength) {
  // The labels have 16 and 32 characters. The same layout checks run on both, so a line at a fixed
  // place would fail at least one of them.
  for (const char* label : {"Delivery Options", "Zustelloptionen dieser Nachricht"}) {
    SCOPED_TRACE(label);
    SetLang("MessageOption.labelDeliveryOptions", label);
    platform::testing::UiDriver driver;
    CDlgMsgOptionsSMS dialog;
    driver.OnDialog(IDD_MSG_OPTIONS_SMS, [&](UiWindow& w) {
      const RECT l = InDialog(w.hwnd(), w.Control(IDC_SCHEDULE_LABEL));
      const RECT top = InDialog(w.hwnd(), w.Control(IDC_SCHEDULE_LINE));
      const RECT bottom = InDialog(w.hwnd(), w.Control(IDC_SCHEDULE_BOTTOM_LINE));
      EXPECT_EQ(w.Text(IDC_SCHEDULE_LABEL), label);
      // The line starts 6 pixels after the label and keeps its right end, so its width shrinks by
      // as much as the label grows. It sits at half the label's height, rounded down: for a label
      // 13 pixels high, 6 below its top.
      EXPECT_EQ(top.left, l.right + 6);
      EXPECT_EQ(top.right, bottom.right);
      EXPECT_EQ(top.bottom - top.top, 2);
      EXPECT_EQ(top.top, l.top + (l.bottom - l.top) / 2);
      // The limit of 20 characters parts the two labels, so each writes a picture of its own.
      EXPECT_TRUE(w.Render(Png(std::string("schedule_label_") +
                               (std::string(label).size() > 20 ? "long" : "short") + ".png")));
      w.Click(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
}

class StatusTest : public DialogTest {
 protected:
  // Builds a message with one recipient for each row, a pair of recipient list and status text.
  // Numbers count up from +49170000001 in row order, which lets a test tell the rows of the dialog
  // apart. An empty text stands for a recipient with no status of its own, for whom the dialog has
  // to find a fallback.
  std::unique_ptr<CKrMessage> Message(const FILETIME& sendTime, int status,
                                      const std::vector<std::pair<int, std::string>>& rows) {
    auto message = std::make_unique<CKrMessage>();
    message->SetSendDate(sendTime);
    message->SetStatus(status, 1);
    int n = 0;
    for (const auto& [list, text] : rows) {
      const std::string number = "+4917000000" + std::to_string(++n);
      message->AddRecipient(new CMsgRecipient("R" + std::to_string(n), "R", number, list, text, ""),
                            list);
    }
    return message;
  }
  // Static, so that step lambdas which capture nothing can call it.
  static int Rows(HWND list) {
    return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  }
};

// The order of choice: a recipient's own text wins, even before the send time. Without one, a send
// time still ahead gives "Scheduled" whatever the status or connection. Once it is reached, status
// 3 without a connection gives "Awaiting internet connection...", and the other cases listed give
// "Not available".
TEST_F(StatusTest, FallBackTextsFollowSendTimeStatusAndConnection) {
  // The pinned clock is 10:30:20 in UTC, so 11:00 is about half an hour ahead and 10:00 about half
  // an hour past. Read as local times, both would be past.
  const FILETIME future = Utc(2026, 12, 17, 11, 0, 0), reached = Utc(2026, 12, 17, 10, 0, 0);
  const struct {
    FILETIME sendTime;
    int status;
    bool connected;
    const char* own;
    const char* shown;
  } cases[] = {
      {future, 3, false, "", "Scheduled"},
      {future, 5, true, "", "Scheduled"},
      {reached, 3, false, "", "Awaiting internet connection..."},
      {reached, 3, true, "", "Not available"},
      {reached, 5, false, "", "Not available"},
      {future, 3, false, "Delivered", "Delivered"},
      {reached, 3, false, "Delivered", "Delivered"},
      // The server's text as the envelope keeps it (escaped), shown plain.
      {reached, 3, false, "Refused: \\<4\\> \\& \\\"x\\\"", "Refused: <4> & \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " status " + std::to_string(c.status) +
                 (c.connected ? " connected" : " offline"));
    // Set before the dialog opens, since the fallback text depends on the connection found during
    // the run.
    connected_ = c.connected;
    // Two recipients with the same text show that the fallback is worked out for every row and not
    // just the first.
    auto message = Message(c.sendTime, c.status, {{RECIPIENTS_TO, c.own}, {RECIPIENTS_TO, c.own}});
    platform::testing::UiDriver driver;
    CDlgMessageStatus dialog;
    driver.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
      const HWND list = w.Control(IDC_MESSAGE_STATUS_LIST);
      ASSERT_EQ(Rows(list), 2);
      EXPECT_EQ(ListViewCell(list, 0, 0), "+49170000001");
      EXPECT_EQ(ListViewCell(list, 1, 0), "+49170000002");
      EXPECT_EQ(ListViewCell(list, 0, 1), c.shown);
      EXPECT_EQ(ListViewCell(list, 1, 1), c.shown);
      w.Click(IDCANCEL);
    });
    EXPECT_EQ(dialog.RunModal(message.get(), nullptr), IDCANCEL);
  }
}

// The Cc recipient has a text of its own and is still left out, so the list a recipient belongs to
// decides, not its status. With no To recipient the dialog opens all the same, with an empty list.
TEST_F(StatusTest, CcAndBccRecipientsAreNotListed) {
  auto message =
      Message(Utc(2026, 12, 17, 10, 0, 0), 3, {{RECIPIENTS_CC, "Delivered"}, {RECIPIENTS_BCC, ""}});
  CDlgMessageStatus dialog;
  driver_.OnDialog(IDD_MESSAGE_STATUS, [](UiWindow& w) {
    EXPECT_EQ(Rows(w.Control(IDC_MESSAGE_STATUS_LIST)), 0);
    EXPECT_EQ(Title(w), "Delivery Status");
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.RunModal(message.get(), nullptr), IDCANCEL);
}

TEST_F(StatusTest, BetaTitleAndLayoutAfterResize) {
  // The title is made when the dialog opens, so the setting has to be stored first. Its value 3 is
  // the number in "Beta 3".
  SetDword("ProdMode", 3);
  auto message = Message(Utc(2026, 12, 17, 10, 0, 0), 3, {{RECIPIENTS_TO, "Delivered"}});
  CDlgMessageStatus dialog;
  driver_.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
    EXPECT_EQ(Title(w), "Delivery Status - Beta 3");
    EXPECT_EQ(w.Text(IDCANCEL), "Close");
    // One size after the other in the same window, the second smaller in both directions, so the
    // layout has to follow shrinking too.
    for (const SIZE size : {SIZE{420, 300}, SIZE{300, 200}}) {
      // The flags make Windows ignore the position and the null window. The size given includes
      // the frame, which is why the client area is read back before measuring.
      SetWindowPos(w.hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
      RECT client{};
      GetClientRect(w.hwnd(), &client);
      const RECT list = InDialog(w.hwnd(), w.Control(IDC_MESSAGE_STATUS_LIST));
      const RECT close = InDialog(w.hwnd(), w.Control(IDCANCEL));
      // In a client area W wide and H high, the list runs from (1, 2) to (W - 1, H - 33). The
      // button starts at (W - 80, H - 28) and measures 78 by 25, which leaves 2 pixels to its
      // right, 3 below it and 5 between it and the list.
      EXPECT_EQ(list.left, 1);
      EXPECT_EQ(list.top, 2);
      EXPECT_EQ(client.right - list.right, 1);
      EXPECT_EQ(client.bottom - list.bottom, 33);
      EXPECT_EQ(close.right - close.left, 78);
      EXPECT_EQ(close.bottom - close.top, 25);
      EXPECT_EQ(client.right - close.left, 80);
      EXPECT_EQ(client.bottom - close.top, 28);
    }
    EXPECT_TRUE(w.Render(Png("delivery_status_resized.png")));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.RunModal(message.get(), nullptr), IDCANCEL);
}

TEST_F(StatusTest, ReturnKeepsItOpenEscapeEndsIt) {
  auto message = Message(Utc(2026, 12, 17, 10, 0, 0), 3, {{RECIPIENTS_TO, ""}});
  CDlgMessageStatus dialog;
  driver_.OnDialog(IDD_MESSAGE_STATUS, [](UiWindow& w) {
    // The focus starts on the list, so Return is pressed there and not on the Close button.
    EXPECT_EQ(GetFocus(), w.Control(IDC_MESSAGE_STATUS_LIST));
    w.Key(VK_RETURN);
  });
  // This step can run only if Return left the dialog open; otherwise it would still be waiting
  // when RunModal comes back.
  driver_.OnDialog(IDD_MESSAGE_STATUS, [](UiWindow& w) { w.Key(VK_ESCAPE); });
  EXPECT_EQ(dialog.RunModal(message.get(), nullptr), IDCANCEL);
  EXPECT_EQ(driver_.StepsLeft(), 0) << "Return left the dialog open for the second step";
}

// F1 opens the page's help address from the language file; an address that is not http(s) is
// refused and nothing is opened.
TEST_F(StatusTest, F1OpensOnlyWebAddresses) {
  // A null address leaves the language file as it is. That row comes first, before a later row has
  // put its own address in place.
  const struct {
    const char* address;
    std::vector<std::string> opened;
  } cases[] = {
      {nullptr, {"https://help.korvanta.example/zu/4.1/help/en/"}},
      {"https://help.example.org/status", {"https://help.example.org/status"}},
      {"file:///etc/passwd", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address ? c.address : "shipped");
    if (c.address) SetLang("Help.MessageStatus", c.address);
    // Empties the record, so that each row is compared with its own openings and not those of the
    // rows before.
    platform::shell::ClearShellRecord();
    auto message = Message(Utc(2026, 12, 17, 10, 0, 0), 3, {{RECIPIENTS_TO, ""}});
    platform::testing::UiDriver driver;
    CDlgMessageStatus dialog;
    driver.OnDialog(IDD_MESSAGE_STATUS, [](UiWindow& w) {
      w.Key(VK_F1);
      w.Click(IDCANCEL);
    });
    EXPECT_EQ(dialog.RunModal(message.get(), nullptr), IDCANCEL);
    EXPECT_EQ(OpenedUrls(), c.opened);
    // No refused entry may appear either: a bad address has to be stopped by the dialog itself,
    // before it is handed to the shell.
    for (const auto& r : platform::shell::ReadShellRecord()) EXPECT_NE(r.kind, "refused");
  }
}

// The parent's window is disabled while the dialog runs and enabled again afterwards.
TEST_F(StatusTest, TheParentIsHeldDisabledForTheRun) {
  // A top-level window this time, so the parent passed in is itself the one that owns the dialog
  // and is disabled.
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, "Static", "Parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr));
  auto message = Message(Utc(2026, 12, 17, 10, 0, 0), 3, {{RECIPIENTS_TO, ""}});
  CDlgMessageStatus dialog;
  driver_.OnDialog(IDD_MESSAGE_STATUS, [&](UiWindow& w) {
    EXPECT_FALSE(IsWindowEnabled(parent.m_hWnd));
    EXPECT_EQ(GetWindow(w.hwnd(), GW_OWNER), parent.m_hWnd);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.RunModal(message.get(), &parent), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(parent.m_hWnd));
  // The dialog's window is gone once RunModal returns, though the dialog object lives on to the
  // end of the test.
  EXPECT_FALSE(IsWindow(dialog.m_hWnd));
  parent.DestroyWindow();
}

}  // namespace
