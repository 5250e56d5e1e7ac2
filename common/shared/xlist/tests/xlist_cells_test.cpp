// The list's choice cells with their drop-down, progress bars, tool tips and header painting,
// driven through real input on the list with every kind of cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "common/shared/branding/CBranding.h"
#include "common/shared/xlist/XListCtrl.h"
#include "common/shared/xlist/tests/xlist_cells_fixture.h"
#include "common/shared/xlist/tests/xlist_test_util.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/controls/rect.h"
#include "platform/controls/tool_tip.h"
#include "platform/framework/afx_ddx.h"
#include "platform/framework/afx_dialog.h"
#include "platform/gdi/picture.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiWindow;
using xlist_test::CellRect;
using xlist_test::kContact;
using xlist_test::kNumber;
using xlist_test::kType;
using xlist_test::kUpload;
using xlist_test::kUse;

constexpr int kCells = 302;
constexpr int kList = 303;
using Messages = std::vector<std::pair<WPARAM, LPARAM>>;

// A dialog that holds the list and keeps a record of its selection messages, so a test can tell a
// committed choice from one that was merely shown in the cell.
class Host : public CDialog {
 public:
  Host() : CDialog(kCells, nullptr) {}
  Messages selections;
  CXListCtrl list;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, list); }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // The message number comes from a call, so it is compared here and not in a switch. The
    // message is recorded first and still goes on to CDialog, so the usual handling is unchanged.
    if (message == XListComboSelectionMessage()) selections.emplace_back(wparam, lparam);
    return CDialog::WindowProc(message, wparam, lparam);
  }
};

// Reads the list box's strings in order. LB_GETTEXTLEN leaves out the terminating null, hence the
// extra byte: "Home" reports 4, is read into 5 bytes and is then cut back to 4 at the null.
std::vector<std::string> ListBoxTexts(HWND box) {
  std::vector<std::string> texts;
  const int count = static_cast<int>(SendMessageA(box, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::string text(static_cast<size_t>(SendMessageA(box, LB_GETTEXTLEN, i, 0)) + 1, '\0');
    SendMessageA(box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(text.find('\0'));
    texts.push_back(text);
  }
  return texts;
}

class XListCellsTest : public platform::testing::SandboxTest {
 protected:
  // The control classes must be registered before the dialog is created, and both image lists must
  // exist before FillCells hands them to the list. The final Pump handles the messages this leaves
  // waiting, so each test starts from a settled window.
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.3.6");
    ASSERT_TRUE(host_.Create(kCells, nullptr));
    host_.ShowWindow(SW_SHOW);
    contacts_ = xlist_test::ContactImages();
    // The header's images in plain colours, easy to find: none (red), clear (green), checked
    // (blue).
    header_ = xlist_test::PaintedImages(13, 3, [](HDC dc, RECT all, int i) {
      const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
      HBRUSH brush = CreateSolidBrush(colours[i]);
      FillRect(dc, &all, brush);
      DeleteObject(brush);
    });
    xlist_test::FillCells(host_.list, contacts_, header_);
    Pump();
  }
  // The window goes first, because its list has been given these image lists. The fixture created
  // them and destroys them itself.
  void TearDown() override {
    host_.DestroyWindow();
    ImageList_Destroy(contacts_);
    ImageList_Destroy(header_);
  }
  UiWindow W() { return UiWindow(host_.m_hWnd); }
  void Pump() { W().Pump(); }
  // Moves the manual clock on and then pumps, so that timers which have come due are handled
  // before the next check. No real time passes.
  void Later(int ms) {
    clock_->AdvanceMs(static_cast<std::uint64_t>(ms));
    Pump();
  }
  std::string Text(int row, int column) {
    return platform::testing::ListViewCell(host_.list.m_hWnd, row, column);
  }
  // Presses and lets go of the drop-down button of a choice cell.
  void ClickButton(int row) {
    const RECT r = CellRect(host_.list.m_hWnd, row, kType);
    // Aims 4 pixels inside the right edge, where the button is: in a cell 100 pixels wide the
    // click lands at offset 96.
    xlist_test::ClickCell(W(), kList, row, kType, r.right - r.left - 4);
  }
  void Press(int vk) {
    platform::input::PressKey(vk);
    Pump();
  }
  // Gives a point `dx` pixels into the cell at half its height, in screen coordinates, for the
  // pointer moves. CellRect answers in the list's client coordinates, hence the conversion.
  POINT Screen(int row, int column, int dx) {
    const RECT r = CellRect(host_.list.m_hWnd, row, column);
    POINT p{r.left + dx, (r.top + r.bottom) / 2};
    ClientToScreen(host_.list.m_hWnd, &p);
    return p;
  }
  // A picture of the dialog and where the list's client origin lies in it.
  platform::Picture Render(const std::string& name, POINT* list_origin) {
    const std::string path = ScopedSandbox::ArtefactPath(name);
    EXPECT_TRUE(W().Render(path));
    auto loaded = platform::Picture::LoadFile(path);
    platform::Picture picture = loaded ? *loaded : platform::Picture();
    RECT client{};
    GetClientRect(host_.m_hWnd, &client);
    // The picture includes the window frame. The side borders are equal, so half the extra width
    // is one border: a picture 408 wide over a client area of 400 gives 4. The height left after
    // the client area and the bottom border is what lies above the client area.
    const int border = (picture.width() - client.right) / 2;
    POINT origin{0, 0};
    MapWindowPoints(host_.list.m_hWnd, host_.m_hWnd, &origin, 1);
    *list_origin = POINT{origin.x + border, origin.y + picture.height() - client.bottom - border};
    return picture;
  }
  static COLORREF Pixel(const platform::Picture& p, int x, int y) {
    // A point outside the picture gives CLR_INVALID, which equals no RGB value, so it never counts
    // as a match for a colour.
    if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return CLR_INVALID;
    // Pixels lie row by row, four bytes each: in a picture 100 wide, x 3 and y 2 start at byte
    // (200 + 3) * 4 = 812.
    const BYTE* px = p.rgba().data() + (static_cast<size_t>(y) * p.width() + x) * 4;
    return RGB(px[0], px[1], px[2]);
  }
  // Counts exact matches of one colour. The area is relative to `origin`, and its right and bottom
  // edges are left out, as usual for a RECT.
  static int Count(const platform::Picture& p, RECT area, POINT origin, COLORREF colour) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        n += Pixel(p, origin.x + x, origin.y + y) == colour;
    return n;
  }

  // Declared before the host, so the manual clock is in place before the list is constructed and
  // outlives it.
  platform::ScopedManualClock clock_;
  Host host_;
  HIMAGELIST contacts_ = nullptr;
  HIMAGELIST header_ = nullptr;
};

