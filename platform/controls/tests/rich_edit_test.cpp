// The rich edit: character formats by selection and by typing, mixed selections, undo and redo,
// resize requests, the event mask, the limit, read-only, the clipboard, positions, and a picture.
#include "platform/controls/rich_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/global_memory.h"
#include "platform/controls/tests/common_control_test_util.h"
#include "platform/gdi/text.h"
#include "platform/shell/clipboard.h"

namespace {

using controls_test::Host;

// Drives a rich edit through window messages and checks what it reports: text, formats, undo
// state, notifications and positions. Most tests set a text, select a range, send a message that
// acts on the selection and read the result back. Reading a format goes through the selection too,
// so FormatOf moves it and a test must select again before its next edit. What the parent hears is
// read from the host window's log or caught by its on_notify hook. Typed input is followed by Pump
// before a result is checked.
constexpr DWORD kBodyStyle = 0x1044;  // ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN

class RichEditTest : public controls_test::ControlTest {
 protected:
  // The clipboard is shared by the tests, so text left by one would change the next:
  // CanPasteAndClipboardRoundTrip relies on finding it empty.
  void SetUp() override {
    ControlTest::SetUp();
    platform::shell::ResetClipboardForTesting();
  }
  HWND MakeEdit(DWORD style = kBodyStyle, int width = 240, int height = 120) {
    HWND edit = Make(RICHEDIT_CLASSA, style, 10, 10, width, height, 1144);
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // A test goes on with a null handle if creation fails.
    EXPECT_TRUE(edit);
    return edit;
  }
  static std::string Text(HWND edit) {
    // The length leaves out the terminator, hence the extra byte; an empty control still gets a
    // buffer of one.
    std::vector<char> buffer(static_cast<std::size_t>(GetWindowTextLengthA(edit)) + 1);
    GetWindowTextA(edit, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
  }
  // Selects from (inclusive) to to (exclusive); equal values place the caret. Positions here count
  // a paragraph break as one character, while the window text length counts it as two, so the two
  // numbers drift apart after the first break.
  static void Select(HWND edit, LONG from, LONG to) {
    CHARRANGE range{from, to};
    SendMessageA(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  }
  // Reads the format by selecting the range first, and leaves that selection behind. In the result
  // dwMask tells which attributes are the same over the whole range; an effect bit is meaningful
  // where its mask bit is set.
  static CHARFORMAT2A FormatOf(HWND edit, LONG from, LONG to) {
    Select(edit, from, to);
    CHARFORMAT2A cf{};
    cf.cbSize = sizeof(cf);
    SendMessageA(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    return cf;
  }
  // Changes just the attributes named in mask; an effect bit left out of the mask has no effect,
  // and a mask bit without its effect bit turns the attribute off. The colour counts when
  // CFM_COLOR is in the mask and CFE_AUTOCOLOR is not in the effects. It expects success, so
  // refused requests have to be sent directly.
  static void SetFormat(HWND edit, UINT scope, DWORD mask, DWORD effects, COLORREF colour = 0) {
    CHARFORMAT2A cf{};
    cf.cbSize = sizeof(cf);
    cf.dwMask = mask;
    cf.dwEffects = effects;
    cf.crTextColor = colour;
    EXPECT_TRUE(SendMessageA(edit, EM_SETCHARFORMAT, scope, reinterpret_cast<LPARAM>(&cf)));
  }
  // Counts over the whole log, whichever control sent the command. The log is not cleared here, so
  // tests compare running totals.
  int EditCommands(WORD code) const {
    int n = 0;
    for (auto& r : Host().log)
      if (r.msg == WM_COMMAND && r.code == code) ++n;
    return n;
  }
};

TEST_F(RichEditTest, ColourAndLinkRunsBySelectionAndByTyping) {
  HWND edit = MakeEdit();
  SetWindowTextA(edit, "Call +4670 now");
  // "+4670" fills positions 5 to 9; the end, 10, is the space after it.
  Select(edit, 5, 10);
  SetFormat(edit, SCF_SELECTION, CFM_LINK | CFM_COLOR, CFE_LINK, RGB(0, 0, 255));
  // Typing after "now" in red bold.
  Select(edit, 14, 14);
  // With an empty selection no existing character changes: the format waits at the caret for the
  // next typed text, so both exclamation marks, at 14 and 15, get it.
  SetFormat(edit, SCF_SELECTION, CFM_COLOR | CFM_BOLD, CFE_BOLD, RGB(200, 0, 0));
  SetFocus(edit);
  platform::input::TypeText("!!");
  Pump();
  EXPECT_EQ(Text(edit), "Call +4670 now!!");
  // The rows probe the first and last character of each formatted run, and position 10 just past
  // the link, so a run that is one too long or too short is caught.
  struct Expect {
    LONG at;
    bool link;
    bool bold;
    bool automatic;
    COLORREF colour;
  } expected[] = {{0, false, false, true, 0},
                  {5, true, false, false, RGB(0, 0, 255)},
                  {9, true, false, false, RGB(0, 0, 255)},
                  {10, false, false, true, 0},
                  {14, false, true, false, RGB(200, 0, 0)},
                  {15, false, true, false, RGB(200, 0, 0)}};
  for (const auto& e : expected) {
    // One character at a time, so that the range cannot be mixed and each bit is definite.
    const CHARFORMAT2A cf = FormatOf(edit, e.at, e.at + 1);
    EXPECT_EQ((cf.dwEffects & CFE_LINK) != 0, e.link) << e.at;
    EXPECT_EQ((cf.dwEffects & CFE_BOLD) != 0, e.bold) << e.at;
    EXPECT_EQ((cf.dwEffects & CFE_AUTOCOLOR) != 0, e.automatic) << e.at;
    // With the automatic colour crTextColor holds no chosen colour, so it is not compared.
    if (!e.automatic) EXPECT_EQ(cf.crTextColor, e.colour) << e.at;
  }
  // A mixed selection clears the mask bits that differ.
  const CHARFORMAT2A mixed = FormatOf(edit, 3, 8);
  // Positions 3 to 7 are "l", a space and "+46": two plain characters, then three in the blue
  // link. Link and colour differ within the range, bold and italic do not.
  EXPECT_FALSE(mixed.dwMask & CFM_LINK);
  EXPECT_FALSE(mixed.dwMask & CFM_COLOR);
  EXPECT_TRUE(mixed.dwMask & CFM_BOLD) << "no character of it is bold";
  EXPECT_TRUE(mixed.dwMask & CFM_ITALIC);
  // Sizes other than ours are refused.
  CHARFORMATA wrong{};
  // cbSize tells the control which structure it is given. Eight bytes more than CHARFORMATA
  // matches neither that one nor CHARFORMAT2A.
  wrong.cbSize = sizeof(wrong) + 8;
  EXPECT_FALSE(SendMessageA(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&wrong)));
  CHARFORMATA plain{};
  plain.cbSize = sizeof(plain);
  plain.dwMask = CFM_ITALIC;
  plain.dwEffects = CFE_ITALIC;
  // The older, shorter structure is accepted as well, and SCF_ALL reaches all 16 characters
  // whatever is selected.
  EXPECT_TRUE(SendMessageA(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&plain)));
  EXPECT_TRUE(FormatOf(edit, 0, 16).dwEffects & CFE_ITALIC);
}

TEST_F(RichEditTest, FormatsOfTheWordAtTheCaret) {
  HWND edit = MakeEdit();
  SetWindowTextA(edit, "send later today");
  Select(edit, 7, 7);
  // The caret at 7 is inside "later", which spans 5 to 9. With SCF_WORD an empty selection formats
  // that word at once instead of waiting for typing; the spaces at 4 and 10 must stay plain.
  SetFormat(edit, SCF_SELECTION | SCF_WORD, CFM_BOLD, CFE_BOLD);
  EXPECT_TRUE(FormatOf(edit, 5, 10).dwEffects & CFE_BOLD);
  EXPECT_FALSE(FormatOf(edit, 4, 5).dwEffects & CFE_BOLD);
  EXPECT_FALSE(FormatOf(edit, 10, 11).dwEffects & CFE_BOLD);
}

TEST_F(RichEditTest, UndoableReplaceUndoAndRedo) {
  HWND edit = MakeEdit();
  SetWindowTextA(edit, "Hello");
  // Setting the window text is not an undoable edit, so "Hello" is the floor that undo can return
  // to.
  EXPECT_FALSE(SendMessageA(edit, EM_CANUNDO, 0, 0));
  Select(edit, 5, 5);
  // TRUE in wParam makes the replacement undoable; the last part of the test uses FALSE.
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(" world"));
  Select(edit, 0, 5);
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("Goodbye"));
  EXPECT_EQ(Text(edit), "Goodbye world");
  EXPECT_TRUE(SendMessageA(edit, EM_GETMODIFY, 0, 0));
  // Two replacements were made, so two undos reach "Hello" and two redos return. The last row asks
  // for a redo with none left: the text and both flags stay as they were.
  struct Step {
    UINT msg;
    const char* text;
    bool can_undo, can_redo;
  } steps[] = {{EM_UNDO, "Hello world", true, true},
               {EM_UNDO, "Hello", false, true},
               {EM_REDO, "Hello world", true, true},
               {EM_REDO, "Goodbye world", true, false},
               {EM_REDO, "Goodbye world", true, false}};
  for (const auto& s : steps) {
    SendMessageA(edit, s.msg, 0, 0);
    EXPECT_EQ(Text(edit), s.text);
    EXPECT_EQ(SendMessageA(edit, EM_CANUNDO, 0, 0) != 0, s.can_undo) << s.text;
    EXPECT_EQ(SendMessageA(edit, EM_CANREDO, 0, 0) != 0, s.can_redo) << s.text;
  }
  // Typing is one undo step; a format change is another.
  SetFocus(edit);
  Select(edit, 0, 0);
  platform::input::TypeText("Re: ");
  Pump();
  // Formats "Re:" as a step of its own on top of the typing, so the first undo below removes the
  // bold and keeps the text.
  Select(edit, 0, 3);
  SetFormat(edit, SCF_SELECTION, CFM_BOLD, CFE_BOLD);
  SendMessageA(edit, EM_UNDO, 0, 0);
  // FormatOf moves the selection, but that is no undo step: the next EM_UNDO still takes back the
  // typing, all four characters at once.
  EXPECT_FALSE(FormatOf(edit, 0, 1).dwEffects & CFE_BOLD);
  EXPECT_EQ(Text(edit), "Re: Goodbye world");
  SendMessageA(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(edit), "Goodbye world");
  // A replacement that cannot be undone leaves nothing to undo.
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("x"));
  // Before the replacement both the last undo and an older edit were still at hand, one for redo
  // and one for undo. Both must go, since their positions no longer fit the new text.
  EXPECT_FALSE(SendMessageA(edit, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageA(edit, EM_CANREDO, 0, 0));
}

