// The list view and its header: state changes and their notifications (with a veto), check
// boxes, single selection, finding, owner data, custom draw, geometry against hit tests, keys,
// and pictures of each mode.
#include "platform/controls/list_view.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/controls/image_list.h"
#include "platform/controls/small_controls.h"
#include "platform/controls/tests/common_control_test_util.h"
#include "platform/controls/tests/template_builder.h"
#include "platform/gdi/text.h"
#include "platform/sync/manual_clock.h"
#include "platform/testing/solid_image_list.h"

namespace {

using controls_test::Host;

// Drives a real list view control inside a host window with messages and simulated input, then
// checks its answers, its notifications and its rendered pixels. The tests below build on the
// helpers here: a report is made first, rows are appended, and the host's notification handler is
// set last, so that set-up does not end up in what a test records. Each handler replaces the one
// before it. Coordinates are client coordinates of the list, taken from the control's own
// rectangle answers and not from fixed row heights.
class ListViewTest : public controls_test::ControlTest {
 protected:
  // Builds a report with columns 120, 90 and 90 wide, 300 in all, so inside the width of 320. Row
  // i is "Item i" with i * 10 as its parameter. An owner-data test must pass no items here, since
  // Add inserts stored rows.
  HWND MakeReport(DWORD style = 0, DWORD ex = 0, int items = 0) {
    HWND list = Make(WC_LISTVIEWA, LVS_REPORT | style, 10, 10, 320, 200, 1182);
    EXPECT_TRUE(list);
    // A mask of 0 makes the message set the whole extended style to `ex`; a non-zero mask would
    // limit the change to the bits in it.
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex));
    const char* titles[] = {"Name", "Number", "Status"};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNA col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.pszText = const_cast<char*>(titles[c]);
      col.cx = c == 0 ? 120 : 90;
      // The message answers with the new column's index, so this also proves that the columns
      // stand in the order of `titles`, which later tests count on.
      EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col)), c);
    }
    for (int i = 0; i < items; ++i) Add(list, "Item " + std::to_string(i), i * 10);
    return list;
  }
  // Appends a row and gives its second column a text made from the index the control returned: row
  // 0 gets "+46700", row 3 gets "+46703". The second text is set without checking the result,
  // because some callers use a view or a report with no second column.
  static int Add(HWND list, const std::string& text, LPARAM param = 0) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    // An index beyond the end is brought back to the end by the control, so this appends without
    // asking for the count first.
    item.iItem = INT_MAX;
    item.pszText = const_cast<char*>(text.c_str());
    item.lParam = param;
    const int at =
        static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    std::string number = "+4670" + std::to_string(at);
    LVITEMA sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<char*>(number.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&sub));
    return at;
  }
  // The default mask takes in the state image bits as well as selection and focus. Comparing the
  // answer with LVIS_SELECTED | LVIS_FOCUSED therefore also demands that the row has no check box
  // state.
  static UINT State(HWND list, int i, UINT mask = 0xFFFF) {
    return static_cast<UINT>(SendMessageA(list, LVM_GETITEMSTATE, i, mask));
  }
  static RECT ItemRect(HWND list, int i, int code) {
    RECT r{};
    // The message reads which part is wanted from `left` and then writes the rectangle over it, so
    // the code has to be stored before every call.
    r.left = code;
    SendMessageA(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // Changes just the bits in `mask`: a bit in the mask but not in `state` is cleared, and a bit
  // outside the mask keeps its value.
  static void SetState(HWND list, int i, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageA(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
  }
  struct Change {
    UINT code;
    int item;
    UINT old_state, new_state;
  };
  // Records item changes; `veto` decides the answer to LVN_ITEMCHANGING.
  std::vector<Change> changes_;
  // Replaces the host's handler with one that appends each changing and changed notification to
  // `changes_`. The list is not emptied here, so a second call in one test would go on adding to
  // it. Without a veto every change is allowed.
  void RecordChanges(std::function<bool(const NMLISTVIEW&)> veto = nullptr) {
    Host().on_notify = [this, veto](NMHDR* h) -> LRESULT {
      if (h->code != LVN_ITEMCHANGING && h->code != LVN_ITEMCHANGED) return 0;
      auto* n = reinterpret_cast<NMLISTVIEW*>(h);
      // Recorded before the veto is asked, so that a refused change still leaves its
      // LVN_ITEMCHANGING in the list.
      changes_.push_back({h->code, n->iItem, n->uOldState, n->uNewState});
      // A non-zero answer to LVN_ITEMCHANGING refuses the change. The answer to LVN_ITEMCHANGED
      // has to stay 0 even when the veto would match the same states.
      return h->code == LVN_ITEMCHANGING && veto && veto(*n) ? 1 : 0;
    };
  }
};

TEST_F(ListViewTest, ClickingAnItemSendsChangingAndChangedWithOldAndNewState) {
  HWND list = MakeReport(0, LVS_EX_FULLROWSELECT, 3);
  // Item 0 starts selected and focused, and this is done before recording begins, so that the
  // click has a state to take away and the set-up sends nothing into `changes_`.
  SetState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  RecordChanges();
  const RECT r = ItemRect(list, 2, LVIR_LABEL);
  Click(list, r.left + 5, (r.top + r.bottom) / 2);
  // The old row gives up its selection before the new row gets one. Item 0 is reported as going
  // from selected and focused to focused alone; item 2 then goes from 0 to both in a single
  // change. The focus leaving item 0 has no notification of its own, which is why its state is
  // read separately below.
  const std::vector<Change> expected = {
      {LVN_ITEMCHANGING, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_FOCUSED},
      {LVN_ITEMCHANGED, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_FOCUSED},
      {LVN_ITEMCHANGING, 2, 0, LVIS_SELECTED | LVIS_FOCUSED},
      {LVN_ITEMCHANGED, 2, 0, LVIS_SELECTED | LVIS_FOCUSED},
  };
  // An assertion that stops the test, since the loop below indexes both lists by the expected
  // length.
  ASSERT_EQ(changes_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(changes_[i].code, expected[i].code) << i;
    EXPECT_EQ(changes_[i].item, expected[i].item) << i;
    EXPECT_EQ(changes_[i].old_state, expected[i].old_state) << i;
    EXPECT_EQ(changes_[i].new_state, expected[i].new_state) << i;
  }
  EXPECT_EQ(State(list, 2), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(State(list, 0), 0u) << "the focus moved";
  // The selection mark, from which a range selection would start, has to follow a plain click as
  // well.
  EXPECT_EQ(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0), 2);
  // NM_CLICK follows with the point.
  auto codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), NM_CLICK), codes.end());
}

TEST_F(ListViewTest, AVetoedChangeKeepsTheStateAndSendsNoChanged) {
  HWND list = MakeReport(LVS_SINGLESEL, 0, 3);
  // As a page strip does: a change to selected and focused is refused (the owner moves itself).
  RecordChanges([](const NMLISTVIEW& n) { return n.uNewState == (LVIS_SELECTED | LVIS_FOCUSED); });
  // The list has no full-row selection here, so the click must land on the label itself to count
  // as a click on the item.
  const RECT r = ItemRect(list, 1, LVIR_LABEL);
  Click(list, r.left + 5, r.top + 3);
  // Exactly one entry: the refused LVN_ITEMCHANGING. There was no earlier selection to take away,
  // so nothing else could be recorded, and a second entry would mean that the change went on in
  // spite of the veto.
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].code, LVN_ITEMCHANGING);
  EXPECT_EQ(changes_[0].item, 1);
  EXPECT_EQ(State(list, 1), 0u);
  EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