TEST_F(XListCellsTest, ChoiceCommittedInTheDropDownBecomesTheCellText) {
  EXPECT_TRUE(host_.list.IsComboBox(0, kType));
  EXPECT_FALSE(host_.list.IsComboBox(3, kType));
  ClickButton(0);
  HWND choices = host_.list.GetDropDownList();
  ASSERT_NE(choices, nullptr) << "the button opens the drop-down";
  EXPECT_EQ(ListBoxTexts(choices), xlist_test::NumberTypes());
  EXPECT_EQ(SendMessageA(choices, LB_GETCURSEL, 0, 0), 0) << "the cell's own choice";
  EXPECT_EQ(GetFocus(), choices);
  // The cell is mapped to the screen as two points, since GetWindowRect answers in screen
  // coordinates. The list box's parent is the drop-down window, whose top edge overlaps the cell's
  // last pixel row.
  RECT cell = CellRect(host_.list.m_hWnd, 0, kType), drop{};
  MapWindowPoints(host_.list.m_hWnd, nullptr, reinterpret_cast<POINT*>(&cell), 2);
  GetWindowRect(GetParent(choices), &drop);
  EXPECT_EQ(drop.left, cell.left);
  EXPECT_EQ(drop.top, cell.bottom - 1) << "the drop-down hangs below the cell";
  POINT origin{};
  Render("xlist_choice_open.png", &origin);

  Press(VK_DOWN);
  EXPECT_EQ(SendMessageA(choices, LB_GETCURSEL, 0, 0), 1);
  // The list box selection moves at once, but the cell's text is read after 60 ms on the clock. No
  // message may have reached the parent yet: that waits for Return.
  Later(60);
  EXPECT_EQ(Text(0, kType), "Home") << "the cell shows the choice the keys move to";
  EXPECT_TRUE(host_.selections.empty());
  Press(VK_RETURN);
  Later(60);
  EXPECT_EQ(host_.list.GetDropDownList(), nullptr);
  EXPECT_EQ(Text(0, kType), "Home");
  EXPECT_EQ(host_.selections, (Messages{{0, kType}}));
  EXPECT_EQ(GetFocus(), host_.list.m_hWnd) << "the focus is back on the list";
}