TEST_F(RichEditTest, RequestResizeGivesTheHeightOfEachLineCount) {
  HWND edit = MakeEdit();
  std::vector<LONG> heights;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code == EN_REQUESTRESIZE) {
      // REQRESIZE begins with its NMHDR, so the header pointer can be cast to the whole structure
      // once the code is known.
      const RECT& r = reinterpret_cast<REQRESIZE*>(h)->rc;
      heights.push_back(r.bottom - r.top);
    }
    return 0;
  };
  SetWindowTextA(edit, "one");
  EXPECT_TRUE(heights.empty()) << "not asked for: silent";
  SendMessageA(edit, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
  // Setting the mask sends no request by itself. This message asks for one for the text already
  // there, which gives heights[0]; the two texts below give the others.
  SendMessageA(edit, EM_REQUESTRESIZE, 0, 0);
  SetWindowTextA(edit, "one\r\ntwo");
  SetWindowTextA(edit, "one\r\ntwo\r\nthree");
  ASSERT_EQ(heights.size(), 3u);
  EXPECT_GT(heights[0], 0);
  // Exact multiples: the requested height is the sum of the lines, with no fixed margin added. If
  // a margin came in, one line of 16 and a margin of 4 would give 20 and 36, not 20 and 40.
  EXPECT_EQ(heights[1], 2 * heights[0]);
  EXPECT_EQ(heights[2], 3 * heights[0]);
  EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 3);
  SetWindowTextA(edit, "one\r\ntwo\r\nfour");
  EXPECT_EQ(heights.size(), 3u) << "the same height is not asked again";
}

