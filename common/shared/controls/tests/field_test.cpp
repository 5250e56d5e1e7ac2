/*
 * Drives a recipient field in a test frame with typed keys, clicks and direct calls, then checks
 * its text, caret, character looks, suggestion rows and the messages the frame recorded. The
 * fixture opens a fresh field for each test. The frame's on_validate and on_delkeyword callbacks
 * stand for the composer: where a test sets none, an entry that is no keyword ends up red, while a
 * known keyword becomes a link. Expected strings are exact, down to the blank after each
 * separator, since caret positions and looks are counted from them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/controls/tests/field_test_util.h"
#include "platform/base/codepage.h"
#include "platform/controls/control_base.h"
#include "platform/controls/ui_actions.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"

using namespace kr_field_test;
namespace input = platform::input;

namespace {

class FieldTest : public FieldFixture {
 protected:
  void SetUp() override {
    OpenField(WS_BORDER);
    // A fatal assertion inside a helper leaves only that helper, so the failure is checked here
    // before the frame's window is used as a parent.
    if (HasFatalFailure()) return;
    other_ = ::CreateWindowExA(
        0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 160, 100, 20, frame_.m_hWnd,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kOtherId)), nullptr, nullptr);
  }

  std::vector<std::string> Rows() { return platform::ui::Items(List()); }
  // The end of the selection, which is the caret position when nothing is selected.
  long Caret() const {
    long a = 0, b = 0;
    field_.GetSel(a, b);
    return b;
  }
  // One letter per character: L a link, R red, . plain.
  std::string Looks() {
    // The control reports formatting for its selection, so each character is selected in turn; the
    // caller's selection is saved first and put back at the end, which lets a test read the looks
    // and still check the caret afterwards.
    long a = 0, b = 0;
    field_.GetSel(a, b);
    std::string looks;
    for (int i = 0; i < field_.GetWindowTextLength(); ++i) {
      field_.SetSel(i, i + 1);
      CHARFORMATA format{};
      format.cbSize = sizeof(format);
      field_.GetSelectionCharFormat(format);
      // The link effect is tested first, so a link counts as L whatever its colour. Red counts
      // only without CFE_AUTOCOLOR, because with that effect the system text colour is used and
      // crTextColor does not matter.
      if (format.dwEffects & CFE_LINK)
        looks += 'L';
      else if (!(format.dwEffects & CFE_AUTOCOLOR) && format.crTextColor == RGB(255, 0, 0))
        looks += 'R';
      else
        looks += '.';
    }
    field_.SetSel(a, b);
    return looks;
  }

  HWND other_ = nullptr;
};

TEST_F(FieldTest, TypedSeparatorsFormatEachEntryAndAskTheComposerOnce) {
  Type("anna,bo;");
  EXPECT_EQ(Text(), "anna; bo; ");
  EXPECT_EQ(Looks(), "RRRR..RR..");
  // Four letters, "; ", two letters and "; " make 10 characters: the caret ends behind the last
  // blank, ready for the next entry. The typed comma has become a semicolon too.
  EXPECT_EQ(Caret(), 10);
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_VALIDATE),
            (std::vector<Call>{{WM_RECIPIENT_VALIDATE, kFieldId, "anna"},
                               {WM_RECIPIENT_VALIDATE, kFieldId, "bo"}}));
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_CHANGED),
            (std::vector<Call>{{WM_RECIPIENT_CHANGED, 0, ""}, {WM_RECIPIENT_CHANGED, 0, ""}}));
}

// A separator with no entry before it is swallowed, but blanks typed earlier stay: two blanks and
// a semicolon leave just the two blanks.
TEST_F(FieldTest, SeparatorsWithoutAnEntryValidateNothingAndAddNothing) {
  Type(",;");
  EXPECT_EQ(Text(), "");
  Type("  ;");
  EXPECT_EQ(Text(), "  ");
  EXPECT_TRUE(frame_.Calls(WM_RECIPIENT_VALIDATE).empty());
  EXPECT_TRUE(frame_.Calls(WM_RECIPIENT_CHANGED).empty());
}

TEST_F(FieldTest, ComposerThatResolvesAnEntryMakesItALink) {
  // The callback adds the text as a keyword before it returns 1, as a composer that knows the
  // recipient would. The blank typed before the comma belongs to neither the entry nor the result.
  frame_.on_validate = [&](const std::string& text) {
    field_.AddKeyword(text.c_str());
    return 1;
  };
  Type("Anna Berg;bo ,");
  EXPECT_EQ(Text(), "Anna Berg; bo; ");
  EXPECT_EQ(Looks(), "LLLLLLLLL..LL..");
  EXPECT_TRUE(field_.IsKeyword("anna berg"));
}

// The keywords are added in reverse of the expected order, so the rows prove a sort that ignores
// case. Typing on narrows two rows to one and then to none, which hides the popup; its window
// keeps its last place, so the position can still be read.
TEST_F(FieldTest, SuggestionsFollowThePrefixSortedWithTheFirstSelected) {
  field_.AddKeyword("anne");
  field_.AddKeyword("Anna Berg");
  Type("an");
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Anna Berg", "anne"}));
  EXPECT_EQ(platform::ui::Selection(List()), 0);
  Type("na");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Anna Berg"}));
  Type("x");
  EXPECT_FALSE(Shown());
  // The popup sits under the entry's first character, one line down.
  CRect list, field;
  ::GetWindowRect(List(), &list);
  field_.GetWindowRect(&field);
  EXPECT_GE(list.left, field.left + 2);
  EXPECT_GE(list.top, field.top + field_.GetLineHeight() + 2);
}

TEST_F(FieldTest, SuggestionRowsAreThoseTheSortingListBoxMakesOfTheMatches) {
  // Case, accents, blanks, digits and punctuation, in no order.
  for (const char* k : {"anna", "\xC4nne", "Anna-Lena", "anna berg", "ANNIKA", "an", "Ann 2",
                        "Ann 10", "\xE4nnchen", "Andr\xE9", "andre", "A", "a.b", "Anna\tx", "Zed"})
    field_.AddKeyword(k);
  // Show sorts the matches itself in Fill, which makes its rows the reference for the order of the
  // typed popup.
  auto rows_by_list_box = [&](const char* prefix) {
    CStringArray matches;
    field_.GetMatches(prefix, matches);
    CAutoCompleteList& list = field_.GetSuggestionList();
    list.Show(matches, CPoint(0, 0));  // every match added to the sorting list box
    return Rows();
  };
  for (const char* prefix : {"a", "an", "ann", "\xE4"}) {
    SCOPED_TRACE(prefix);
    field_.SetWindowText("");
    Type(prefix);
    ASSERT_TRUE(Shown());
    // The rows are copied before the reference is built, because the helper refills the same list
    // and would overwrite what typing had shown.
    const std::vector<std::string> typed = Rows();
    EXPECT_EQ(typed, rows_by_list_box(prefix));
  }
  // Changing the keywords after the popup has been used checks that its order follows later
  // removals and additions, not just the first filling.
  field_.RemoveKeyword("andre");
  field_.AddKeyword("Ann 1");
  field_.SetWindowText("");
  Type("an");
  EXPECT_EQ(Rows(), rows_by_list_box("an"));
}

// Keywords added, removed (most of them, so their characters are dropped and the rest move) and
// added again keep their own texts: found exactly, matched by prefix in keyword order, the long
// ones too.
TEST_F(FieldTest, KeywordsKeepTheirTextsThroughRemovalsAndLongTexts) {
  std::vector<std::string> kept, removed;
  for (int i = 0; i < 3000; ++i) {
    std::string text = "Name " + std::to_string(i);
    // The long texts fall into both groups: 5, 505 and so on are multiples of 5 and are kept,
    // while 7, 507 and so on are removed. Each carries between 5005 and 7507 extra characters, so
    // both keeping and dropping long texts is covered.
    if (i % 500 == 5 || i % 500 == 7) text += " " + std::string(static_cast<size_t>(5000 + i), 'x');
    (i % 5 == 0 ? kept : removed).push_back(text);
    field_.AddKeyword(text.c_str());
  }
  // Removal is asked for in upper case, so it works only if keywords are compared without regard
  // to case.
  for (const std::string& text : removed) field_.RemoveKeyword(CString(text.c_str()).MakeUpper());
  field_.AddKeyword("name 1");  // removed before: added again, now last
  kept.push_back("name 1");
  // Of 3000 names every fifth is kept, which is 600, and the one added again makes 601.
  EXPECT_EQ(field_.GetKeywordCount(), static_cast<int>(kept.size()));
  // The first spelling of the name added again is left out here, since its lower-case twin makes
  // the lookup succeed.
  for (const std::string& text : removed)
    if (text != "Name 1") EXPECT_FALSE(field_.IsKeyword(text.c_str())) << text.substr(0, 20);
  for (const std::string& text : kept)
    EXPECT_TRUE(field_.IsKeyword(text.c_str())) << text.substr(0, 20);
  CStringArray matches;
  field_.GetMatches("NAME 1", matches);
  // Walking the kept texts in the order they were added gives the expected order: GetMatches does
  // not sort, so the name added again comes last although it is the shortest.
  std::vector<std::string> expected;
  for (const std::string& text : kept)
    if (text.compare(0, 6, "Name 1") == 0 || text.compare(0, 6, "name 1") == 0)
      expected.push_back(text);
  std::vector<std::string> got;
  for (INT_PTR i = 0; i < matches.GetSize(); ++i) got.push_back(matches[i].GetString());
  EXPECT_EQ(got, expected);
}

TEST_F(FieldTest, ManyMatchesShowSevenRowsAndRoomForTheScrollBar) {
  for (int i = 0; i < 9; ++i) field_.AddKeyword(("m" + std::string(i + 1, 'w')).c_str());
  Type("m");
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Rows().size(), 9u);
  CRect list;
  ::GetWindowRect(List(), &list);
  const int row = field_.GetSuggestionList().GetItemHeight(0);
  // Nine matches exceed the limit of seven visible rows, so the height is seven rows plus 2 for
  // the border, and the width gains the scroll bar besides the usual 5 pixels.
  EXPECT_EQ(list.Height(), 7 * row + 2);
  CClientDC dc(&field_.GetSuggestionList());
  // A fresh device context does not start with the list's font; without this selection the text
  // would be measured in another font and the widths would not agree.
  dc.SelectObject(reinterpret_cast<HGDIOBJ>(field_.GetSuggestionList().SendMessage(WM_GETFONT)));
  const int widest = dc.GetTextExtent("m" + CString(std::string(9, 'w').c_str())).cx;
  EXPECT_EQ(list.Width(), widest + ::GetSystemMetrics(SM_CXVSCROLL) + 5);
}

// The list draws the rows in view only; rows further down show, and are accepted, once the list
// is scrolled to them.
TEST_F(FieldTest, RowsFurtherDownShowWhenTheListScrollsToThem) {
  // The numbers run from 101 to 140, all with three digits, so text order equals number order and
  // row i holds 101 + i. The last row, 39, is therefore m140.
  for (int i = 1; i <= 40; ++i) field_.AddKeyword(("m" + std::to_string(100 + i)).c_str());
  Type("m");
  ASSERT_TRUE(Shown());
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows.back(), "m140");
  Key(VK_END);
  EXPECT_EQ(platform::ui::Selection(List()), 39);
  // With seven of the 40 rows in view, a list scrolled to its end has row 33 or so at the top; the
  // looser bound of 30 leaves room for a partly visible row.
  const auto top = static_cast<WPARAM>(::SendMessageA(List(), LB_GETTOPINDEX, 0, 0));
  EXPECT_GT(top, 30u) << "scrolled to the end";
  const std::string path = platform::testing::ScopedSandbox::ArtefactPath("suggestions_end.png");
  ASSERT_TRUE(platform::RenderWindowToPng(List(), path));
  const auto picture = platform::Picture::LoadFile(path);
  ASSERT_TRUE(picture);
  // Row by row from the top: text (dark) in each unselected row, the last row highlighted.
  RECT last{}, first{};
  ::SendMessageA(List(), LB_GETITEMRECT, 39, reinterpret_cast<LPARAM>(&last));
  ::SendMessageA(List(), LB_GETITEMRECT, top, reinterpret_cast<LPARAM>(&first));
  // Counts the pixels of a row that satisfy a colour test. The last 20 columns are left out, and
  // each hit adds 1 because the test's bool converts to an int.
  auto count = [&](const RECT& r, auto&& wanted) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right - 20; ++x) {
        const std::uint8_t* px =
            picture->rgba().data() + (static_cast<size_t>(y) * picture->width() + x) * 4;
        n += wanted(RGB(px[0], px[1], px[2]));
      }
    return n;
  };
  const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_GT(count(last, [&](COLORREF c) { return c == highlight; }), 50);
  EXPECT_GT(count(last, [](COLORREF c) { return c == RGB(255, 255, 255); }), 5) << "its text";
  // Text edges may be blended with the background, so dark means every channel below 100 instead
  // of one exact text colour.
  EXPECT_GT(count(first,
                  [](COLORREF c) {
                    return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100;
                  }),
            5)
      << "the top row in view has its text";
  // Row 38 is 101 + 38 = 139. The list handles the button release first, which selects the row,
  // and then posts Enter to the field, which accepts it.
  ASSERT_TRUE(platform::ui::ClickRow(frame_.m_hWnd, List(), 38));
  EXPECT_EQ(Text(), "m139; ");
}

// However many rows match, the list is as wide as the widest of them: texts of every width,
// with pairs fonts kern, accents and digits.
TEST_F(FieldTest, TheListIsAsWideAsTheWidestOfManyMatches) {
  // Eight beginnings, nine endings and four suffixes (none, 7, 14, 21) give 288 keywords, all
  // starting with an A.
  const char* const first[] = {"Av", "AVAT", "Ta", "Aff", "Awa", "A\xC4\xC5", "Ali", "Amm"};
  const char* const last[] = {"To", "Wa", "fi", "Yo", "\xE9t\xE9", "LT", "rr.", "WWW", "ll"};
  std::vector<std::string> keywords;
  for (const char* f : first)
    for (const char* l : last)
      for (int n = 0; n < 4; ++n)
        keywords.push_back(std::string(f) + " " + l + (n ? " " + std::to_string(n * 7) : ""));
  for (const std::string& k : keywords) field_.AddKeyword(k.c_str());
  CAutoCompleteList& list = field_.GetSuggestionList();
  // Measures each matching text in full, whereas the list skips rows whose estimated upper bound
  // cannot beat the widest found so far. An estimate that is too low for some text would make the
  // list narrower than this result.
  auto expected_width = [&](const std::string& prefix) {
    CClientDC dc(&list);
    dc.SelectObject(reinterpret_cast<HGDIOBJ>(list.SendMessage(WM_GETFONT)));
    int widest = 0, rows = 0;
    for (const std::string& k : keywords)
      if (platform::EqualNoCase1252(k.substr(0, prefix.size()), prefix)) {
        widest = std::max(widest, static_cast<int>(dc.GetTextExtent(k.c_str()).cx));
        ++rows;
      }
    return widest + (rows > 7 ? ::GetSystemMetrics(SM_CXVSCROLL) : 0) + 5;
  };
  // These prefixes match 288, 72, 36 and 36 keywords, so the scroll bar is counted each time.
  // Going from many rows to fewer also checks that a wider row measured for an earlier prefix does
  // not keep the list wide.
  for (const std::string prefix : {"a", "av", "av ", "aw"}) {
    SCOPED_TRACE(prefix);
    field_.SetWindowText("");
    Type(prefix);
    ASSERT_TRUE(Shown());
    CRect shown;
    ::GetWindowRect(List(), &shown);
    EXPECT_EQ(shown.Width(), expected_width(prefix));
  }
}

TEST_F(FieldTest, TabAcceptsTheSuggestionAsALink) {
  field_.AddKeyword("Anna Berg");
  Type("anna");
  ASSERT_TRUE(Shown());
  Key(VK_TAB);
  EXPECT_EQ(Text(), "Anna Berg; ");
  EXPECT_EQ(Looks(), "LLLLLLLLL..");
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(frame_.Calls(WM_RECIPIENT_VALIDATE).empty());  // a keyword needs no validation

  // After an entry the suggestion keeps one blank behind the separator.
  field_.SetFocus();
  Type("bo;an");
  ASSERT_TRUE(Shown());
  Key(VK_RETURN);
  EXPECT_EQ(Text(), "Anna Berg; bo; Anna Berg; ");
  EXPECT_EQ(Looks(), "LLLLLLLLL..RR..LLLLLLLLL..");
}

TEST_F(FieldTest, ClickOnASuggestionAcceptsItAndKeysGoBackToTheField) {
  field_.AddKeyword("Anna Berg");
  field_.AddKeyword("anne");
  Type("an");
  // Row 1 is the second in sorted order, although that keyword was not the first one selected by
  // the popup.
  ASSERT_TRUE(platform::ui::ClickRow(frame_.m_hWnd, List(), 1));
  EXPECT_EQ(Text(), "anne; ");
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(frame_.Calls(WM_RECIPIENT_KILLFOCUS).empty());  // the list is part of the field
  Type("bo");  // typed while the list still had the focus: the field gets the keys
  // A key that reaches the list makes PassOn give the field the focus and post the key there, so
  // no letter is lost.
  EXPECT_EQ(::GetFocus(), field_.m_hWnd);
  EXPECT_EQ(Text(), "anne; bo");
}

TEST_F(FieldTest, BackspaceTakesAResolvedEntryWithItsSeparator) {
  field_.AddKeyword("Anna Berg");
  Type("Anna Berg;");
  ASSERT_EQ(Text(), "Anna Berg; ");
  // Completing the entry has already reported a change; the record is emptied so that only the
  // messages caused by Backspace are counted.
  frame_.calls.clear();
  Key(VK_BACK);
  // The first stroke takes just the trailing blank and reports nothing. The second, at the
  // separator, takes the whole resolved entry and reports one change, this time with the field's
  // id.
  EXPECT_EQ(Text(), "Anna Berg;");
  EXPECT_TRUE(frame_.Calls(WM_RECIPIENT_CHANGED).empty());
  Key(VK_BACK);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_CHANGED),
            (std::vector<Call>{{WM_RECIPIENT_CHANGED, kFieldId, ""}}));

  // Unresolved: only the separator goes.
  Type("bo;");
  ASSERT_EQ(Text(), "bo; ");
  Key(VK_BACK);
  Key(VK_BACK);
  EXPECT_EQ(Text(), "bo");
}

TEST_F(FieldTest, DeleteOnASuggestionLetsTheComposerForgetItAndRefreshes) {
  field_.AddKeyword("Anna Berg");
  field_.AddKeyword("anne");
  // Delete does not drop the keyword by itself here: the callback removes it, and the popup is
  // then filled again from what is left. Once the last match is gone the popup hides, while the
  // typed prefix stays.
  frame_.on_delkeyword = [&](const std::string& text) {
    field_.RemoveKeyword(text.c_str());
    return 1;
  };
  Type("an");
  ASSERT_EQ(Rows(), (std::vector<std::string>{"Anna Berg", "anne"}));
  Key(VK_DELETE);
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_DELKEYWORD),
            (std::vector<Call>{{WM_RECIPIENT_DELKEYWORD, kFieldId, "Anna Berg"}}));
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"anne"}));
  Key(VK_DELETE);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(field_.GetKeywordCount(), 0);
  EXPECT_EQ(Text(), "an");
}

TEST_F(FieldTest, ArrowsMoveOverResolvedEntriesAsOneAndListKeysSelectRows) {
  field_.AddKeyword("Anna Berg");
  Type("Anna Berg;bo;");
  ASSERT_EQ(Text(), "Anna Berg; bo; ");
  field_.SetSel(4, 4);
  Key(VK_RIGHT);
  // The resolved entry fills positions 0 to 8 and its separator is at 9, so Right from inside it
  // lands at 10, before the blank. Left from 10 goes back over the whole entry to 0.
  EXPECT_EQ(Caret(), 10);
  Key(VK_RIGHT);
  EXPECT_EQ(Caret(), 11);  // "bo" is no keyword: one character
  field_.SetSel(10, 10);
  Key(VK_LEFT);
  EXPECT_EQ(Caret(), 0);

  field_.AddKeyword("Anne");
  field_.AddKeyword("Annika");
  field_.SetSel(15, 15);
  Type("an");
  ASSERT_EQ(Rows().size(), 3u);
  Key(VK_DOWN);
  Key(VK_DOWN);
  // Three rows need two steps from the first to the last, so this third Down checks that the
  // selection stops at row 2 and does not wrap round.
  Key(VK_DOWN);
  EXPECT_EQ(platform::ui::Selection(List()), 2);
  Key(VK_UP);
  EXPECT_EQ(platform::ui::Selection(List()), 1);
  Key(VK_HOME);
  EXPECT_EQ(platform::ui::Selection(List()), 0);
  Key(VK_END);
  EXPECT_EQ(platform::ui::Selection(List()), 2);
  EXPECT_EQ(Text(), "Anna Berg; bo; an");  // the keys stayed with the list
  Key(VK_LEFT);
  EXPECT_FALSE(Shown());
}

TEST_F(FieldTest, DoubleClickOnALinkAsksForDetails) {
  field_.AddKeyword("Anna Berg");
  Type("Anna Berg;bo;");
  POINTL at{0, 0};
  field_.SendMessage(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), 3);
  // The position answered for a character is its top left corner; the small offset puts the
  // pointer inside the character instead of on its edge.
  POINT screen{at.x + 2, at.y + 4};
  field_.ClientToScreen(&screen);
  input::Click(input::Button::kLeft, screen);
  input::Click(input::Button::kLeft, screen);
  Run();
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_DETAILS),
            (std::vector<Call>{{WM_RECIPIENT_DETAILS, kFieldId, "Anna Berg"}}));
  long a = 0, b = 0;
  field_.GetSel(a, b);
  EXPECT_EQ(a, 0);
  // Nine characters and the semicolon are selected, without the blank that follows.
  EXPECT_EQ(b, 10);
}

TEST_F(FieldTest, LosingTheFocusToAnotherControlTellsTheComposerButNotToTheList) {
  field_.AddKeyword("Anna Berg");
  Type("an");
  ASSERT_TRUE(Shown());
  ::SetFocus(List());  // as a click on the list does
  Run();
  EXPECT_TRUE(frame_.Calls(WM_RECIPIENT_KILLFOCUS).empty());
  // The focus is on the list at this point; it returns to the field first so that the next change
  // is the field itself losing it to a foreign control.
  field_.SetFocus();
  ::SetFocus(other_);
  EXPECT_EQ(frame_.Calls(WM_RECIPIENT_KILLFOCUS),
            (std::vector<Call>{{WM_RECIPIENT_KILLFOCUS, kFieldId, ""}}));
  EXPECT_FALSE(Shown());
}

TEST_F(FieldTest, ComposerOperationsSplitAppendAndFormatTheText) {
  field_.AddKeyword("Anna Berg");
  field_.SetWindowText("Anna Berg,bo;; ;cleo ");
  CStringArray resolved, unresolved;
  field_.SplitRecipients(resolved, unresolved, FALSE);
  ASSERT_EQ(resolved.GetSize(), 1);
  EXPECT_EQ(std::string(resolved[0]), "Anna Berg");
  ASSERT_EQ(unresolved.GetSize(), 2);
  EXPECT_EQ(std::string(unresolved[0]), "bo");
  EXPECT_EQ(std::string(unresolved[1]), "cleo");
  field_.SplitRecipients(resolved, unresolved, TRUE);
  // The first call left one resolved text. With TRUE all three entries count as resolved, the two
  // unknown ones included, and 1 + 3 gives 4.
  EXPECT_EQ(resolved.GetSize(), 4);  // appended, not emptied first

  field_.SetWindowText("");
  field_.AppendText("Anna Berg");
  field_.AppendText("dora");
  EXPECT_EQ(Text(), "Anna Berg; dora; ");
  EXPECT_EQ(Looks(), "LLLLLLLLL..RRRR..");

  field_.SetWindowText("Anna Berg;bo");
  ::SetFocus(other_);
  // The entries are formatted although another control has the focus, and the last one, which had
  // no separator, gets one.
  field_.NormalizeEntries();
  EXPECT_EQ(Text(), "Anna Berg; bo; ");
  EXPECT_EQ(Looks(), "LLLLLLLLL..RR..");
}

// Formatting all entries at once (the composer's name check, done as one batch) gives each entry
// its look and separator, the caret after the last, and the layout the control makes afresh.
TEST_F(FieldTest, FormatEntriesFormatsEachEntryAndKeepsAFreshLayout) {
  field_.AddKeyword("Anna Berg");
  std::string typed, want_text, want_looks;
  // The loop mixes links with red entries that contain a blank of their own, and bare semicolons
  // with ones surrounded by blanks. Outer blanks must vanish while the inner one stays.
  for (int i = 0; i < 20; ++i) {
    const std::string entry = i % 3 == 0 ? "Anna Berg" : "070 55" + std::to_string(i);
    typed += entry + (i % 2 ? " ;  " : ";");
    want_text += entry + "; ";
    want_looks += std::string(entry.size(), i % 3 == 0 ? 'L' : 'R') + "..";
  }
  field_.SetWindowText(typed.c_str());
  field_.FormatEntries();
  EXPECT_EQ(Text(), want_text);
  EXPECT_EQ(Looks(), want_looks);
  EXPECT_EQ(Caret(), static_cast<long>(want_text.size()));
  auto positions = [&] {
    std::vector<std::pair<LONG, LONG>> out;
    // The loop runs one past the last character, so the position at the end of the text is
    // compared as well.
    for (int i = 0; i <= field_.GetWindowTextLength(); ++i) {
      POINTL p{};
      field_.SendMessage(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), i);
      out.emplace_back(p.x, p.y);
    }
    return out;
  };
  const auto kept = positions();
  field_.SendMessage(WM_SETFONT, field_.SendMessage(WM_GETFONT), FALSE);  // lays out afresh
  EXPECT_EQ(positions(), kept);
}

TEST_F(FieldTest, FieldWithLinksRedEntriesAndItsListRenders) {
  field_.AddKeyword("Anna Berg");
  field_.AddKeyword("Annika Holm");
  field_.AddKeyword("Bo Lind");
  // The third entry is typed in lower case and still matches its keyword, while the number stays
  // unresolved; the final two letters leave two suggestions open. Only the success of rendering is
  // checked, and the picture is kept for viewing.
  Type("Anna Berg;0171 555;bo lind;an");
  ASSERT_TRUE(Shown());
  platform::testing::UiWindow window(frame_.m_hWnd);
  EXPECT_TRUE(window.Render(platform::testing::ScopedSandbox::ArtefactPath("recipient_field.png")));
}

}  // namespace
