// The date-time picker: values set and read, invalid values refused, the "HH:mm" up-down form
// edited by arrows and digits, the drop-down month grid, and pictures.
#include "platform/controls/date_time_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/tests/common_control_test_util.h"

namespace {

using controls_test::Host;

// Nothing is checked here, so the tests can build impossible dates too. The day of the week stays
// 0, which lets a test see whether the control works it out.
SYSTEMTIME Time(int y, int mo, int d, int h = 0, int mi = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  return t;
}

class DateTimePickerTest : public controls_test::ControlTest {
 protected:
  static std::string Text(HWND hwnd) {
    char text[64] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
  }
  // The result starts zeroed, so a control that writes nothing reads back as zeros. The message's
  // answer, GDT_VALID or GDT_NONE, goes to flag when the caller asks for it.
  static SYSTEMTIME Get(HWND hwnd, LRESULT* flag = nullptr) {
    SYSTEMTIME t{};
    const LRESULT r = SendMessageA(hwnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    if (flag) *flag = r;
    return t;
  }
  // The answer is the control's own verdict: false means the value was refused.
  static bool Set(HWND hwnd, const SYSTEMTIME& t) {
    return SendMessageA(hwnd, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)) != 0;
  }
  std::vector<SYSTEMTIME> changes_;
  void RecordChanges() {
    Host().on_notify = [this](NMHDR* h) -> LRESULT {
      // The code must be checked before the cast, since only this notification carries an
      // NMDATETIMECHANGE behind its header.
      if (h->code == DTN_DATETIMECHANGE)
        changes_.push_back(reinterpret_cast<NMDATETIMECHANGE*>(h)->st);
      return 0;
    };
  }
};

TEST_F(DateTimePickerTest, DatesSetAndReadAndInvalidOnesRefused) {
  HWND date = Make(DATETIMEPICK_CLASSA, DTS_RIGHTALIGN, 10, 10, 120, 22, 1127);
  ASSERT_TRUE(Set(date, Time(2026, 12, 24, 18, 30)));
  // The text shows only the date, but the hour is kept as well, as the read below proves.
  EXPECT_EQ(Text(date), "12/24/2026");
  LRESULT flag = -5;
  SYSTEMTIME got = Get(date, &flag);
  EXPECT_EQ(flag, GDT_VALID);
  EXPECT_EQ(got.wDay, 24);
  EXPECT_EQ(got.wHour, 18);
  EXPECT_EQ(got.wDayOfWeek, 4) << "a Thursday";
  // Each entry breaks one limit: 2026 is no leap year, there is no month 13, April has 30 days,
  // 1500 is too early, and hours and minutes end at 23 and 59.
  const SYSTEMTIME invalid[] = {Time(2026, 2, 29),       Time(2026, 13, 1),
                                Time(2026, 4, 31),       Time(1500, 1, 1),
                                Time(2026, 1, 1, 24, 0), Time(2026, 1, 1, 10, 60)};
  for (const auto& t : invalid) {
    EXPECT_FALSE(Set(date, t)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    // None of the refused values has month 12, so even a partly stored one would show here.
    EXPECT_EQ(Get(date).wMonth, 12) << "the value stays";
  }
  // 2028 is a leap year. This value also lies beyond the range set below, which gives the range
  // something to move.
  EXPECT_TRUE(Set(date, Time(2028, 2, 29)));
  EXPECT_FALSE(SendMessageA(date, DTM_SETSYSTEMTIME, GDT_NONE, 0))
      << "no 'none' without DTS_SHOWNONE";
  HWND optional = Make(DATETIMEPICK_CLASSA, DTS_SHOWNONE, 10, 40, 140, 22, 1128);
  ASSERT_TRUE(SendMessageA(optional, DTM_SETSYSTEMTIME, GDT_NONE, 0));
  Get(optional, &flag);
  EXPECT_EQ(flag, GDT_NONE);
  // A range keeps the user's and the program's values inside it.
  SYSTEMTIME range[2] = {Time(2026, 1, 1), Time(2026, 12, 31, 23, 59)};
  ASSERT_TRUE(
      SendMessageA(date, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
  EXPECT_EQ(Get(date).wYear, 2026) << "moved into the range";
  // Setting a range moves a value already held, but a new value outside the range is refused
  // instead.
  EXPECT_FALSE(Set(date, Time(2027, 1, 1)));
}

TEST_F(DateTimePickerTest, TimeFieldsByArrowsAndDigits) {
  HWND time = Make(DATETIMEPICK_CLASSA, DTS_UPDOWN, 10, 10, 80, 22, 1129);
  ASSERT_TRUE(SendMessageA(time, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("HH:mm")));
  ASSERT_TRUE(Set(time, Time(2026, 12, 17, 9, 5)));
  EXPECT_EQ(Text(time), "09:05");
  RecordChanges();
  SetFocus(time);
  // Each step starts from the text the one before left, so the order matters. After "23" the next
  // Up changes the minutes, 23:05 to 23:06, so two digits complete a field and move on. Left and
  // Up then wrap the hour from 23 to 00 and leave the minutes alone.
  struct Step {
    std::vector<int> keys;
    const char* typed;
    const char* text;
  } steps[] = {
      {{VK_UP}, "", "10:05"},      {{VK_DOWN, VK_DOWN}, "", "08:05"}, {{}, "23", "23:05"},
      {{VK_UP}, "", "23:06"},      {{VK_LEFT, VK_UP}, "", "00:06"},   {{VK_RIGHT}, "7", "00:07"},
      {{VK_RIGHT}, "45", "00:45"}, {{VK_DOWN}, "", "00:44"},
  };
  for (const auto& s : steps) {
    // A step's keys come before its digits, so Right can choose the field that the digits go into.
    for (int vk : s.keys) Key(vk);
    if (*s.typed) {
      platform::input::TypeText(s.typed);
      Pump();
    }
    EXPECT_EQ(Text(time), s.text);
  }
  ASSERT_FALSE(changes_.empty());
  EXPECT_EQ(changes_.back().wMinute, 44);
  EXPECT_EQ(Get(time).wHour, 0);
  // The hour wrapped past midnight on the way, yet the day did not move from 17.
  EXPECT_EQ(Get(time).wDay, 17) << "the date is kept";
  // The arrows at the right step the current field.
  RECT c{};
  GetClientRect(time, &c);
  // Eight pixels in from the right edge and near the top is the upper arrow. The minutes are still
  // the current field, so 44 becomes 45.
  Click(time, c.right - 8, 4);
  EXPECT_EQ(Text(time), "00:45");
}

TEST_F(DateTimePickerTest, DropDownGridChoosesADay) {
  HWND date = Make(DATETIMEPICK_CLASSA, 0, 10, 10, 120, 22, 1127);
  ASSERT_TRUE(Set(date, Time(2026, 12, 24, 18, 30)));
  RecordChanges();
  RECT c{};
  GetClientRect(date, &c);
  Click(date, c.right - 8, 10);
  HWND grid = reinterpret_cast<HWND>(SendMessageA(date, DTM_GETMONTHCAL, 0, 0));
  ASSERT_TRUE(grid);
  EXPECT_TRUE(IsWindowVisible(grid));
  ASSERT_TRUE(
      platform::RenderWindowToPng(grid, controls_test::ArtefactPath("datetime_month_grid.png")));
  // December 2026 starts on a Tuesday: the 1st is in the third column of the first row.
  Click(grid, 4 + 2 * 24 + 10, 22 + 17 + 8);
  // A single click both chooses the day and closes the grid.
  EXPECT_FALSE(IsWindowVisible(grid));
  EXPECT_EQ(Get(date).wDay, 1);
  EXPECT_EQ(Get(date).wHour, 18) << "the time of day is kept";
  auto codes = Codes();
  const std::vector<UINT> expected = {DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP};
  std::vector<UINT> seen;
  // Other notifications may be mixed in, so only these three are compared. The change must come
  // between the opening and the closing.
  for (UINT code : codes)
    if (code == DTN_DROPDOWN || code == DTN_DATETIMECHANGE || code == DTN_CLOSEUP)
      seen.push_back(code);
  EXPECT_EQ(seen, expected);
  // By keys: F4 opens, a week down and Enter chooses; Esc closes without a change.
  SetFocus(date);
  Key(VK_F4);
  // The same window handle is visible again, so closing hides the grid and does not destroy it.
  ASSERT_TRUE(IsWindowVisible(grid));
  // The grid opens on the 1st, so one row down is the 8th.
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(Get(date).wDay, 8);
  Key(VK_F4);
  // Right moves the grid's day to the 9th, but Esc drops that and the 8th stays.
  Key(VK_RIGHT);
  Key(VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(grid));
  EXPECT_EQ(Get(date).wDay, 8);
}

TEST_F(DateTimePickerTest, Pictures) {
  HWND date = Make(DATETIMEPICK_CLASSA, DTS_RIGHTALIGN, 10, 10, 130, 22, 1127);
  Set(date, Time(2026, 12, 24, 18, 30));
  HWND time = Make(DATETIMEPICK_CLASSA, DTS_UPDOWN, 150, 10, 80, 22, 1129);
  SendMessageA(time, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("HH:mm"));
  Set(time, Time(2026, 12, 24, 18, 30));
  HWND off = Make(DATETIMEPICK_CLASSA, DTS_SHOWNONE, 10, 40, 150, 22, 1130);
  Set(off, Time(2026, 12, 24));
  EnableWindow(off, FALSE);
  HWND none = Make(DATETIMEPICK_CLASSA, DTS_SHOWNONE | DTS_LONGDATEFORMAT, 10, 70, 220, 22, 1131);
  Set(none, Time(2026, 12, 24));
  // With the focus in the time picker, Right moves the highlight from the hours to the minutes, so
  // the picture shows a current field that is not the first.
  SetFocus(time);
  Key(VK_RIGHT);
  // The pickers reach 230 across and 92 down, so the host is sized just beyond them.
  MoveWindow(host_, 0, 0, 250, 100, TRUE);
  ASSERT_TRUE(
      platform::RenderWindowToPng(host_, controls_test::ArtefactPath("datetime_pickers.png")));
}

}  // namespace