TEST_F(RichEditTest, ChangeEventsFollowTheMask) {
  HWND edit = MakeEdit();
  // The event mask has not been set yet, so this edit changes the text without an EN_CHANGE.
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("a"));
  EXPECT_EQ(EditCommands(EN_CHANGE), 0);
  SendMessageA(edit, EM_SETEVENTMASK, 0, ENM_CHANGE);
  EXPECT_EQ(SendMessageA(edit, EM_GETEVENTMASK, 0, 0), static_cast<LRESULT>(ENM_CHANGE));
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("b"));
  SetFocus(edit);
  platform::input::TypeText("c");
  Pump();
  // One for the replacement with "b" and one for the typed "c". The total must still be 2 after
  // "d", typed with the mask cleared.
  EXPECT_EQ(EditCommands(EN_CHANGE), 2);
  SendMessageA(edit, EM_SETEVENTMASK, 0, 0);
  platform::input::TypeText("d");
  Pump();
  EXPECT_EQ(EditCommands(EN_CHANGE), 2);
  EXPECT_EQ(Text(edit), "abcd");
}

TEST_F(RichEditTest, TheLimitHoldsForTypingPasteAndReplace) {
  HWND edit = MakeEdit();
  SendMessageA(edit, EM_EXLIMITTEXT, 0, 10);
  SetWindowTextA(edit, "12345");
  Select(edit, 5, 5);
  platform::shell::WriteClipboardText(edit, "abcdefgh");
  // Five of the ten places are taken, so the paste is cut to the five characters that fit rather
  // than refused whole.
  SendMessageA(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), "12345abcde");
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("zz"));
  SetFocus(edit);
  platform::input::TypeText("y");
  Pump();
  EXPECT_EQ(Text(edit), "12345abcde");
  // The control is full, so "zz" and "y" are dropped and each is reported. EN_MAXTEXT comes
  // although no event mask was set; the bound is "at least" because the shortened paste may be
  // reported too.
  EXPECT_GE(EditCommands(EN_MAXTEXT), 2);
  // Replacing a selection frees its room first.
  Select(edit, 0, 5);
  // Removing "12345" leaves five characters and so room for five: "ABCDEFG" goes in as "ABCDE".
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("ABCDEFG"));
  EXPECT_EQ(Text(edit), "ABCDEabcde");
}