TEST_F(ListViewTest, SingleSelectionKeepsOneItemSelected) {
  HWND list = MakeReport(LVS_SINGLESEL, 0, 4);
  // Each call selects without clearing anything, so it is the control that must drop the earlier
  // item: after 0, 2 and 3 the one left is 3.
  for (int i : {0, 2, 3}) SetState(list, i, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  // Starting from -1 makes the search begin at item 0 and include it. Finding 3 first shows that 0
  // and 2 have lost their selection.
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
  // Ctrl+click does not add to the selection either.
  const RECT r = ItemRect(list, 1, LVIR_LABEL);
  // Ctrl is held down around the click and let go before the checks. In a list with multiple
  // selection this would add item 1 beside item 3; here item 1 has to take its place.
  platform::input::KeyDown(VK_CONTROL);
  Click(list, r.left + 5, r.top + 3);
  platform::input::KeyUp(VK_CONTROL);
  Pump();
  EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
}

TEST_F(ListViewTest, CheckBoxesToggleByClickAndSpace) {
  HWND list = MakeReport(0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT, 3);
  // State image 1 is the empty box and 2 the ticked one. The macro shifts the index up by 12 bits,
  // giving 0x1000 and 0x2000. Setting the check box style alone must already give every row an
  // empty box.
  EXPECT_EQ(State(list, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  RecordChanges();
  const RECT label = ItemRect(list, 1, LVIR_LABEL);
  const RECT icon = ItemRect(list, 1, LVIR_ICON);
  LVHITTESTINFO hit{};
  // The box stands to the left of the icon's place, so 8 pixels left of the icon rectangle falls
  // inside it. The hit test is asserted first, so a wrong point stops the test here and not later
  // as a click that did nothing.
  hit.pt = POINT{icon.left - 8, (label.top + label.bottom) / 2};
  ASSERT_EQ(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  ASSERT_EQ(hit.flags, LVHT_ONITEMSTATEICON);
  Click(list, hit.pt.x, hit.pt.y);
  EXPECT_EQ(State(list, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(State(list, 1, LVIS_SELECTED), 0u) << "the box alone does not select";
  // One changing and one changed notification. Entry 1 is the second of the pair, which carries
  // the states after the toggle; a selection caused by the same click would have made the list
  // longer.
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(changes_[1].old_state & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(changes_[1].new_state & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));

  Click(list, label.left + 10, label.top + 3);  // select and focus item 1
  // Space acts on the focused item, hence the click on the label before it. The box was ticked by
  // the mouse, so the first press goes from 2 back to 1 and the second to 2 again.
  Key(VK_SPACE);
  EXPECT_EQ(State(list, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  Key(VK_SPACE);
  EXPECT_EQ(State(list, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
}

TEST_F(ListViewTest, FindByTextPrefixWrapAndParam) {
  HWND list = MakeReport(0, 0, 0);
  // Indices by insertion: Anna 0, Bertil 1, Annika 2, Cesar 3 and Ada 4. Ada alone has the
  // parameter 42.
  for (const char* name : {"Anna", "Bertil", "Annika", "Cesar"}) Add(list, name, 7);
  Add(list, "Ada", 42);
  // The search begins after `start`, and -1 begins at item 0. From 0, "ann" therefore passes Anna
  // and finds Annika at 2; from 2 nothing is left, unless wrapping leads back to Anna at 0. A
  // plain string search needs the whole text but ignores case, so "Ann" finds nothing. The "zz"
  // case shows that a wrapping search ends after one round.
  struct Case {
    UINT flags;
    const char* text;
    int start;
    int expect;
  } cases[] = {
      {LVFI_STRING, "annika", -1, 2},
      {LVFI_STRING, "Ann", -1, -1},
      {LVFI_PARTIAL, "ann", -1, 0},
      {LVFI_PARTIAL, "ann", 0, 2},
      {LVFI_PARTIAL, "ann", 2, -1},
      {LVFI_PARTIAL | LVFI_WRAP, "ann", 2, 0},
      {LVFI_PARTIAL | LVFI_WRAP, "zz", 1, -1},
      {LVFI_PARAM, nullptr, -1, 4},
  };
  for (const auto& c : cases) {
    LVFINDINFOA find{};
    find.flags = c.flags;
    find.psz = c.text;
    // Filled in for every case but read just for LVFI_PARAM, so the text searches also show that a
    // matching parameter does not influence them.
    find.lParam = 42;
    EXPECT_EQ(SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(c.start),
                           reinterpret_cast<LPARAM>(&find)),
              c.expect)
        << (c.text ? c.text : "param") << " from " << c.start;
  }
}

// A list whose rows live in the owner is given the largest possible count, to show that its work
// depends on the rows on screen and not on the count. The handler's answers are then treated as
// untrustworthy in length: every copy has to be bounded by the caller's buffer and by the list's
// own limit.
TEST_F(ListViewTest, OwnerDataAsksOnlyForVisibleRowsAndBoundsTheAnswers) {
  HWND list = MakeReport(LVS_OWNERDATA, 0, 0);
  ASSERT_TRUE(SendMessageA(list, LVM_SETITEMCOUNT, INT_MAX, 0));
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), INT_MAX);
  // A negative count arrives as a very large unsigned value. It must be refused rather than taken
  // for a size.
  EXPECT_FALSE(SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(-5), 0));

  // The handler points at its own text that has no terminator within the buffer's size.
  std::vector<char> unterminated(4096, 'x');
  std::vector<int> asked;
  int find_requests = 0;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code == LVN_GETDISPINFOA) {
      auto* d = reinterpret_cast<NMLVDISPINFOA*>(h);
      // Both painting and text requests come through here, so `asked` is read or emptied right
      // around the painting it should describe.
      asked.push_back(d->item.iItem);
      if (d->item.mask & LVIF_TEXT) d->item.pszText = unterminated.data();
    }
    if (h->code == LVN_ODFINDITEMA) {
      ++find_requests;
      auto* f = reinterpret_cast<NMLVFINDITEMA*>(h);
      // The answer to this request is an index, with -1 for nothing found. Zero would mean row 0,
      // so the usual "not handled" answer must not be given here.
      return std::string(f->lvfi.psz) == "row 77" ? 77 : -1;
    }
    return 0;
  };
  controls_test::Render(list);
  // Guards the loop below, which would pass without checking anything if the list had asked for
  // nothing.
  ASSERT_FALSE(asked.empty());
  const int per_page = static_cast<int>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0));
  for (int i : asked) EXPECT_LE(i, per_page) << "only rows on screen are asked for";
  // Whole rows on a page plus one that is cut off at the bottom, times three columns: at most one
  // request per cell. With 10 rows to a page that is 33.
  EXPECT_LE(asked.size(), static_cast<std::size_t>((per_page + 1) * 3));

  char small[8];
  LVITEMA item{};
  item.pszText = small;
  item.cchTextMax = sizeof(small);
  // Eight bytes hold seven characters and the terminator, and the answer is the number of
  // characters without it.
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMTEXTA, 5, reinterpret_cast<LPARAM>(&item)), 7);
  EXPECT_STREQ(small, "xxxxxxx");
  std::vector<char> large(1000, 'y');
  item.pszText = large.data();
  item.cchTextMax = static_cast<int>(large.size());
  const LRESULT n = SendMessageA(list, LVM_GETITEMTEXTA, 5, reinterpret_cast<LPARAM>(&item));
  // The owner's text has no end, so the length that comes back depends on the list's own limit.
  // The test leaves that limit open and asks for two things: that it stays below the buffer's size
  // and that a terminator stands exactly where the answer says.
  EXPECT_LT(n, 1000);
  EXPECT_EQ(large[static_cast<std::size_t>(n)], '\0');

  LVFINDINFOA find{};
  find.flags = LVFI_STRING;
  find.psz = "row 77";
  EXPECT_EQ(
      SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
      77);
  // The list has no texts to search, so it must pass the question on once and return the owner's
  // answer, instead of fetching the rows one after another.
  EXPECT_EQ(find_requests, 1);
  // Selection of far rows is kept without rows being stored.
  SetState(list, INT_MAX - 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(State(list, INT_MAX - 1), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
            INT_MAX - 1);
  SendMessageA(list, LVM_ENSUREVISIBLE, INT_MAX - 1, FALSE);
  // Emptied after scrolling, so that the check below sees the requests of the second painting
  // alone.
  asked.clear();
  controls_test::Render(list);
  ASSERT_FALSE(asked.empty());
  // The last page runs from INT_MAX - per_page to INT_MAX - 1. One row more is allowed at the top,
  // and a request for any row from the first page would fail.
  for (int i : asked) EXPECT_GE(i, INT_MAX - per_page - 1);
}

TEST_F(ListViewTest, CustomDrawStagesAndSkipDefault) {
  HWND list = MakeReport(0, 0, 3);
  struct Stage {
    DWORD stage;
    DWORD_PTR item;
    int sub;
  };
  std::vector<Stage> stages;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    // Other controls send NM_CUSTOMDRAW too, so notices from any window but the list must not get
    // into the recorded stages.
    if (h->code != NM_CUSTOMDRAW || h->hwndFrom != list) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    stages.push_back({cd->nmcd.dwDrawStage, cd->nmcd.dwItemSpec, cd->iSubItem});
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT:
        // What a handler returns at one stage decides which stages follow. These two flags ask for
        // a notice per row and for one more after everything is drawn; without them the list would
        // send nothing beyond this first stage.
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      case CDDS_ITEMPREPAINT:
        // Leaves row 1 to the handler, which draws nothing. No sub-item stages may follow for it,
        // and its place must stay plain background.
        if (cd->nmcd.dwItemSpec == 1) return CDRF_SKIPDEFAULT;
        // Set at the row stage, this colour applies to the whole row when no sub-item stages are
        // asked for, as with row 2.
        cd->clrText = RGB(200, 0, 0);
        return cd->nmcd.dwItemSpec == 0 ? CDRF_NOTIFYSUBITEMDRAW : CDRF_DODEFAULT;
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        // The structure is in-out: the list draws the cell with the colour it finds here
        // afterwards. Just the second cell is changed, and the others keep the colour they came
        // with.
        cd->clrText = cd->iSubItem == 1 ? RGB(0, 0, 200) : cd->clrText;
        return CDRF_DODEFAULT;
    }
    return 0;
  };
  const auto pixels = controls_test::Render(list);
  std::vector<DWORD> seen;
  for (auto& s : stages) seen.push_back(s.stage);
  // Eight notices in all: one before painting, row 0 with its three cells, row 1 without cells
  // because it is skipped, row 2 without cells because it did not ask for them, and one after
  // painting.
  const std::vector<DWORD> expected = {CDDS_PREPAINT,
                                       CDDS_ITEMPREPAINT,
                                       CDDS_ITEMPREPAINT | CDDS_SUBITEM,
                                       CDDS_ITEMPREPAINT | CDDS_SUBITEM,
                                       CDDS_ITEMPREPAINT | CDDS_SUBITEM,
                                       CDDS_ITEMPREPAINT,
                                       CDDS_ITEMPREPAINT,
                                       CDDS_POSTPAINT};
  EXPECT_EQ(seen, expected);
  // Item 0's number column is blue, item 2's text red, item 1 (skipped) has no text at all.
  auto count = [&](int item, std::uint32_t colour) {
    // Pixels are written as 0xRRGGBB while a COLORREF has red in its lowest byte, so RGB(0, 0,
    // 200) is looked for as 0x0000C8 and RGB(200, 0, 0) as 0xC80000.
    return pixels.Count(ItemRect(list, item, LVIR_BOUNDS), colour);
  };
  EXPECT_GT(count(0, 0x0000C8), 0);
  EXPECT_GT(count(2, 0xC80000), 0);
  const RECT skipped = ItemRect(list, 1, LVIR_BOUNDS);
  // The white pixels have to equal the full area of the row, so a single pixel of text, icon or
  // focus frame would fail this.
  EXPECT_EQ(pixels.Count(skipped, 0xFFFFFF),
            (skipped.right - skipped.left) * (skipped.bottom - skipped.top));
}

