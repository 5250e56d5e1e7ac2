// The common controls in a modal dialog built from a template, worked through the UI driver as a
// user would: clicks, keys and typing reach each control through the dialog manager, and the
// dialog reads the controls back by their messages.
#include <gtest/gtest.h>

#include <string>

#include "platform/controls/common_controls.h"
#include "platform/controls/date_time_picker.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_view.h"
#include "platform/controls/rich_edit.h"
#include "platform/controls/small_controls.h"
#include "platform/controls/tests/common_control_test_util.h"
#include "platform/controls/tests/template_builder.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::testing::UiDriver;
using platform::testing::UiWindow;

// These ids tie the template items to the messages in ScheduleProc and to the driver's steps, so a
// control's id has to match in all three places.
enum : int {
  kList = 1182,
  kBody = 1144,
  kDate = 1127,
  kTime = 1129,
  kTrack = 1211,
  kSize = 1232,
  kSpin = 1215
};

INT_PTR ScheduleProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, kList);
      // A mask of 0 replaces the whole extended style, so exactly these two styles are on
      // afterwards.
      SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
      LVCOLUMNA col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 150;
      col.pszText = const_cast<char*>("Recipient");
      SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
      for (const char* name : {"Anna Berg", "Bertil Ek", "Cesar Lind"}) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        // An index past the end appends, so the names become rows 0, 1 and 2 in the order listed.
        item.iItem = 99;
        item.pszText = const_cast<char*>(name);
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
      }
      SendDlgItemMessageA(dialog, kTime, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("HH:mm"));
      // One value serves both pickers. The minutes stay 0 and the hour is 9, so one step up in the
      // time picker must read back as 10.
      SYSTEMTIME when{};
      when.wYear = 2026;
      when.wMonth = 12;
      when.wDay = 24;
      when.wHour = 9;
      SendDlgItemMessageA(dialog, kDate, DTM_SETSYSTEMTIME, GDT_VALID,
                          reinterpret_cast<LPARAM>(&when));
      SendDlgItemMessageA(dialog, kTime, DTM_SETSYSTEMTIME, GDT_VALID,
                          reinterpret_cast<LPARAM>(&when));
      SendDlgItemMessageA(dialog, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
      // The range goes in before the position, so 50 is judged against 10 to 100. One step up then
      // gives the 51 the test expects.
      SendDlgItemMessageA(dialog, kSpin, UDM_SETRANGE32, 10, 100);
      SendDlgItemMessageA(dialog, kSpin, UDM_SETPOS32, 0, 50);
      // A rich edit sends EN_CHANGE only when its event mask asks for it. The notification arrives
      // as WM_COMMAND and falls through to FALSE below.
      SendDlgItemMessageA(dialog, kBody, EM_SETEVENTMASK, 0, ENM_CHANGE);
      return TRUE;
    }
    case WM_COMMAND:
      // Only the id is looked at, so a click, Enter on the default button and Esc all end the
      // dialog the same way.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

class CommonControlsDriverTest : public platform::testing::SandboxTest {
 protected:
  // The window classes named in the template must be registered before the dialog is built,
  // because a template with an unknown class fails to create its dialog.
  void SetUp() override {
    platform::input::ResetForTesting();
    InitCommonControls();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "KrCommonDriverFrame";
    RegisterClassA(&wc);
    frame_ = CreateWindowExA(0, "KrCommonDriverFrame", "Sendora", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             60, 60, 600, 420, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame_);
  }
  void TearDown() override { DestroyWindow(frame_); }
  HWND frame_ = nullptr;
};