TEST_F(RichEditTest, ReadOnlyRefusesTheUserButNotTheProgram) {
  HWND edit = MakeEdit();
  SetWindowTextA(edit, "fixed");
  SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
  SetFocus(edit);
  platform::input::TypeText("x");
  Key(VK_BACK);
  Key(VK_DELETE);
  platform::shell::WriteClipboardText(edit, "pasted");
  SendMessageA(edit, WM_PASTE, 0, 0);
  // WM_CUT acts on a selection; without one the unchanged text would prove nothing.
  Select(edit, 0, 5);
  SendMessageA(edit, WM_CUT, 0, 0);
  EXPECT_EQ(Text(edit), "fixed");
  // Text is on the clipboard, so the refusal comes from the read-only state alone.
  EXPECT_FALSE(SendMessageA(edit, EM_CANPASTE, 0, 0));
  // The refused cut left "fixed" selected, so the program's replacement takes the place of the
  // whole text.
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("set"));
  EXPECT_EQ(Text(edit), "set");
}

TEST_F(RichEditTest, CanPasteAndClipboardRoundTrip) {
  HWND edit = MakeEdit();
  EXPECT_FALSE(SendMessageA(edit, EM_CANPASTE, 0, 0)) << "an empty clipboard";
  platform::shell::WriteClipboardText(edit, "line one\r\nline two");
  // Format 0 asks whether anything on the clipboard can be pasted. The other rows name one format,
  // and of these just CF_TEXT is accepted.
  struct Case {
    UINT format;
    bool can;
  } cases[] = {{0, true},
               {CF_TEXT, true},
               {CF_BITMAP, false},
               {CF_UNICODETEXT, false},
               {RegisterClipboardFormatA("Rich Text Format"), false}};
  for (const auto& c : cases)
    EXPECT_EQ(SendMessageA(edit, EM_CANPASTE, c.format, 0) != 0, c.can) << c.format;
  SendMessageA(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), "line one\r\nline two");
  // Eight characters, CR LF as two, and eight more.
  EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), 18);
  CHARRANGE all{};
  // Position 5 is the "o" of "one" and the break sits at 8 as a single character, so "line" of the
  // second paragraph is 9 to 12 and the selection holds eight characters.
  Select(edit, 5, 13);
  SendMessageA(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&all));
  // EM_GETSELTEXT writes a terminator too and leaves it out of the count it returns, hence one
  // byte more than the range.
  std::string selected(static_cast<std::size_t>(all.cpMax - all.cpMin) + 1, '\0');
  EXPECT_EQ(SendMessageA(edit, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(selected.data())), 8);
  EXPECT_STREQ(selected.c_str(), "one\rline");
  // Inside the control a break is a lone CR; copying turns it back into CR LF, as other programs
  // expect of CF_TEXT.
  SendMessageA(edit, WM_COPY, 0, 0);
  EXPECT_EQ(platform::shell::ReadClipboardText(edit).value_or(""), "one\r\nline");
  // A single-line control keeps the first line of what is pasted.
  HWND single = Make(RICHEDIT_CLASSA, 0, 10, 200, 200, 22, 1095);
  // The clipboard now holds "one" and "line" with a break between them; without ES_MULTILINE the
  // paste stops at the break.
  SendMessageA(single, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(single), "one");
}