// Sub-item 0 is handed to a custom-draw handler whole: a handler that draws it itself gets the
// cell from the column's left edge, and the list then draws no state box or icon of its own.
TEST_F(ListViewTest, SubItemZeroIsHandedOverWithItsIcon) {
  HWND list = MakeReport(0, 0, 2);
  HIMAGELIST small = platform::testing::SolidImageList(16, RGB(0, 0, 255));
  // The rows are added without an image of their own, and the solid blue square makes it possible
  // to tell by counting pixels whether an icon was drawn.
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  std::vector<RECT> handed;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW || h->hwndFrom != list) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
    // Row 0 is taken over and row 1 is left to the list, so one picture holds both the case and
    // its comparison.
    if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && cd->iSubItem == 0 &&
        cd->nmcd.dwItemSpec == 0) {
      handed.push_back(cd->nmcd.rc);
      return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
  };
  const auto pixels = controls_test::Render(list);
  ASSERT_EQ(handed.size(), 1u);
  // The cell spans the full first column, 0 to 120. A rectangle that began after the icon would
  // leave the handler without the room it needs to draw one.
  EXPECT_EQ(handed[0].left, 0);
  EXPECT_EQ(handed[0].right, 120);
  const RECT icon0 = ItemRect(list, 0, LVIR_ICON), icon1 = ItemRect(list, 1, LVIR_ICON);
  EXPECT_EQ(pixels.Count(icon0, 0x0000FF), 0) << "the handler drew sub-item 0 itself";
  // Every pixel of the 16 by 16 icon has to be blue, so the icon rectangle and the drawn position
  // must agree exactly.
  EXPECT_EQ(pixels.Count(icon1, 0x0000FF), 16 * 16) << "a default row has its icon";
  // The handler refers to locals of this test, so it is taken off before the window goes down and
  // can send more notifications. The image list is destroyed after the list that draws from it.
  Host().on_notify = nullptr;
  DestroyWindow(list);
  ImageList_Destroy(small);
}