// Row 1 starts as "Home", between "Mobile" above and "Business" below, so one key press either way
// gives a visible change that cancelling must undo.
TEST_F(XListCellsTest, EscapeOrAClickElsewhereRestoresTheCellText) {
  ClickButton(1);
  ASSERT_NE(host_.list.GetDropDownList(), nullptr);
  Press(VK_DOWN);
  Later(60);
  EXPECT_EQ(Text(1, kType), "Business");
  Press(VK_ESCAPE);
  EXPECT_EQ(Text(1, kType), "Home") << "Esc gives the cell its text back at once";
  Later(60);
  EXPECT_EQ(host_.list.GetDropDownList(), nullptr);

  Later(static_cast<int>(GetDoubleClickTime()) + 10);  // a new click, not a double click
  ClickButton(1);
  ASSERT_NE(host_.list.GetDropDownList(), nullptr);
  Press(VK_UP);
  Later(60);
  EXPECT_EQ(Text(1, kType), "Mobile");
  xlist_test::ClickCell(W(), kList, 3, kContact);
  EXPECT_EQ(host_.list.GetDropDownList(), nullptr);
  EXPECT_EQ(Text(1, kType), "Home");
  // The extra wait gives a delayed selection message time to arrive, so the empty record covers
  // both cancelled choices.
  Later(200);
  EXPECT_TRUE(host_.selections.empty());

  // A disabled row's button opens nothing; a click beside the button opens nothing either.
  ClickButton(2);
  EXPECT_EQ(host_.list.GetDropDownList(), nullptr);
  xlist_test::ClickCell(W(), kList, 0, kType, 4);
  EXPECT_EQ(host_.list.GetDropDownList(), nullptr);
  // Turned back into a text cell, the cell draws and clicks as text.
  EXPECT_TRUE(host_.list.SetComboBox(0, kType, FALSE, {}));
  ClickButton(0);
  EXPECT_EQ(host_.list.GetDropDownList(), nullptr);
}

TEST_F(XListCellsTest, ProgressBarsFillTheirShareAndClampTheValue) {
  CXListCtrl& l = host_.list;
  struct Case {
    int given, kept;
  };
  // Values outside 0 to 100 are accepted but stored at the nearer limit: 150 is kept as 100 and -5
  // as 0, and UpdateProgress still answers true.
  for (const Case c : {Case{150, 100}, Case{-5, 0}, Case{45, 45}}) {
    EXPECT_TRUE(l.UpdateProgress(1, kUpload, c.given));
    EXPECT_EQ(l.GetProgress(1, kUpload), c.kept) << c.given;
  }
  EXPECT_FALSE(l.UpdateProgress(0, kNumber, 5)) << "no bar there";
  // -1 means the cell has no bar, which keeps it apart from a bar standing at 0.
  EXPECT_EQ(l.GetProgress(0, kNumber), -1);
  EXPECT_FALSE(l.SetProgress(9, kUpload));

  const COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
  for (const int percent : {0, 45, 100}) {
    l.UpdateProgress(1, kUpload, percent);
    POINT origin{};
    const platform::Picture picture =
        Render("xlist_progress_" + std::to_string(percent) + ".png", &origin);
    const RECT cell = CellRect(l.m_hWnd, 1, kUpload);
    // The bar's extent along its top line (the label may cover its middle).
    const int line = cell.top + 3;
    // The limits start crossed over, so when no bar pixel is found `right` stays below `left` and
    // the filled width becomes 0.
    int left = INT_MAX, right = INT_MIN;
    for (int x = cell.left; x < cell.right; ++x)
      if (Pixel(picture, origin.x + x, origin.y + line) == bar) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    const int filled = right >= left ? right - left + 1 : 0;
    const int width = cell.right - cell.left - 2;
    // A cell 100 pixels wide leaves 98 inside its frame. At 45 percent that is 44, less 2 for the
    // gap, so about 42 pixels are expected; at 0 percent the -2 is raised to 0.
    EXPECT_NEAR(filled, std::max(0, width * percent / 100 - 2), 3) << percent << "%";
    if (percent > 0) EXPECT_EQ(left, cell.left + 3) << "the bar starts inside the frame";
  }
  EXPECT_TRUE(l.DeleteProgress(1, kUpload));
  EXPECT_EQ(l.GetProgress(1, kUpload), -1);
}