TEST_F(RichEditTest, PositionsLinesAndUnsupportedRequests) {
  HWND edit = MakeEdit(kBodyStyle, 120, 100);
  SetWindowTextA(edit, "short\r\nthis line is long enough to wrap somewhere");
  const LRESULT lines = SendMessageA(edit, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(lines, 2) << "the second paragraph wraps";
  // The positions cover the first paragraph, the start of the second (6) and places further along
  // its wrapped lines.
  for (int index : {0, 3, 6, 20, 40}) {
    POINTL p{};
    // The rich edit form of the message: wParam points to the result and lParam is the index. A
    // plain edit control takes the index in wParam and returns the point.
    ASSERT_EQ(SendMessageA(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), index), 0);
    // Moves a little inside the character's cell; a point right on its edge could be taken for a
    // neighbour.
    POINTL inside{p.x + 1, p.y + 2};
    EXPECT_EQ(SendMessageA(edit, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&inside)), index)
        << index;
  }
  EXPECT_EQ(SendMessageA(edit, EM_LINEFROMCHAR, 3, 0), 0);
  EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, 1, 0), 6);
  // The argument is a character position, not a line number: 2 lies in "short", whose length is 5.
  EXPECT_EQ(SendMessageA(edit, EM_LINELENGTH, 2, 0), 5);
  char line[8] = {};
  *reinterpret_cast<WORD*>(line) = 4;
  // On entry the first WORD of the buffer gives its size, 4 here, and the text then overwrites it.
  // No terminator is added, so the result is read with an explicit length.
  EXPECT_EQ(SendMessageA(edit, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line)), 4);
  EXPECT_EQ(std::string(line, 4), "shor");
  RECT r{5, 5, 100, 90};
  SendMessageA(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  RECT got{};
  SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.left, 5);
  EXPECT_EQ(got.right, 100);
  // Plain-text mode only on an empty control; streaming is refused.
  EXPECT_NE(SendMessageA(edit, EM_SETTEXTMODE, TM_PLAINTEXT, 0), 0);
  HWND plain = Make(RICHEDIT_CLASSA, kBodyStyle, 10, 200, 200, 60, 1096);
  EXPECT_EQ(SendMessageA(plain, EM_SETTEXTMODE, TM_PLAINTEXT, 0), 0);
  EXPECT_TRUE(SendMessageA(plain, EM_GETTEXTMODE, 0, 0) & TM_PLAINTEXT);
  SetWindowTextA(plain, "abc");
  Select(plain, 0, 1);
  // Just the first character is selected, yet the check reads the third: in plain-text mode the
  // format goes to the whole text.
  SetFormat(plain, SCF_SELECTION, CFM_BOLD, CFE_BOLD);
  EXPECT_TRUE(FormatOf(plain, 2, 3).dwEffects & CFE_BOLD) << "plain text has one format";
  EDITSTREAM stream{};
  EXPECT_EQ(SendMessageA(edit, EM_STREAMIN, 2, reinterpret_cast<LPARAM>(&stream)), 0);
  // dwError starts as zero, so a nonzero value was written by the control.
  EXPECT_NE(stream.dwError, 0u);
}

// Every character's position, as the control reports it.
std::vector<std::pair<LONG, LONG>> Positions(HWND edit) {
  std::vector<std::pair<LONG, LONG>> out;
  const int length = GetWindowTextLengthA(edit);
  // The end is included, so the position after the last character is compared as well. Length and
  // index agree because the text used here has no paragraph break.
  for (int i = 0; i <= length; ++i) {
    POINTL p{};
    SendMessageA(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), i);
    out.emplace_back(p.x, p.y);
  }
  return out;
}