TEST_F(ListViewTest, RectsAgreeWithHitTestsInEveryMode) {
  // The same questions are put to each view, because each lays out its items in its own way. The
  // columns are inserted in all four but matter to the report alone.
  for (DWORD mode : {LVS_REPORT, LVS_ICON, LVS_SMALLICON, LVS_LIST}) {
    HWND list = Make(WC_LISTVIEWA, mode, 0, 0, 300, 200, 5);
    LVCOLUMNA col{};
    col.mask = LVCF_WIDTH;
    col.cx = 100;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&col));
    for (int i = 0; i < 12; ++i) Add(list, "Entry " + std::to_string(i));
    for (int i : {0, 5, 7}) {
      const RECT label = ItemRect(list, i, LVIR_LABEL);
      LVHITTESTINFO hit{};
      // The centre of the label rectangle is fed back into the hit test. If drawing, rectangles
      // and hit tests used different layouts, the index or the flag would differ.
      hit.pt = POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
      EXPECT_EQ(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), i)
          << "mode " << mode << " item " << i;
      EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL) << "mode " << mode;
    }
    if (mode == LVS_REPORT) {
      RECT sub{};
      // For this message `top` carries the sub-item on the way in and `left` the wanted part; both
      // are overwritten by the answer.
      sub.top = 1;
      sub.left = LVIR_BOUNDS;
      ASSERT_TRUE(SendMessageA(list, LVM_GETSUBITEMRECT, 3, reinterpret_cast<LPARAM>(&sub)));
      // Two columns of 100 put the second one at 100 to 200, and x = 150 below is its middle.
      EXPECT_EQ(sub.left, 100);
      EXPECT_EQ(sub.right, 200);
      LVHITTESTINFO hit{};
      hit.pt = POINT{150, (sub.top + sub.bottom) / 2};
      EXPECT_EQ(SendMessageA(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 3);
      EXPECT_EQ(hit.iSubItem, 1);
      hit.pt = POINT{150, 199};
      EXPECT_NE(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 3);
    }
    // One index below the first row and the first one past the last of twelve. Each message has to
    // refuse them by its own sign of failure, and a refused delete must not fall back to another
    // row.
    for (int bad : {-1, 12}) {
      RECT r{};
      EXPECT_FALSE(SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(bad),
                                reinterpret_cast<LPARAM>(&r)));
      EXPECT_EQ(SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(bad), 0xFFFF), 0);
      EXPECT_FALSE(SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(bad), 0));
    }
    DestroyWindow(list);
  }
}

TEST_F(ListViewTest, RedrawOffPaintsNothing) {
  HWND list = MakeReport(0, 0, 3);
  int custom_draws = 0;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code == NM_CUSTOMDRAW && h->hwndFrom == list) ++custom_draws;
    return 0;
  };
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  controls_test::Render(list);
  EXPECT_EQ(custom_draws, 0);
  // Painting has to come back with the same list and the same handler; otherwise the zero above
  // could simply mean that the handler was never reached.
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  controls_test::Render(list);
  EXPECT_GT(custom_draws, 0);
}

TEST_F(ListViewTest, HandlersMayDeleteItemsOrTheListDuringNotifications) {
  HWND list = MakeReport(0, 0, 5);
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    // Empties the list in the middle of the click that caused the notification. The control must
    // not go on using the index or the row it held before the call.
    if (h->code == LVN_ITEMCHANGED) SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    return 0;
  };
  const RECT r = ItemRect(list, 3, LVIR_LABEL);
  Click(list, r.left + 4, r.top + 3);
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
  // A key pressed in the empty list has no row to move to and must not bring back the old focus
  // index.
  Key(VK_DOWN);
  Add(list, "again");
  Add(list, "and again");
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    // Here the window itself goes away inside the notification, so after the handler returns the
    // control may not touch its own data while it finishes the state message.
    if (h->code == LVN_ITEMCHANGED) DestroyWindow(list);
    return 0;
  };
  SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_FALSE(IsWindow(list));
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndTypeAheadFindsItems) {
  // Time stands still unless a test advances it, so whether two letters belong to one search does
  // not depend on how fast the machine runs.
  platform::ScopedManualClock clock;
  HWND list = MakeReport(0, 0, 0);
  for (const char* name : {"Anna", "Bertil", "Bo", "Cesar", "David"}) Add(list, name);
  SetFocus(list);
  // A step with a `vk` presses that key and one without types `ch`. The steps build on each other:
  // Down from no focus gives 0, "c" finds Cesar at 3, "b" then wraps round to Bertil at 1, and
  // Page Down ends on the last row because all five fit on a page.
  struct Step {
    int vk;
    char ch;
    int expect;
  } steps[] = {{VK_DOWN, 0, 0}, {VK_DOWN, 0, 1}, {VK_END, 0, 4}, {VK_UP, 0, 3},
               {VK_HOME, 0, 0}, {0, 'c', 3},     {0, 'b', 1},    {VK_NEXT, 0, 4}};
  for (const auto& s : steps) {
    if (s.vk)
      Key(s.vk);
    else {
      clock->AdvanceMs(1500);  // a pause: each letter starts a new search
      platform::input::TypeText(std::string(1, s.ch));
      Pump();
    }
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), s.expect);
    // The selection has to move along with the focus and not grow, whichever way the focus was
    // moved.
    EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  }
  clock->AdvanceMs(1500);
  platform::input::TypeText("bo");  // quickly: one search for "bo"
  Pump();
  // Both letters must have been joined. "b" by itself stops at Bertil, 1, and no name begins with
  // "o", so reaching Bo at 2 requires the search for "bo".
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 2);
  auto codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), LVN_KEYDOWN), codes.end());
  Key(VK_RETURN);
  codes = Codes();
  EXPECT_EQ(codes.back(), LVN_ITEMACTIVATE);
}

TEST_F(ListViewTest, DoubleAndRightClicksAndHeaderClicks) {
  HWND list = MakeReport(0, LVS_EX_FULLROWSELECT, 3);
  std::vector<std::pair<UINT, int>> seen;
  POINT action{};
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    // NM_CLICK is deliberately not among these, so the first of the two clicks below leaves no
    // entry in `seen`.
    if (h->code == NM_DBLCLK || h->code == NM_RCLICK || h->code == LVN_ITEMACTIVATE) {
      auto* a = reinterpret_cast<NMITEMACTIVATE*>(h);
      seen.push_back({h->code, a->iItem});
      action = a->ptAction;
    }
    if (h->code == LVN_COLUMNCLICK)
      seen.push_back({h->code, reinterpret_cast<NMLISTVIEW*>(h)->iSubItem});
    return 0;
  };
  const RECT r = ItemRect(list, 1, LVIR_BOUNDS);
  // x = 200 lies in the second column, away from the label. It counts as a click on row 1 because
  // of the full-row style.
  Click(list, 200, r.top + 3);
  Click(list, 200, r.top + 3);  // a double click
  // Read before the right click, since the handler overwrites `action` with each mouse
  // notification it records.
  EXPECT_EQ(action.x, 200);
  platform::input::Click(platform::input::Button::kRight,
                         Screen(list, 150, ItemRect(list, 2, LVIR_BOUNDS).top + 3));
  Pump();
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  RECT column{};
  SendMessageA(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&column));
  // 20 pixels into the column keeps clear of the divider, where the press would begin a resize
  // instead of a column click.
  Click(header, column.left + 20, 5);
  // The double click reports itself first and the activation after it. For the header the number
  // is the column and not a row.
  const std::vector<std::pair<UINT, int>> expected = {
      {NM_DBLCLK, 1}, {LVN_ITEMACTIVATE, 1}, {NM_RCLICK, 2}, {LVN_COLUMNCLICK, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(State(list, 2, LVIS_SELECTED), LVIS_SELECTED) << "a right click selects";
}

TEST_F(ListViewTest, HeaderDividerDragResizesAndTextsAreBounded) {
  HWND list = MakeReport(0, 0, 1);
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 3);
  // The first column is 120 wide, so its divider is at 120. Moving it 40 to the right must give a
  // width of 160.
  platform::input::MouseDown(platform::input::Button::kLeft, Screen(header, 120, 5));
  Pump();
  platform::input::MouseMove(Screen(header, 160, 5));
  Pump();
  platform::input::MouseUp(platform::input::Button::kLeft, Screen(header, 160, 5));
  Pump();
  EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0), 160);
  auto codes = Codes();
  // The notifications of the header have to reach the list's parent as well, although the header
  // is a child of the list.
  EXPECT_NE(std::find(codes.begin(), codes.end(), HDN_BEGINTRACKA), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), HDN_ENDTRACKA), codes.end());

  // Filled with a visible character and without a terminator, so a copy that forgot to write one
  // would show in the comparison. Four bytes leave room for three characters: "Number" becomes
  // "Num".
  char small[4] = {'#', '#', '#', '#'};
  LVCOLUMNA col{};
  col.mask = LVCF_TEXT;
  col.pszText = small;
  col.cchTextMax = sizeof(small);
  ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&col)));
  EXPECT_STREQ(small, "Num");
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = 0;
  item.iSubItem = 1;
  item.pszText = small;
  item.cchTextMax = sizeof(small);
  ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  // The row's text is "+46700", made by Add. The buffer is the same as for the column, so this
  // also shows that the older text was replaced.
  EXPECT_STREQ(small, "+46");
}