// DialogBoxIndirectParamA does not return until the dialog ends, so the steps are handed to the
// driver first and run inside that call. They copy the results into locals, which are checked once
// the dialog is gone.
TEST_F(CommonControlsDriverTest, AScheduleDialogWorkedByTheDriver) {
  using controls_test::TemplateBuilder;
  TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 260, 200, "Schedule");
  // Item order matters: UDS_AUTOBUDDY takes the control just before the up-down as its buddy, so
  // kSize must come directly before kSpin. The order is also the tab order.
  t.Item(0, "", kList, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 7, 120, 60,
         WC_LISTVIEWA)
      .Item(0, "", kBody, 0x1044 | WS_TABSTOP, 133, 7, 120, 60, RICHEDIT_CLASSA, WS_EX_CLIENTEDGE)
      .Item(0, "", kDate, DTS_RIGHTALIGN | WS_TABSTOP, 7, 75, 70, 14, DATETIMEPICK_CLASSA)
      .Item(0, "", kTime, DTS_UPDOWN | WS_TABSTOP, 82, 75, 45, 14, DATETIMEPICK_CLASSA)
      .Item(0, "", kTrack, TBS_AUTOTICKS | WS_TABSTOP, 133, 75, 120, 20, TRACKBAR_CLASSA)
      .Item(controls_test::kEdit, "", kSize, ES_NUMBER | WS_BORDER | WS_TABSTOP, 7, 100, 50, 14)
      .Item(0, "", kSpin, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 57, 100,
            10, 14, UPDOWN_CLASSA)
      .Item(controls_test::kButton, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 148, 179, 50, 14)
      .Item(controls_test::kButton, "Cancel", IDCANCEL, WS_TABSTOP, 203, 179, 50, 14);

  UiDriver ui;
  std::string body, size;
  // The starting values differ from the expected ones, so a handler that never ran cannot pass. -2
  // also differs from the -1 that LVM_GETNEXTITEM answers when nothing is selected.
  LRESULT selected = -2, checked = 0, track = -1;
  SYSTEMTIME date{}, time{};
  ui.OnDialogTitled("Schedule", [&](UiWindow& w) {
    HWND list = w.Control(kList);
    RECT row{};
    // LVM_GETITEMRECT reads the left field as the kind of rectangle wanted, then overwrites it
    // with the result.
    row.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    // Sixty pixels in, the click selects row 1 without touching the check box at the row's left
    // edge. Down then moves to row 2 and Space ticks it.
    w.ClickAt(kList, POINT{row.left + 60, (row.top + row.bottom) / 2});
    w.Key(VK_DOWN);
    w.Key(VK_SPACE);
    w.Type(kBody, "Meeting moved");
    w.Click(kTime);
    w.Key(VK_UP);
    // Wherever the click leaves the thumb, End moves it to the top of the range, so the expected
    // 10 does not depend on the click position.
    w.Click(kTrack);
    w.Key(VK_END);
    // The focus is in the edit, not the up-down. UDS_ARROWKEYS lets the up-down take the arrow
    // from its buddy, and UDS_SETBUDDYINT writes the new number back as text.
    w.Click(kSize);
    w.Key(VK_UP);
    // Starting from -1 includes row 0 in the search.
    selected = SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    checked = SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK);
    body = w.Text(kBody);
    size = w.Text(kSize);
    // The controls are destroyed with the dialog, so everything is read before the click on OK.
    SendMessageA(w.Control(kDate), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
    SendMessageA(w.Control(kTime), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    track = SendMessageA(w.Control(kTrack), TBM_GETPOS, 0, 0);
    EXPECT_TRUE(w.Render(controls_test::ArtefactPath("driver_schedule_dialog.png")));
    w.Click(IDOK);
  });
  auto built = t.Build();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, built, frame_, &ScheduleProc, 0), IDOK);
  EXPECT_EQ(selected, 2);
  // With check boxes, state image 1 is unticked and 2 is ticked.
  EXPECT_EQ(checked, static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
  EXPECT_EQ(body, "Meeting moved");
  EXPECT_EQ(time.wHour, 10);
  EXPECT_EQ(date.wDay, 24);
  EXPECT_EQ(track, 10);
  EXPECT_EQ(size, "51");
  EXPECT_EQ(ui.StepsLeft(), 0);
}

}  // namespace