// A layout kept across a format change must be the layout a fresh control makes of the same
// text and formats: drawn-only effects keep it, bold (wider) must not.
TEST_F(RichEditTest, LayoutAfterFormatChangesEqualsAFreshLayout) {
  const char* text = "anna berg; 070 123 45 67; bo lind; cleo; 0171 555 12; dora mattsson; eva";
  struct Change {
    LONG from, to;
    DWORD mask, effects;
    COLORREF colour;
  };
  // The first case changes just how characters are drawn: link, colour, underline, strikeout and
  // protection. The second adds bold, which widens them and so can move what follows.
  const std::vector<std::vector<Change>> cases = {
      {{0, 9, CFM_LINK | CFM_COLOR, CFE_LINK | CFE_AUTOCOLOR, 0},
       {11, 24, CFM_COLOR, 0, RGB(255, 0, 0)},
       {26, 33, CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED,
        CFE_UNDERLINE | CFE_STRIKEOUT | CFE_PROTECTED, 0}},
      {{0, 9, CFM_LINK, CFE_LINK, 0}, {11, 40, CFM_BOLD, CFE_BOLD, 0}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    HWND kept = MakeEdit(kBodyStyle, 150, 100);
    HWND fresh = MakeEdit(kBodyStyle, 150, 100);
    SetWindowTextA(kept, text);
    SetWindowTextA(fresh, text);
    // Asking for positions makes the control lay out its text. This is done for kept and not for
    // fresh, so that kept alone has an earlier layout that could go stale.
    const auto before = Positions(kept);  // laid out before the changes
    for (const Change& c : cases[k]) {
      for (HWND edit : {kept, fresh}) {
        Select(edit, c.from, c.to);
        SetFormat(edit, SCF_SELECTION, c.mask, c.effects, c.colour);
      }
    }
    // Gives both the same caret, so that a difference in scrolling cannot pass for a difference in
    // layout.
    Select(kept, 5, 5);
    Select(fresh, 5, 5);
    const auto after = Positions(kept);
    EXPECT_EQ(after, Positions(fresh)) << "case " << k;
    // For the first case the positions must be unchanged and for the second they must differ,
    // which proves that the bold case really tests a new layout.
    EXPECT_EQ(after == before, k == 0) << "case " << k << ": only bold moves characters";
    EXPECT_TRUE(FormatOf(kept, 0, 9).dwEffects & CFE_LINK);
    DestroyWindow(kept);
    DestroyWindow(fresh);
  }
}

// With redraw off, edits leave the resize request and the scrolling to the caret until redraw
// is on again; what is asked meanwhile is answered from the current text.
TEST_F(RichEditTest, RedrawOffDefersResizeAndScrollingToOneUpdate) {
  // Too low for five lines, so showing the caret at the end needs scrolling.
  HWND edit = MakeEdit(kBodyStyle, 200, 40);
  std::vector<LONG> heights;
  Host().on_notify = [&](NMHDR* h) -> LRESULT {
    if (h->code == EN_REQUESTRESIZE) {
      const RECT& r = reinterpret_cast<REQRESIZE*>(h)->rc;
      heights.push_back(r.bottom - r.top);
    }
    return 0;
  };
  SendMessageA(edit, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
  SetWindowTextA(edit, "one");
  ASSERT_EQ(heights.size(), 1u);
  SendMessageA(edit, WM_SETREDRAW, FALSE, 0);
  for (const char* line : {"\r\ntwo", "\r\nthree", "\r\nfour", "\r\nfive"}) {
    Select(edit, -1, -1);
    // The length counts each break as two and can exceed the last position: after "two" it is 8,
    // while the text ends at 7. The control takes a position past the end as the end.
    Select(edit, GetWindowTextLengthA(edit), GetWindowTextLengthA(edit));
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line));
    // Going back to the first line and formatting it in each round mixes caret moves and format
    // changes into the batch, not just insertions.
    Select(edit, 0, 3);
    SetFormat(edit, SCF_SELECTION, CFM_BOLD, CFE_BOLD);
  }
  EXPECT_EQ(heights.size(), 1u) << "nothing asked while redraw is off";
  EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 5);
  // The lines before take 4, 4, 6 and 5 positions with their breaks, which makes 19.
  EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, 4, 0), 19);
  Select(edit, 19, 19);
  EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "scrolling waits";
  SendMessageA(edit, WM_SETREDRAW, TRUE, 0);
  ASSERT_EQ(heights.size(), 2u) << "one request for the whole batch";
  // Five times the height of the plain first line, although that line is bold by now.
  EXPECT_EQ(heights[1], 5 * heights[0]);
  EXPECT_GT(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "the caret's line is shown";
  // Turning redraw on a second time, with no edit in between, finds nothing pending and asks for
  // nothing.
  SendMessageA(edit, WM_SETREDRAW, TRUE, 0);
  EXPECT_EQ(heights.size(), 2u);
  EXPECT_EQ(Text(edit), "one\r\ntwo\r\nthree\r\nfour\r\nfive");
  EXPECT_EQ(GetWindowTextLengthA(edit), 27) << "each line break counts as CR LF";
}