// Horizontal scrolling of a report: a list whose columns may be wider than its client.
class ReportScrollTest : public ListViewTest {
 protected:
  // A report of the given client size with one column per width and `rows` rows.
  HWND MakeWide(int cx, int cy, std::vector<int> widths, int rows, DWORD style = 0) {
    // Placed at 0, 0 so that positions can be worked out directly from the column widths and the
    // client size.
    HWND list = Make(WC_LISTVIEWA, LVS_REPORT | style, 0, 0, cx, cy, 1183);
    EXPECT_TRUE(list);
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const std::string title = "Column " + std::to_string(c);
      LVCOLUMNA col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.pszText = const_cast<char*>(title.c_str());
      col.cx = widths[c];
      SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
    }
    for (int i = 0; i < rows; ++i) {
      const int at = Add(list, "Row " + std::to_string(i));
      // Begins at 2 because Add has already filled the first two columns.
      for (int sub = 2; sub < static_cast<int>(widths.size()); ++sub) {
        const std::string text = "cell " + std::to_string(i) + "." + std::to_string(sub);
        LVITEMA item{};
        item.iSubItem = sub;
        item.pszText = const_cast<char*>(text.c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&item));
      }
    }
    return list;
  }
  // Tells how far the columns are scrolled to the right. The point starts at -1, so an answer that
  // was never written cannot pass for 0, and y has to stay 0 because rows are scrolled by index
  // and do not show up in the origin.
  static int Left(HWND list) {
    POINT origin{-1, -1};
    EXPECT_TRUE(SendMessageA(list, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin)));
    EXPECT_EQ(origin.y, 0);
    return origin.x;
  }
  static void HScroll(HWND list, WORD code, WORD position = 0) {
    // The scroll code goes in the low word and the thumb position in the high word, so a position
    // is limited to 16 bits.
    SendMessageA(list, WM_HSCROLL, MAKEWPARAM(code, position), 0);
  }
  // Finds the end of the range by going there and then scrolls back by the same distance. From 40
  // with an end at 300 the way back is -260, so the caller's position is unchanged.
  static int MaxLeft(HWND list) {
    const int was = Left(list);
    HScroll(list, SB_RIGHT);
    const int max = Left(list);
    SendMessageA(list, LVM_SCROLL, static_cast<WPARAM>(was - max), 0);
    return max;
  }
  static HWND Header(HWND list) {
    return reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  }
  // The header is a window of its own that is moved when the report scrolls, so its left edge
  // turns negative. Its screen rectangle is mapped as two points into the list's client
  // coordinates.
  static RECT HeaderPlace(HWND list) {
    RECT r{};
    GetWindowRect(Header(list), &r);
    MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  static RECT SubRect(HWND list, int i, int sub) {
    RECT r{};
    r.top = sub;
    r.left = LVIR_BOUNDS;
    EXPECT_TRUE(SendMessageA(list, LVM_GETSUBITEMRECT, i, reinterpret_cast<LPARAM>(&r)));
    return r;
  }
};

// The horizontal bar comes only when the columns are wider than the rows' area, the vertical
// one only when the rows do not fit; each bar's room counts when deciding the other.
TEST_F(ReportScrollTest, BarsComeWhenNeededAndEachNarrowsTheOther) {
  // The room one bar takes from the client area. The bars are inside the client rectangle, so that
  // rectangle does not shrink when they appear.
  constexpr int kBar = 16;
  // Measures of an unscrolled list: header height and row height.
  HWND probe = MakeWide(300, 200, {100}, 1);
  // The header begins at the top of the list, so its bottom edge is also its height.
  const int header = HeaderPlace(probe).bottom;
  const RECT row0 = ItemRect(probe, 0, LVIR_BOUNDS);
  const int row = row0.bottom - row0.top;
  DestroyWindow(probe);
  // Divisions round down to whole rows. With a header of 20 and rows of 14, for example, 180 / 14
  // gives 12 rows and 164 / 14 gives 11, so having 12 rows or 11 decides whether a bottom bar
  // brings a side bar with it.
  const int fit = (200 - header) / row;                   // rows that fit without a bottom bar
  const int fit_above_bar = (200 - header - kBar) / row;  // ... with one
  ASSERT_GT(fit, fit_above_bar) << "the cases below need the bar to cost a row";
  // Two cases show the bars depending on each other. Columns of 295 fit into 300, but not into the
  // 284 left beside a vertical bar. And `fit` rows fit until columns of 400 bring a bottom bar,
  // which costs one row.
  struct Case {
    const char* what;
    std::vector<int> widths;
    int rows;
    DWORD style;
    bool horizontal, vertical;
  } cases[] = {
      {"narrow, few rows", {100, 100}, 2, 0, false, false},
      {"exactly as wide as the client", {150, 150}, 2, 0, false, false},
      {"wider than the client", {150, 160}, 2, 0, true, false},
      {"more rows than fit", {100, 100}, fit + 1, 0, false, true},
      {"the vertical bar makes the columns too wide", {150, 145}, fit + 1, 0, true, true},
      {"the horizontal bar makes the rows too many", {200, 200}, fit, 0, true, true},
      {"rows fit above the horizontal bar", {200, 200}, fit_above_bar, 0, true, false},
      {"no scrolling wanted", {200, 200}, fit + 3, LVS_NOSCROLL, false, false},
  };
  for (const auto& c : cases) {
    HWND list = MakeWide(300, 200, c.widths, c.rows, c.style);
    RECT client{};
    GetClientRect(list, &client);
    // Were the bars outside the client area, this would be 284 in some cases and the sums below
    // would count the bar twice.
    ASSERT_EQ(client.right, 300);
    int total = 0;
    for (int w : c.widths) total += w;
    const int view_width = 300 - (c.vertical ? kBar : 0);
    // The range is what the columns have beyond the visible width: 310 - 300 = 10 without a
    // vertical bar, 295 - 284 = 11 with one.
    EXPECT_EQ(MaxLeft(list), c.horizontal ? total - view_width : 0) << c.what;
    EXPECT_EQ(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0),
              (200 - header - (c.horizontal ? kBar : 0)) / row)
        << c.what;
    EXPECT_EQ(HeaderPlace(list).right, view_width) << c.what << ": the header ends at the bar";
    // A point on a bar is on no row.
    LVHITTESTINFO hit{};
    hit.pt = POINT{20, 200 - kBar / 2};
    SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    // Asked for just when there is a bottom bar; without one a row may well lie at that point.
    if (c.horizontal) EXPECT_EQ(hit.iItem, -1) << c.what;
    DestroyWindow(list);
  }
}

