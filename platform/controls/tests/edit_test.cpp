/*
 * Drives the Edit control with window messages and injected keyboard and mouse input, then checks
 * its text, selection, undo state and the notifications sent to its parent. Tests usually get
 * their control from MakeEdit, which gives it the focus and empties the parent's log, so that Type
 * and Press reach it and the next Log() shows just what followed. Both helpers pump messages after
 * injecting input, so a check can follow at once. The clipboard is state shared beyond one
 * control, and SetUp resets it for each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/controls/control_types.h"
#include "platform/controls/tests/control_test_util.h"
#include "platform/shell/clipboard.h"

namespace {

using controls_test::ControlTest;

class EditTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // Text copied by one test must not be there to paste in the next.
    platform::shell::ResetClipboardForTesting();
  }
  // Returns a focused edit, 22 high for one line or 80 with ES_MULTILINE so that several lines
  // fit. The check on the handle is an EXPECT because gtest's fatal assertions do not compile in a
  // function that returns a value.
  HWND MakeEdit(DWORD style = 0, int id = 5) {
    HWND e = Child(WC_EDITA, "", WS_BORDER | WS_TABSTOP | style, 10, 10, 200,
                   (style & ES_MULTILINE) ? 80 : 22, id);
    EXPECT_TRUE(e);
    SetFocus(e);
    // Reading the log also empties it, so notifications from creation and focus do not turn up in
    // the test's first comparison.
    Log();
    return e;
  }
  // Gives back at most 511 characters, because the buffer also holds the terminator; longer texts
  // have to be checked by WM_GETTEXTLENGTH.
  static std::string TextOf(HWND e) {
    char buffer[512] = {};
    GetWindowTextA(e, buffer, sizeof buffer);
    return buffer;
  }
  // The keys go to whichever window has the focus, not to a handle, so with two edits the one made
  // last receives them.
  void Type(const std::string& text) {
    platform::input::TypeText(text);
    Pump();
  }
  void Press(int vk, unsigned modifiers = 0) {
    platform::input::PressKey(vk, modifiers);
    Pump();
  }
  // Returns start and end, the end being one past the last selected character. The positions come
  // through the pointers because the message's return value has just 16 bits for each.
  static std::pair<DWORD, DWORD> Sel(HWND e) {
    DWORD a = 0, b = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
};

TEST_F(EditTest, TypingSendsOneUpdateAndChangePerKey) {
  HWND e = MakeEdit();
  Type("ab");
  EXPECT_EQ(TextOf(e), "ab");
  // The lines hold the control id and the notification code. 1024 is EN_UPDATE, sent before the
  // new text is drawn, and 768 is EN_CHANGE, sent after it, so two keys give two pairs in that
  // order.
  EXPECT_EQ(Log(), (std::vector<std::string>{"command 5 1024", "command 5 768", "command 5 1024",
                                             "command 5 768"}));
  EXPECT_TRUE(SendMessageA(e, EM_GETMODIFY, 0, 0));
  Press(VK_BACK);
  EXPECT_EQ(TextOf(e), "a");
  EXPECT_EQ(Log().size(), 2u);
}

TEST_F(EditTest, TheLimitHoldsForTypingPastingAndReplacing) {
  HWND e = MakeEdit();
  SendMessageA(e, EM_LIMITTEXT, 4, 0);
  Type("abcdef");
  EXPECT_EQ(TextOf(e), "abcd");
  auto lines = Log();
  // Of the six keys, four fit the limit; "e" and "f" are refused, each with its own notice.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "command 5 1281"), 2)
      << "EN_MAXTEXT per refused key";
  SendMessageA(e, EM_SETSEL, 1, 3);
  // Replacing "bc" leaves two characters, so 4 - 2 = 2 of the new ones fit: "a" + "WX" + "d".
  SendMessageA(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("WXYZ"));
  EXPECT_EQ(TextOf(e), "aWXd");
  platform::shell::WriteClipboardText(nullptr, "123456");
  // With the "a" selected three characters remain, so the paste has room for just the "1".
  SendMessageA(e, EM_SETSEL, 0, 1);
  SendMessageA(e, WM_PASTE, 0, 0);
  EXPECT_EQ(TextOf(e), "1WXd");
  EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 4);
}

// The limit is for the user: text the program sets, at creation or with WM_SETTEXT, is kept
// whole, and typing then adds nothing.
TEST_F(EditTest, TheLimitDoesNotCutTheProgramsText) {
  HWND e = MakeEdit();
  SendMessageA(e, EM_LIMITTEXT, 3, 0);
  SendMessageA(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("1000"));
  EXPECT_EQ(TextOf(e), "1000");
  EXPECT_EQ(SendMessageA(e, WM_GETTEXTLENGTH, 0, 0), 4);
  // An empty selection at the end makes sure that the key cannot gain room by replacing something.
  SendMessageA(e, EM_SETSEL, 4, 4);
  Type("5");
  EXPECT_EQ(TextOf(e), "1000") << "typing still holds to the limit";
  // The creation text is longer than the default limit of 30000 and comes back whole.
  const std::string longText(30010, 'x');
  HWND created = Child(WC_EDITA, longText.c_str(), WS_BORDER, 10, 40, 200, 22, 6);
  ASSERT_TRUE(created);
  // Checked by length, as the text is far longer than TextOf can return.
  EXPECT_EQ(SendMessageA(created, WM_GETTEXTLENGTH, 0, 0), 30010);
}

TEST_F(EditTest, TypedCharactersFollowTheStyle) {
  // Number and read-only styles drop characters, while the two case styles convert them. The
  // expected text is what remains after all keys, such as "12" from "a1b2".
  const struct {
    DWORD style;
    const char* typed;
    const char* kept;
  } cases[] = {
      {ES_NUMBER, "a1b2", "12"},
      {ES_UPPERCASE, "abc", "ABC"},
      {ES_LOWERCASE, "AbC", "abc"},
      {ES_READONLY, "abc", ""},
      {0, "x\ty", "xy"},  // a single line takes no tab
  };
  for (const auto& c : cases) {
    HWND e = MakeEdit(c.style);
    Type(c.typed);
    EXPECT_EQ(TextOf(e), c.kept) << c.typed;
    // Every case uses id 5 and the same place, so the old control goes before the next is made.
    DestroyWindow(e);
  }
}

TEST_F(EditTest, SelectionByKeysAndMouseAndWordDoubleClick) {
  HWND e = MakeEdit();
  SetWindowTextA(e, "hello brave world");
  SendMessageA(e, EM_SETSEL, 6, 6);
  Press(VK_RIGHT, platform::input::kShift);
  Press(VK_RIGHT, platform::input::kShift);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{6}, DWORD{8}));
  // Control moves by words and lands on the start of the next one: from 8, inside "brave", to 12,
  // where "world" begins. The space at 11 is therefore selected too.
  Press(VK_RIGHT, platform::input::kShift | platform::input::kControl);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{6}, DWORD{12}));
  Press(VK_HOME);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{0}));
  // Home without Shift dropped the selection and moved its fixed end to 0, so Shift+End now covers
  // all 17 characters.
  Press(VK_END, platform::input::kShift);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{17}));
  // The word under a double click.
  const LRESULT pos = SendMessageA(e, EM_POSFROMCHAR, 8, 0);
  // The message packs x and y as signed 16-bit halves, hence the casts to short. Character 8 is
  // the "a" of "brave", and the small offsets move the point from the corner of the character to
  // its inside.
  const POINT inside =
      At(e, static_cast<short>(LOWORD(pos)) + 2, static_cast<short>(HIWORD(pos)) + 4);
  platform::input::Click(platform::input::Button::kLeft, inside);
  platform::input::Click(platform::input::Button::kLeft, inside);
  Pump();
  // A double click takes the word without the space after it, so the end is 11 and not 12 as with
  // Control+Shift+Right.
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{6}, DWORD{11}));
  // A drag from the start of "hello" to past its end.
  const LRESULT p0 = SendMessageA(e, EM_POSFROMCHAR, 0, 0);
  const LRESULT p5 = SendMessageA(e, EM_POSFROMCHAR, 5, 0);
  // The drag starts from fresh input state, apart from the double click just made.
  platform::input::ResetForTesting();
  platform::input::MouseDown(
      platform::input::Button::kLeft,
      At(e, static_cast<short>(LOWORD(p0)), static_cast<short>(HIWORD(p0)) + 4));
  // Character 5 is the space after "hello", so its left edge is where a selection of 0 to 5 ends.
  platform::input::MouseMove(
      At(e, static_cast<short>(LOWORD(p5)), static_cast<short>(HIWORD(p5)) + 4));
  platform::input::MouseUp(platform::input::Button::kLeft, At(e, static_cast<short>(LOWORD(p5)),
                                                              static_cast<short>(HIWORD(p5)) + 4));
  Pump();
  EXPECT_EQ(Sel(e), std::make_pair(DWORD{0}, DWORD{5}));
  // The release must give up the mouse capture, or later mouse input would still go to this edit.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(EditTest, ClipboardKeysAndOneLevelUndo) {
  HWND e = MakeEdit();
  Type("copy me");
  SendMessageA(e, EM_SETSEL, 0, 4);
  Press('C', platform::input::kControl);
  EXPECT_EQ(platform::shell::ReadClipboardText(nullptr), "copy");
  // Copying left the selection in place, so the cut takes the same four characters.
  Press('X', platform::input::kControl);
  EXPECT_EQ(TextOf(e), " me");
  Press(VK_END);
  Press('V', platform::input::kControl);
  EXPECT_EQ(TextOf(e), " mecopy");
  EXPECT_TRUE(SendMessageA(e, EM_CANUNDO, 0, 0));
  Press('Z', platform::input::kControl);
  EXPECT_EQ(TextOf(e), " me");
  // There is one level of undo, and undoing is itself the edit that can be undone: the first undo
  // removed the paste, the second brings it back.
  SendMessageA(e, WM_UNDO, 0, 0);
  EXPECT_EQ(TextOf(e), " mecopy") << "undo of the undo";
  SendMessageA(e, EM_SETSEL, 0, 3);
  Press(VK_DELETE, platform::input::kShift);
  EXPECT_EQ(TextOf(e), "copy");
  EXPECT_EQ(platform::shell::ReadClipboardText(nullptr), " me");
  // Text set by the program starts afresh, with nothing to undo and the modified flag cleared.
  SetWindowTextA(e, "fresh");
  EXPECT_FALSE(SendMessageA(e, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageA(e, EM_GETMODIFY, 0, 0));
}

TEST_F(EditTest, CopiesOutAreBoundedByTheSizeGiven) {
  // ES_AUTOHSCROLL keeps long lines from wrapping, so the line numbers below depend on the line
  // breaks in the text alone.
  HWND e = MakeEdit(ES_MULTILINE | ES_AUTOHSCROLL);
  SetWindowTextA(e, "first\r\nsecond line\r\nthird");
  char buffer[16];
  std::memset(buffer, 0xbd, sizeof buffer);
  // The size counts the terminator: 4 gives three characters and a zero in bytes 0 to 3. Byte 4
  // must still hold the filler.
  EXPECT_EQ(GetWindowTextA(e, buffer, 4), 3);
  EXPECT_STREQ(buffer, "fir");
  EXPECT_EQ(static_cast<unsigned char>(buffer[4]), 0xbd);
  std::memset(buffer, 0xbd, sizeof buffer);
  const WORD size = 6;
  // EM_GETLINE reads the buffer's capacity from its first word, so this must be written after the
  // filler and before each such call.
  std::memcpy(buffer, &size, sizeof size);
  EXPECT_EQ(SendMessageA(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buffer)), 6);
  EXPECT_EQ(std::string(buffer, 6), "second");
  EXPECT_EQ(static_cast<unsigned char>(buffer[6]), 0xbd) << "no zero is added";
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 2, 0), 20);
  // This message takes a character index, not a line number: 8 lies in "second line", which has 11
  // characters.
  EXPECT_EQ(SendMessageA(e, EM_LINELENGTH, 8, 0), 11);
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, 21, 0), 2);
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 3, 0), -1);
}

TEST_F(EditTest, EnterIsKeptOnlyWithWantReturn) {
  HWND plain = MakeEdit(ES_MULTILINE);
  // Made second so that it holds the focus when the keys are typed further down.
  HWND wants = MakeEdit(ES_MULTILINE | ES_WANTRETURN, 6);
  // WM_GETDLGCODE gets the pending key message in its lParam, as a dialog would send it, so the
  // control can answer for Enter in particular.
  MSG enter{plain, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_FALSE(SendMessageA(plain, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
               DLGC_WANTALLKEYS);
  enter.hwnd = wants;
  EXPECT_TRUE(SendMessageA(wants, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
              DLGC_WANTALLKEYS);
  Type("a");
  Press(VK_RETURN);
  Type("b");
  // Enter is stored as the two characters CR and LF.
  EXPECT_EQ(TextOf(wants), "a\r\nb");
  EXPECT_EQ(SendMessageA(wants, EM_GETLINECOUNT, 0, 0), 2);
}

TEST_F(EditTest, ReadOnlyAndDisabledAskForStaticColours) {
  std::vector<UINT> asked;
  controls_test::ParentLog::Get().handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC) asked.push_back(msg);
    return 0;
  };
  HWND e = MakeEdit();
  UpdateWindow(e);
  SendMessageA(e, EM_SETREADONLY, TRUE, 0);
  UpdateWindow(e);
  // Read-only is lifted before disabling, and nothing is painted in between, so the third entry
  // comes from the disabled state alone.
  SendMessageA(e, EM_SETREADONLY, FALSE, 0);
  EnableWindow(e, FALSE);
  UpdateWindow(e);
  EXPECT_EQ(asked, (std::vector<UINT>{WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC, WM_CTLCOLORSTATIC}));
}

TEST_F(EditTest, PictureOfEditStates) {
  MoveWindow(parent_, 100, 100, 440, 200, FALSE);
  Child(WC_EDITA, "Normal text", WS_BORDER, 8, 8, 200, 22, 1);
  HWND grey = Child(WC_EDITA, "Disabled text", WS_BORDER, 8, 38, 200, 22, 2);
  EnableWindow(grey, FALSE);
  Child(WC_EDITA, "Read-only text", WS_BORDER | ES_READONLY, 8, 68, 200, 22, 3);
  HWND focused = Child(WC_EDITA, "Focused, selected", WS_BORDER, 8, 98, 200, 22, 4);
  SetFocus(focused);
  // "Focused, " is 9 characters long, so this selects the word "selected".
  SendMessageA(focused, EM_SETSEL, 9, 17);
  Child(WC_EDITA, "secret", WS_BORDER | ES_PASSWORD, 8, 128, 200, 22, 5);
  HWND multi = Child(WC_EDITA,
                     "A multi-line message body that wraps at the width of the box.\r\nSecond "
                     "paragraph.",
                     WS_BORDER | ES_MULTILINE, 216, 8, 210, 112, 6);
  ASSERT_TRUE(multi);
  const std::string path = controls_test::ArtefactPath("edits");
  ASSERT_TRUE(platform::RenderWindowToPng(parent_, path));
  // The rectangle spans the width of the multi-line box, 216 + 210 = 426, and the upper part of
  // its height.
  EXPECT_GT(controls_test::ReadPng(path).Dark(216, 8, 426, 60), 60);
}

}  // namespace