// A long run of one format measures as the sum of its pieces: the positions of a long text are
// those of the same text measured at once.
TEST_F(RichEditTest, LongRunsMeasureLikeTheWholeText) {
  std::string text;
  // Each piece has nine characters, such as "070 100; ", so the text is 360 long.
  for (int i = 0; i < 40; ++i) text += "070 " + std::to_string(100 + i) + "; ";
  HWND edit = MakeEdit(0, 4000, 30);  // one line, no wrapping
  HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // The control and the DC below must use the same font, or their widths could not be compared.
  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  SetWindowTextA(edit, text.c_str());
  HDC dc = GetDC(edit);
  SelectObject(dc, font);
  POINTL origin{}, end{};
  SendMessageA(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&origin), 0);
  // The index equal to the length gives the place after the last character, so end minus origin is
  // the width of the whole text.
  SendMessageA(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&end),
               static_cast<LPARAM>(text.size()));
  SIZE whole{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &whole);
  ReleaseDC(edit, dc);
  // Two pixels are allowed for rounding where measured pieces meet.
  EXPECT_NEAR(end.x - origin.x, whole.cx, 2);
}

TEST_F(RichEditTest, Picture) {
  HWND edit = MakeEdit(kBodyStyle | WS_BORDER, 300, 90);
  SetWindowTextA(
      edit, "Reply to +46 70 123 45 67 or visit http://example.com for the\r\nprice list. Urgent!");
  // The range 0 to -1 searches the whole text. It is kept for all three searches, so each starts
  // again from the beginning.
  FINDTEXTA find{{0, -1}, "+46"};
  const LONG at =
      static_cast<LONG>(SendMessageA(edit, EM_FINDTEXT, FR_DOWN, reinterpret_cast<LPARAM>(&find)));
  ASSERT_EQ(at, 9);
  // The number with its spaces is 16 characters long.
  Select(edit, at, at + 16);
  SetFormat(edit, SCF_SELECTION, CFM_LINK | CFM_COLOR, CFE_LINK, RGB(0, 0, 255));
  find.lpstrText = "http://example.com";
  const LONG url =
      static_cast<LONG>(SendMessageA(edit, EM_FINDTEXT, FR_DOWN, reinterpret_cast<LPARAM>(&find)));
  Select(edit, url, url + 18);
  SetFormat(edit, SCF_SELECTION, CFM_LINK | CFM_COLOR, CFE_LINK, RGB(0, 0, 255));
  find.lpstrText = "Urgent!";
  const LONG urgent =
      static_cast<LONG>(SendMessageA(edit, EM_FINDTEXT, FR_DOWN, reinterpret_cast<LPARAM>(&find)));
  // The found index can go straight to Select, because both count the break before this line as
  // one position.
  Select(edit, urgent, urgent + 7);
  SetFormat(edit, SCF_SELECTION, CFM_COLOR | CFM_BOLD, CFE_BOLD, RGB(200, 0, 0));
  // Selects "Reply" and takes the focus, so that the picture shows the selection together with the
  // formatted runs.
  Select(edit, 0, 5);
  SetFocus(edit);
  ASSERT_TRUE(platform::RenderWindowToPng(edit, controls_test::ArtefactPath("richedit_runs.png")));
  EnableWindow(edit, FALSE);
  ASSERT_TRUE(
      platform::RenderWindowToPng(edit, controls_test::ArtefactPath("richedit_disabled.png")));
}

}  // namespace