// Scrolled right, rectangles and hit tests answer in client coordinates, the header moves with
// the columns, and making a row visible leaves the horizontal position alone.
TEST_F(ReportScrollTest, RectsHitTestsAndHeaderFollowTheOffset) {
  // 450 of columns and more rows than fit, so the visible width is 284 and the range ends at 166.
  // The 70 used below lies inside it.
  HWND list = MakeWide(300, 200, {150, 150, 150}, 30, 0);
  const RECT before = SubRect(list, 1, 2);
  EXPECT_EQ(before.left, 300);
  ASSERT_TRUE(SendMessageA(list, LVM_SCROLL, 70, 0));
  EXPECT_EQ(Left(list), 70);
  EXPECT_EQ(HeaderPlace(list).left, -70);
  // Each column's own start less the offset: 0 - 70, 150 - 70 and 300 - 70.
  struct Probe {
    int sub;
    int left;
  } probes[] = {{0, -70}, {1, 80}, {2, 230}};
  for (const auto& p : probes) {
    const RECT r = SubRect(list, 1, p.sub);
    EXPECT_EQ(r.left, p.left) << p.sub;
    LVHITTESTINFO hit{};
    // The first column begins at -70, and ten pixels further is still out of view, so the point is
    // brought in to x = 1. That is 71 in the unscrolled report and still within the first column.
    hit.pt = POINT{std::max(1, static_cast<int>(r.left) + 10), (r.top + r.bottom) / 2};
    EXPECT_EQ(SendMessageA(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.iSubItem, p.sub);
    RECT header_item{};
    SendMessageA(Header(list), HDM_GETITEMRECT, p.sub, reinterpret_cast<LPARAM>(&header_item));
    // Item rectangles of the header are relative to the header window, which has itself moved by
    // -70. They stay at 0, 150 and 300 and need the offset taken off.
    EXPECT_EQ(header_item.left - 70, r.left) << "the title stays over its column";
  }
  const RECT bounds = ItemRect(list, 1, LVIR_BOUNDS);
  EXPECT_EQ(bounds.left, -70);
  // The row keeps its full width of 450 even though it now reaches beyond both edges of the view.
  EXPECT_EQ(bounds.right, 450 - 70);
  const RECT label = ItemRect(list, 1, LVIR_LABEL);
  EXPECT_LT(label.left, 0) << "the first column's label scrolled off to the left";

  // A click lands on the row under the pointer in its scrolled place.
  const RECT third = SubRect(list, 3, 2);
  // The mask names the one bit, so other extended styles stay as they are. Without full-row
  // selection a click in the third column would not select the row.
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  Click(list, third.left + 20, (third.top + third.bottom) / 2);
  EXPECT_EQ(State(list, 3, LVIS_SELECTED), LVIS_SELECTED);

  SendMessageA(list, LVM_ENSUREVISIBLE, 25, FALSE);
  EXPECT_GT(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(Left(list), 70) << "making a row visible does not scroll sideways";
  // Scrolling further back than the start has to stop at 0 instead of failing or going negative.
  ASSERT_TRUE(SendMessageA(list, LVM_SCROLL, static_cast<WPARAM>(-500), 0));
  EXPECT_EQ(Left(list), 0);
  EXPECT_EQ(HeaderPlace(list).left, 0);
}

TEST_F(ReportScrollTest, ScrollCodesKeysAndBarClicksMoveTheColumns) {
  HWND list = MakeWide(300, 200, {200, 200, 200}, 3);
  const int max = MaxLeft(list);
  // 600 of columns in a view of 300. The page is 300 as well, so one page from the start reaches
  // exactly the end.
  ASSERT_EQ(max, 300);
  RECT client{};
  GetClientRect(list, &client);
  const int page = client.right;  // three rows: no vertical bar
  // A line is 16 pixels: 40 gives 24 or 56. Steps that would leave the range are cut off at its
  // ends, as 250 plus a page of 300 is at 300, and the code that ends a scroll moves nothing.
  struct Step {
    const char* what;
    WORD code, position;
    int start, expect;
  } steps[] = {
      {"line left", SB_LINELEFT, 0, 40, 24},
      {"line right", SB_LINERIGHT, 0, 40, 56},
      {"line left at the start", SB_LINELEFT, 0, 0, 0},
      {"page left", SB_PAGELEFT, 0, 40, 0},
      {"page right", SB_PAGERIGHT, 0, 0, page},
      {"page right at the end", SB_PAGERIGHT, 0, 250, max},
      {"thumb track", SB_THUMBTRACK, 123, 0, 123},
      {"thumb position", SB_THUMBPOSITION, 77, 200, 77},
      {"thumb beyond the end", SB_THUMBPOSITION, 5000, 0, max},
      {"to the left", SB_LEFT, 0, 150, 0},
      {"to the right", SB_RIGHT, 0, 0, max},
      {"end of scroll", SB_ENDSCROLL, 0, 90, 90},
  };
  for (const auto& s : steps) {
    // The message scrolls by a distance and not to a position, so the step from the current offset
    // to the wanted start is worked out first.
    SendMessageA(list, LVM_SCROLL, static_cast<WPARAM>(s.start - Left(list)), 0);
    ASSERT_EQ(Left(list), s.start) << s.what;
    HScroll(list, s.code, s.position);
    EXPECT_EQ(Left(list), s.expect) << s.what;
    EXPECT_EQ(HeaderPlace(list).left, -s.expect) << s.what;
  }

  // Left and Right scroll the report and leave the selection where it is.
  SendMessageA(list, LVM_SCROLL, static_cast<WPARAM>(-Left(list)), 0);
  SetState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetFocus(list);
  Key(VK_RIGHT);
  Key(VK_RIGHT);
  // Two key presses of one line each, 16 + 16, counted from the start because the offset was set
  // back to 0 above.
  EXPECT_EQ(Left(list), 32);
  Key(VK_LEFT);
  EXPECT_EQ(Left(list), 16);
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1);

  // The bar along the bottom: its arrows step a line, its track a page, its thumb is dragged.
  const int y = client.bottom - 8;
  // 8 pixels from the edge is the middle of an arrow 16 wide. The offset was 16 after the keys, so
  // one line more gives 32.
  Click(list, client.right - 8, y);
  EXPECT_EQ(Left(list), 32);
  Click(list, 8, y);
  EXPECT_EQ(Left(list), 16);
  // 30 from the edge is past the right arrow but still on the track to the right of the thumb. A
  // page from 16 would be 316, which is cut off at 300.
  Click(list, client.right - 30, y);
  EXPECT_EQ(Left(list), std::min(16 + page, max));
  EXPECT_EQ(State(list, 1, LVIS_SELECTED), LVIS_SELECTED) << "clicks on the bar select nothing";
  // Puts the thumb back at the start of its track, where the press that follows expects it.
  HScroll(list, SB_LEFT);
  // The thumb starts right after the left arrow; dragging it to the end of the track reaches the
  // last position.
  platform::input::MouseDown(platform::input::Button::kLeft, Screen(list, 16 + 5, y));
  Pump();
  // The pointer goes beyond the end of the track, over the arrow. The thumb must stop at its last
  // place.
  platform::input::MouseMove(Screen(list, client.right - 5, y));
  Pump();
  EXPECT_EQ(Left(list), max);
  platform::input::MouseUp(platform::input::Button::kLeft, Screen(list, client.right - 5, y));
  Pump();
  // A move without the button down. If the release had not ended the drag, this would pull the
  // columns back to the left.
  platform::input::MouseMove(Screen(list, 40, y));
  Pump();
  EXPECT_EQ(Left(list), max) << "the drag ended with the button";
}

// The vertical bar beside the rows (and the header): arrows, track and thumb move the rows.
TEST_F(ReportScrollTest, VerticalBarMovesTheRows) {
  HWND list = MakeWide(300, 200, {100, 100}, 40);
  RECT client{};
  GetClientRect(list, &client);
  const int per_page = static_cast<int>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0));
  // The first row on the last page, which is the furthest the list may go: with 12 rows to a page
  // it would be 28.
  const int max_top = 40 - per_page;
  auto top = [&] { return static_cast<int>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0)); };
  const int x = client.right - 8;
  // Each step begins where the one before it ended. The positions are row numbers, not pixels, and
  // 500 is cut off at `max_top`. The bar runs the full height of the list, so its up arrow is
  // beside the header at y = 8.
  struct Step {
    const char* what;
    int y;  // where on the bar the click lands; -1: a WM_VSCROLL code instead
    WORD code, position;
    int expect;
  } steps[] = {
      {"down arrow", static_cast<int>(client.bottom) - 8, 0, 0, 1},
      {"up arrow, at the top of the header's band", 8, 0, 0, 0},
      {"track below the thumb", static_cast<int>(client.bottom) - 30, 0, 0, per_page},
      {"thumb position", -1, SB_THUMBPOSITION, 7, 7},
      {"thumb track past the end", -1, SB_THUMBTRACK, 500, max_top},
      {"track above the thumb", 24, 0, 0, max_top - per_page},
      {"bottom", -1, SB_BOTTOM, 0, max_top},
      {"top", -1, SB_TOP, 0, 0},
  };
  for (const auto& s : steps) {
    if (s.y >= 0)
      Click(list, x, s.y);
    else
      SendMessageA(list, WM_VSCROLL, MAKEWPARAM(s.code, s.position), 0);
    EXPECT_EQ(top(), s.expect) << s.what;
  }
  // Dragging the thumb from the top to the bottom of the track shows the last rows.
  platform::input::MouseDown(platform::input::Button::kLeft, Screen(list, x, 16 + 3));
  Pump();
  platform::input::MouseMove(Screen(list, x, client.bottom - 3));
  Pump();
  platform::input::MouseUp(platform::input::Button::kLeft, Screen(list, x, client.bottom - 3));
  Pump();
  // Dragging past the track's end must reach the very last position, without losing a row to
  // rounding.
  EXPECT_EQ(top(), max_top);
  EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 0) << "bar clicks select nothing";
}