TEST_F(XListCellsTest, ToolTipShowsTheCellTextOnceThePointerRests) {
  CXListCtrl& l = host_.list;
  platform::input::MouseMove(Screen(0, kNumber, 10));
  Pump();
  HWND tips = l.GetToolTips();
  ASSERT_NE(tips, nullptr);
  // The tool tip window already exists at this point, so its visibility is what has to be tested,
  // not its handle.
  EXPECT_FALSE(IsWindowVisible(tips)) << "not before the delay";
  Later(static_cast<int>(GetDoubleClickTime()) + 10);
  ASSERT_TRUE(IsWindowVisible(tips));
  char text[100] = {};
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.hwnd = l.m_hWnd;
  // A cell's tool id is row * 1000 + column + 1. The added 1 gives row 0, column 0 the id 1, so no
  // cell has the id 0.
  info.uId = 0 * 1000 + kNumber + 1;
  info.lpszText = text;
  SendMessageA(tips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
  EXPECT_STREQ(text, "Mobile number, used for every message");
  POINT origin{};
  Render("xlist_tooltip.png", &origin);

  // A cell without a text shows no tip.
  platform::input::MouseMove(Screen(1, kNumber, 10));
  Pump();
  // Moving to the other cell hides the old tip without any time passing. The wait that follows
  // shows that no new one appears later.
  EXPECT_FALSE(IsWindowVisible(tips));
  Later(static_cast<int>(GetDoubleClickTime()) + 10);
  EXPECT_FALSE(IsWindowVisible(tips));

  // The hit test: the cell's id over the whole list, nothing below the rows.
  TOOLINFOA hit{};
  hit.cbSize = sizeof hit;
  const RECT cell = CellRect(l.m_hWnd, 2, kContact);
  EXPECT_EQ(l.OnToolHitTest(POINT{cell.left + 30, cell.top + 2}, &hit), 2 * 1000 + kContact + 1);
  RECT client{};
  GetClientRect(l.m_hWnd, &client);
  EXPECT_TRUE(EqualRect(&hit.rect, &client));
  // The hit test returns no text of its own. The callback value makes the tool tip ask for it
  // through a notification, as the wide request below does.
  EXPECT_EQ(hit.lpszText, LPSTR_TEXTCALLBACKA);
  EXPECT_EQ(l.OnToolHitTest(POINT{10, client.bottom - 2}, nullptr), -1);

  // The wide request gets the text as wide characters, at most 79 of them.
  const std::string long_text = "Caf\xE9 " + std::string(120, 'x');
  l.SetItemToolTipText(2, kContact, long_text.c_str());
  NMTTDISPINFOW wide{};
  wide.hdr.hwndFrom = tips;
  wide.hdr.idFrom = 2 * 1000 + kContact + 1;
  wide.hdr.code = TTN_NEEDTEXTW;
  SendMessageA(l.m_hWnd, WM_NOTIFY, wide.hdr.idFrom, reinterpret_cast<LPARAM>(&wide));
  const std::u16string got(wide.lpszText);
  EXPECT_EQ(got.size(), 79u);
  EXPECT_EQ(got.substr(0, 5), u"Caf\u00E9 ");
}

TEST_F(XListCellsTest, HeaderPaintsTheColumnCheckImageAndCentredTitles) {
  CXListCtrl& l = host_.list;
  HWND header = reinterpret_cast<HWND>(l.SendMessage(LVM_GETHEADER));
  ASSERT_EQ(l.GetXHeader().m_hWnd, header) << "the list's header paints itself";
  EXPECT_EQ(l.GetXHeader().ImageWidth(), 13);
  auto item_rect = [&](int column) {
    RECT r{};
    SendMessageA(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
    return r;
  };
  struct Case {
    int state;
    COLORREF shown;
  };
  // States 1 and 2 pick the image with the same index, green and blue. State 0 draws none, so
  // CLR_INVALID marks that there is no colour to look for.
  for (const Case c : {Case{1, RGB(0, 255, 0)}, Case{2, RGB(0, 0, 255)}, Case{0, CLR_INVALID}}) {
    l.SetHeaderCheckedState(kUse, c.state);
    InvalidateRect(header, nullptr, TRUE);
    POINT origin{};
    const platform::Picture picture =
        Render("xlist_header_" + std::to_string(c.state) + ".png", &origin);
    // The rectangle is in the header's coordinates. It can be used with the list's origin because
    // the header starts at the top left of the list's client area.
    const RECT use = item_rect(kUse);
    EXPECT_EQ(Count(picture, use, origin, RGB(255, 0, 0)), 0) << "image 0 is never drawn";
    if (c.shown != CLR_INVALID)
      EXPECT_EQ(Count(picture, use, origin, c.shown), 13 * 13) << "state " << c.state;
  }
  // "Contact" stands in the middle of its title.
  POINT origin{};
  const platform::Picture picture = Render("xlist_header_titles.png", &origin);
  const RECT contact = item_rect(kContact);
  // With no dark pixel found, `left` stays above `right` and the assertion below fails before the
  // margins are compared.
  int left = INT_MAX, right = -1;
  // The scan stays a few pixels inside the item, so dark edge lines are not taken for letters.
  for (int y = contact.top + 2; y < contact.bottom - 2; ++y)
    for (int x = contact.left + 2; x < contact.right - 3; ++x) {
      const COLORREF p = Pixel(picture, origin.x + x, origin.y + y);
      if (GetRValue(p) < 100 && GetGValue(p) < 100 && GetBValue(p) < 100) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  ASSERT_LT(left, right) << "the title is drawn";
  // Compares the margins on both sides: in an item from 0 to 100 with text from 30 to 68 they are
  // 30 and 31. The check for more than 20 pixels rules out a title that fills the whole width.
  EXPECT_NEAR(left - contact.left, contact.right - 1 - right, 3);
  EXPECT_GT(left - contact.left, 20);
}

}  // namespace