TEST_F(ReportScrollTest, ResizingAColumnChangesTheRange) {
  HWND list = MakeWide(300, 200, {150, 150}, 2);
  // The columns are exactly as wide as the client, so there is nothing to scroll until the divider
  // is moved.
  EXPECT_EQ(MaxLeft(list), 0);
  // Widen the first column by dragging its divider in the header.
  platform::input::MouseDown(platform::input::Button::kLeft, Screen(Header(list), 150, 5));
  Pump();
  platform::input::MouseMove(Screen(Header(list), 230, 5));
  Pump();
  platform::input::MouseUp(platform::input::Button::kLeft, Screen(Header(list), 230, 5));
  Pump();
  ASSERT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0), 230);
  // 230 + 150 = 380, which is 80 more than the view. The range has to be worked out anew after a
  // drag in the header.
  EXPECT_EQ(MaxLeft(list), 80);
  HScroll(list, SB_RIGHT);
  // Narrowed again, the report no longer scrolls and comes back to the start.
  SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(100, 0));
  // 100 + 150 = 250 fits into 300 again, so the old offset of 80 would be out of range. It has to
  // be corrected at once, and the header moved with it.
  EXPECT_EQ(Left(list), 0);
  EXPECT_EQ(HeaderPlace(list).left, 0);
}

// Other views keep their own arrows: in a list, Right moves to the next column of items.
TEST_F(ReportScrollTest, OtherViewsKeepTheirArrowsAndDoNotScrollSideways) {
  HWND list = Make(WC_LISTVIEWA, LVS_LIST, 0, 0, 300, 100, 9);
  for (int i = 0; i < 40; ++i) Add(list, "Entry " + std::to_string(i));
  SetState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetFocus(list);
  Key(VK_RIGHT);
  const RECT r = ItemRect(list, 0, LVIR_BOUNDS);
  // Items run down a column and then on to the next, so the item to the right of the first has the
  // index equal to the rows in one column.
  const int per_column = (100) / (r.bottom - r.top);
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), per_column);
  EXPECT_EQ(Left(list), 0);
  SendMessageA(list, LVM_SCROLL, 500, 0);
  // This view moves by its first visible item instead of by a pixel offset, so the origin stays at
  // 0 while the top index grows.
  EXPECT_EQ(Left(list), 0);
  EXPECT_GT(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), 0) << "a list scrolls by columns";
}

// A picture of a wide report scrolled right, with both bars, check boxes, grid lines and a
// custom-drawn column, for a person to look at.
TEST_F(ReportScrollTest, PictureOfAScrolledReport) {
  HWND list = MakeWide(300, 150, {140, 110, 120, 100}, 12, LVS_SHOWSELALWAYS);
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  SetState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetFocus(list);
  // 470 of columns in a view of 284 allow offsets up to 186, so 100 is reached without being cut
  // off.
  HScroll(list, SB_THUMBPOSITION, 100);
  SendMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0);
  int sub_items_drawn = 0;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW || h->hwndFrom != list) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
    if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && cd->iSubItem == 3) {
      // The cell handed over is where the column is now.
      EXPECT_EQ(cd->nmcd.rc.left, 140 + 110 + 120 - 100);
      ++sub_items_drawn;
      cd->clrTextBk = RGB(255, 240, 200);
    }
    return CDRF_DODEFAULT;
  };
  const auto pixels = controls_test::Render(list);
  // The check on the position is inside the handler, so this makes sure that it has run at all.
  EXPECT_GT(sub_items_drawn, 0);
  // The first column is partly off to the left: its check boxes are gone from view.
  EXPECT_EQ(SubRect(list, 1, 1).left, 140 - 100);
  ASSERT_TRUE(platform::RenderWindowToPng(
      list, controls_test::ArtefactPath("listview_report_scrolled.png")));
  // The handler counts in a local of this test and must not outlive it.
  Host().on_notify = nullptr;
}

// Pictures: a report list with check boxes, bold custom-drawn rows and a selection, in focus and
// not, disabled; the icon, small-icon and list modes.
TEST_F(ListViewTest, Pictures) {
  // Both lists need a mask, because their images are added with a transparent colour below.
  HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 1);
  HIMAGELIST large = ImageList_Create(32, 32, ILC_COLOR24 | ILC_MASK, 2, 1);
  for (HIMAGELIST l : {small, large}) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(l, &cx, &cy);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's device context: a new memory context holds a monochrome bitmap, and a
    // bitmap compatible with that would have no colours.
    HBITMAP strip = CreateCompatibleBitmap(screen, cx * 2, cy);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, strip);
    RECT all{0, 0, cx * 2, cy};
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    // Magenta marks what is to be transparent, so it fills the strip first and the two squares are
    // painted over it.
    FillRect(dc, &all, magenta);
    HBRUSH blue = CreateSolidBrush(RGB(40, 90, 200)), green = CreateSolidBrush(RGB(40, 160, 60));
    // One square in each half of the strip. For 16 pixel images they run from 2 to 14 and from 19
    // to 29, so the second has a wider margin within its own image.
    RECT a{2, 2, cx - 2, cy - 2}, b{cx + 3, 3, 2 * cx - 3, cy - 3};
    FillRect(dc, &a, blue);
    FillRect(dc, &b, green);
    // The strip must be out of the device context before the image list can use it, and before
    // either is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    // The strip is two images wide, so one call adds both. The pixels are copied into the list,
    // and the strip can be deleted afterwards.
    ImageList_AddMasked(l, strip, RGB(255, 0, 255));
    DeleteObject(strip);
    DeleteObject(magenta);
    DeleteObject(blue);
    DeleteObject(green);
  }
  HFONT bold = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  // One picture: the view and its styles, and whether the list has the focus or is disabled. The
  // focus matters because a selection is drawn differently without it.
  struct Shot {
    const char* name;
    DWORD style;
    DWORD ex;
    bool focus;
    bool disabled;
  } shots[] = {
      {"listview_report_checkboxes_bold.png", LVS_REPORT, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
       true, false},
      {"listview_report_unfocused_showsel.png", LVS_REPORT | LVS_SHOWSELALWAYS, LVS_EX_GRIDLINES,
       false, false},
      {"listview_report_disabled.png", LVS_REPORT | LVS_SHOWSELALWAYS, 0, false, true},
      {"listview_icon.png", LVS_ICON, 0, true, false},
      {"listview_smallicon.png", LVS_SMALLICON, 0, true, false},
      {"listview_list.png", LVS_LIST, 0, true, false},
  };
  for (const auto& shot : shots) {
    HWND list = Make(WC_LISTVIEWA, shot.style, 0, 0, 360, 170, 7);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(shot.ex));
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large));
    const char* titles[] = {"Recipient", "Number", "Status"};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNA col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.fmt = c == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      col.pszText = const_cast<char*>(titles[c]);
      col.cx = c == 0 ? 140 : 100;
      SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
    }
    const char* names[] = {"Anna Berg", "Bertil Ek", "Cesar Lind", "David Nord", "Eva Strom"};
    for (int i = 0; i < 5; ++i) {
      LVITEMA item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE;
      // The place of a new row comes from this member and not from the message's first parameter,
      // which is 0 for every row.
      item.iItem = i;
      item.iImage = i % 2;
      item.pszText = const_cast<char*>(names[i]);
      SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
      std::string number = "+46 70 123 45 6" + std::to_string(i);
      LVITEMA sub{};
      sub.iSubItem = 1;
      sub.pszText = const_cast<char*>(number.c_str());
      SendMessageA(list, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&sub));
      sub.iSubItem = 2;
      sub.pszText = const_cast<char*>(i % 2 ? "Delivered" : "Sent");
      SendMessageA(list, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&sub));
    }
    // Ticks the box of the second row. It shows in the picture whose style has check boxes; the
    // selection on the row below is set separately and leaves the box alone.
    SetState(list, 1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    SetState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (shot.focus) SetFocus(list);
    if (shot.disabled) EnableWindow(list, FALSE);
    Host().on_notify = [&](NMHDR* h) -> LRESULT {
      if (h->code != NM_CUSTOMDRAW || h->hwndFrom != list) return 0;
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
      // Rows 0, 2 and 4 get the bold font. Selecting it into the device context is not enough: the
      // answer CDRF_NEWFONT tells the list that the font has changed, so that it can measure the
      // text with it.
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec % 2 == 0) {
        SelectObject(cd->nmcd.hdc, bold);
        return CDRF_NEWFONT;
      }
      return CDRF_DODEFAULT;
    };
    ASSERT_TRUE(platform::RenderWindowToPng(list, controls_test::ArtefactPath(shot.name)));
    // The handler refers to this round's window, so it is removed before the window is destroyed
    // and the next round makes its own.
    Host().on_notify = nullptr;
    DestroyWindow(list);
  }
  // Freed after the last list is gone, since every round uses the same font and image lists.
  DeleteObject(bold);
  ImageList_Destroy(small);
  ImageList_Destroy(large);
}

// Clicks the dialog saw; nothing ends it, so each key's effect can be read.
std::vector<std::string>& DialogClicks() {
  // Kept in a function's static because the dialog procedure is a plain function and cannot carry
  // a test's locals. It lives on between tests, so it has to be emptied before use.
  static std::vector<std::string> clicks;
  return clicks;
}

// Notes the control's id for each click and otherwise leaves messages to the dialog manager. TRUE
// for WM_INITDIALOG lets that manager place the first focus itself.
INT_PTR RecordingDialogProc(HWND, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    DialogClicks().push_back(std::to_string(LOWORD(w)));
    return TRUE;
  }
  return FALSE;
}

TEST_F(ListViewTest, WithTheFocusInADialogTabEnterAndEscapeStayTheDialogs) {
  controls_test::TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 120,
                                   "List");
  t.Item(0, "", 20, LVS_REPORT | WS_BORDER | WS_TABSTOP, 7, 7, 186, 80, WC_LISTVIEWA)
      .Item(controls_test::kButton, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 88, 100, 50, 14)
      .Item(controls_test::kButton, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 143, 100, 50,
            14);
  // A modeless dialog, so the test pumps the messages itself and can look at the state after each
  // key.
  HWND dialog = CreateDialogIndirectParamA(nullptr, t.Build(), host_, &RecordingDialogProc, 0);
  ASSERT_TRUE(dialog);
  ShowWindow(dialog, SW_SHOW);
  SetActiveWindow(dialog);
  HWND list = GetDlgItem(dialog, 20);
  const LRESULT code = SendMessageA(list, WM_GETDLGCODE, 0, 0);
  // With either of these flags the dialog manager would hand Tab, Enter and Escape to the list and
  // neither button would hear of them. The arrows and characters below must still be claimed, for
  // moving and for type-ahead.
  EXPECT_EQ(code & (DLGC_WANTALLKEYS | DLGC_WANTTAB), 0);
  EXPECT_EQ(code & (DLGC_WANTARROWS | DLGC_WANTCHARS), DLGC_WANTARROWS | DLGC_WANTCHARS);
  const struct {
    int key;
    std::vector<std::string> clicks;
    int focus;
  } steps[] = {{VK_ESCAPE, {"2"}, 20}, {VK_RETURN, {"1"}, 20}, {VK_TAB, {}, IDOK}};
  for (const auto& s : steps) {
    // Puts the focus back on the list before each key, so that a step does not depend on where the
    // last one left it. TRUE says that the parameter is a window handle.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
    DialogClicks().clear();
    platform::input::PressKey(s.key);
    MSG msg;
    // The dialog manager must see each message first. What it has handled may not be dispatched
    // again, or the list would get the same key a second time.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageA(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    EXPECT_EQ(DialogClicks(), s.clicks) << "key " << s.key;
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus) << "key " << s.key;
  }
  DestroyWindow(dialog);
}

}  // namespace
