/*
 * Exercises the Win32 menu calls and the two ways a popup can be answered. Menus are built, edited
 * by position or by command id, and loaded from a template in memory. A popup then goes either to
 * a registered interaction provider, which answers at once, or to scripted key and mouse input
 * that runs while the menu is open. In both, the owner window gets WM_INITMENUPOPUP first, so its
 * handler can still change the items, and the tests compare the logged messages with the returned
 * command. The provider and the parent's handler are shared state, so a test installs them before
 * it tracks a menu.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/errors.h"
#include "platform/controls/control_types.h"
#include "platform/controls/menu.h"
#include "platform/controls/message_box.h"
#include "platform/controls/tests/control_test_util.h"
#include "platform/module/library.h"

namespace {

using controls_test::ControlTest;

// A provider that answers popup menus with a fixed command and records what it was offered.
class MenuAnswers final : public platform::InteractionProvider {
 public:
  // Installs itself as the current provider and keeps the one before it, which the destructor puts
  // back. Instances must therefore end in the reverse order of their creation, as scoped locals
  // do.
  explicit MenuAnswers(std::optional<UINT> answer) : answer_(answer) {
    previous_ = platform::GetInteractionProvider();
    platform::SetInteractionProvider(this);
  }
  ~MenuAnswers() override { platform::SetInteractionProvider(previous_); }
  int AnswerMessageBox(const platform::MessageBoxRequest&) override { return IDOK; }
  std::optional<UINT> AnswerPopupMenu(const platform::PopupMenuRequest& menu) override {
    // Kept as a copy, so a test can look at the items after TrackPopupMenu has returned.
    offered.push_back(menu);
    return answer_;
  }
  std::vector<platform::PopupMenuRequest> offered;

 private:
  std::optional<UINT> answer_;
  platform::InteractionProvider* previous_;
};

class MenuTest : public ControlTest {
 protected:
  // Positions in the popup are 0 New (101), 1 separator, 2 Print (102, greyed), 3 Exit (103).
  // Appending with MF_POPUP hands the popup to the bar, so destroying the bar destroys it too.
  static HMENU Sample() {
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 101, "&New\tCtrl+N");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING | MF_GRAYED, 102, "&Print");
    AppendMenuA(file, MF_STRING, 103, "E&xit");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    return bar;
  }
  static std::string Text(HMENU menu, UINT item, UINT flags) {
    // Zeroed, so an item that is not found reads as an empty text. Longer texts are cut at 63
    // characters.
    char buffer[64] = {};
    GetMenuStringA(menu, item, buffer, sizeof buffer, flags);
    return buffer;
  }
  // Messages the owner got in order ("init", "command N").
  std::vector<std::string> owner_log_;
  // Replaces the parent's handler with one that logs to owner_log_. on_init is captured by value
  // because the handler runs long after this call has returned; it gets the menu about to open and
  // may change or even destroy it.
  void WatchOwner(std::function<void(HMENU)> on_init = {}) {
    controls_test::ParentLog::Get().handler = [this, on_init](HWND, UINT msg, WPARAM w,
                                                              LPARAM) -> LRESULT {
      if (msg == WM_INITMENUPOPUP) {
        owner_log_.push_back("init");
        if (on_init) on_init(reinterpret_cast<HMENU>(w));
      }
      if (msg == WM_COMMAND) owner_log_.push_back("command " + std::to_string(LOWORD(w)));
      return 0;
    };
  }
};

TEST_F(MenuTest, RenamingASubMenuByPositionKeepsItAndSubMenusHaveNoId) {
  HMENU bar = Sample();
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_TRUE(file);
  // An item that opens a sub-menu reports -1 instead of an id, the same value as a position past
  // the end gets below.
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuItemID(file, 0), 101u);
  EXPECT_EQ(GetMenuItemID(file, 9), static_cast<UINT>(-1));
  // MF_POPUP is not passed, yet the item must stay a popup with the same handle; only its text
  // changes.
  EXPECT_TRUE(ModifyMenuA(bar, 0, MF_BYPOSITION | MF_STRING, 0, "&Datei"));
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(Text(bar, 0, MF_BYPOSITION), "&Datei");
  // For a popup item the high byte holds the number of items in the sub-menu: 4 << 8 is 0x400, and
  // with MF_POPUP (0x10) the result is 0x410.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (4 << 8)));
  // By command the item is replaced; the text keeps its "&" and tab.
  EXPECT_TRUE(ModifyMenuA(bar, 103, MF_BYCOMMAND | MF_STRING, 104, "&Quit\tAlt+F4"));
  // The change was asked of the bar, but id 103 lives in the popup: a search by command goes down
  // into sub-menus. The new item takes the old one's place at position 3.
  EXPECT_EQ(GetMenuItemID(file, 3), 104u);
  EXPECT_EQ(Text(file, 104, MF_BYCOMMAND), "&Quit\tAlt+F4");
  // A null buffer asks for the length alone: 5 for "&Quit", 1 for the tab and 6 for "Alt+F4" make
  // 12.
  EXPECT_EQ(GetMenuStringA(file, 104, nullptr, 0, MF_BYCOMMAND), 12);
  char small[4];
  // Filled with a marker so that a write beyond the given size would show.
  std::memset(small, 0xbd, sizeof small);
  // The size counts the terminator: 3 leaves room for "&Q" and the zero, the result is 2, and the
  // fourth byte keeps its marker.
  EXPECT_EQ(GetMenuStringA(file, 104, small, 3, MF_BYCOMMAND), 2);
  EXPECT_STREQ(small, "&Q");
  EXPECT_EQ(static_cast<unsigned char>(small[3]), 0xbd);
  // Enabling and checking return the state before the change: 102 was greyed, and 101 had no check
  // mark, hence 0. An id that is nowhere in the menu gives -1.
  EXPECT_EQ(EnableMenuItem(bar, 102, MF_BYCOMMAND | MF_ENABLED), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(bar, 101, MF_BYCOMMAND | MF_CHECKED), 0u);
  EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(EnableMenuItem(bar, 999, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(file)) << "removing keeps the sub-menu";
  EXPECT_EQ(GetMenuItemCount(bar), 0);
  // The popup is put back so that DeleteMenu can be compared with RemoveMenu on the same handle.
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file)) << "deleting destroys it";
  DestroyMenu(bar);
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST_F(MenuTest, AMenuTemplateInMemoryLoads) {
  // Header, then "&File" popup with "&Open" (7) and a separator, then "&Help" (9) last.
  std::vector<WORD> words = {0, 0};
  // Texts in a template are 16-bit characters ended by a zero word. Widening each char is enough
  // for the ASCII used here.
  auto text = [&](const char* t) {
    for (const char* p = t; *p; ++p) words.push_back(static_cast<WORD>(*p));
    words.push_back(0);
  };
  // A popup entry has no id word: its text follows the flags directly, and its items come next.
  // Other entries are flags, id, text.
  words.push_back(MF_POPUP);
  text("&File");
  words.push_back(0);
  words.push_back(7);
  text("&Open");
  // 0x80 marks the last entry of its level, so this one closes the popup and the next entry
  // belongs to the bar again. It carries no MF_SEPARATOR, yet must load as a separator.
  words.push_back(0x80);
  words.push_back(0);
  text("");
  words.push_back(0x80);
  words.push_back(9);
  text("&Help");
  HMENU menu = LoadMenuIndirectA(words.data());
  ASSERT_TRUE(menu);
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 2);
  EXPECT_EQ(GetMenuState(GetSubMenu(menu, 0), 1, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(menu, 1), 9u);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(4242)), nullptr);
  EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(4242)), nullptr);
}

TEST_F(MenuTest, TheProviderSeesTheMenuAfterInitAndOnlyEnabledAnswersCount) {
  HMENU menu = GetSubMenu(Sample(), 0);
  // Greys New before the provider is asked. The change stays in the menu, so each case is offered
  // the item greyed.
  WatchOwner([](HMENU m) { EnableMenuItem(m, 101, MF_BYCOMMAND | MF_GRAYED); });
  struct Case {
    UINT answer;
    UINT flags;
    BOOL result;
    std::vector<std::string> log;
  };
  // With TPM_RETURNCMD the chosen id is the result and the owner gets no WM_COMMAND. Without it
  // the result is just TRUE or FALSE, and the id reaches the owner as a message.
  const Case cases[] = {
      {103, TPM_RETURNCMD, 103, {"init"}},
      {101, TPM_RETURNCMD, 0, {"init"}},  // greyed by the update handler
      {102, TPM_RETURNCMD, 0, {"init"}},  // greyed in the menu
      {555, TPM_RETURNCMD, 0, {"init"}},  // not in the menu
      {103, 0, TRUE, {"init", "command 103"}},
      {0, 0, FALSE, {"init"}},
  };
  for (const auto& c : cases) {
    // A fresh provider for each case, so exactly one offered menu is expected in it.
    MenuAnswers answers(c.answer);
    owner_log_.clear();
    EXPECT_EQ(TrackPopupMenu(menu, c.flags, 10, 10, 0, parent_, nullptr), c.result) << c.answer;
    // Lets a queued WM_COMMAND reach the owner before the log is compared.
    Pump();
    EXPECT_EQ(owner_log_, c.log) << c.answer;
    ASSERT_EQ(answers.offered.size(), 1u);
    const auto& offered = answers.offered[0].items;
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0].text, "&New\tCtrl+N");
    EXPECT_EQ(offered[0].state & MF_GRAYED, static_cast<UINT>(MF_GRAYED)) << "as it stands";
    EXPECT_TRUE(offered[1].type & MFT_SEPARATOR);
  }
}

TEST_F(MenuTest, AMenuDestroyedDuringInitGivesNothing) {
  HMENU menu = GetSubMenu(Sample(), 0);
  // The handle is dead once the owner has handled the init message, so the call must notice this,
  // return 0 and not ask the provider, although 103 would have been a good answer.
  WatchOwner([](HMENU m) { DestroyMenu(m); });
  MenuAnswers answers(103);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, parent_, nullptr), 0);
  EXPECT_TRUE(answers.offered.empty());
}

TEST_F(MenuTest, WithoutAnAnswerTheMenuRunsOnKeysAndMouse) {
  HMENU bar = Sample();
  HMENU menu = GetSubMenu(bar, 0);
  WatchOwner();
  SetFocus(parent_);
  struct Case {
    std::vector<int> keys;
    char mnemonic;
    UINT result;
  };
  // In the second case Down highlights New, the next Down skips the separator to Print, Enter does
  // nothing there, and Down and Enter then take Exit, 103.
  const Case cases[] = {
      {{VK_DOWN, VK_RETURN}, 0, 101},
      // The separator is passed; the greyed item is highlighted but Enter does not take it.
      {{VK_DOWN, VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN}, 0, 103},
      {{VK_DOWN, VK_ESCAPE}, 0, 0},
      {{}, 'x', 103},
      {{}, 'p', 0},  // greyed: nothing chosen, then nobody acts
  };
  for (const auto& c : cases) {
    platform::ScriptedInteractions script;
    // One action runs for each idle call of the menu's loop, so every key is queued on its own and
    // handled before the next.
    for (int key : c.keys) script.OnNextIdle([key](HWND) { platform::input::PressKey(key); });
    if (c.mnemonic) {
      const char m = c.mnemonic;
      script.OnNextIdle([m](HWND) { platform::input::TypeText(std::string(1, m)); });
      // The greyed item's mnemonic chooses nothing, so an Escape is queued behind it to end the
      // menu with 0.
      if (m == 'p') script.OnNextIdle([](HWND) { platform::input::PressKey(VK_ESCAPE); });
    }
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, parent_, nullptr)),
              c.result)
        << c.result;
  }
  // A click on an item.
  platform::ScriptedInteractions script;
  // The click is worked out inside the action because the popup's window and its place on the
  // screen exist only while the menu is open.
  script.OnNextIdle([](HWND popup) {
    RECT r;
    GetWindowRect(popup, &r);
    // The last row: "Exit".
    platform::input::Click(platform::input::Button::kLeft, {r.left + 30, r.bottom - 12});
  });
  owner_log_.clear();
  EXPECT_TRUE(TrackPopupMenu(menu, 0, 50, 50, 0, parent_, nullptr));
  Pump();
  EXPECT_EQ(owner_log_, (std::vector<std::string>{"init", "command 103"}));
}

TEST_F(MenuTest, ChoosingFromTheMenuBarRunsCommandUpdateFirst) {
  HMENU bar = Sample();
  ASSERT_TRUE(SetMenu(parent_, bar));
  EXPECT_EQ(GetMenu(parent_), bar);
  WatchOwner([](HMENU m) { EnableMenuItem(m, 103, MF_BYCOMMAND | MF_GRAYED); });
  // The second argument is the position in the bar, the third the command id within that popup.
  EXPECT_TRUE(platform::ChooseFromMenuBar(parent_, 0, 101));
  EXPECT_FALSE(platform::ChooseFromMenuBar(parent_, 0, 103)) << "greyed by its update handler";
  EXPECT_FALSE(platform::ChooseFromMenuBar(parent_, 3, 101));
  Pump();
  // Both inits come before the command because the command waits in the queue until Pump. The call
  // with position 3 finds no popup and so adds no init.
  EXPECT_EQ(owner_log_, (std::vector<std::string>{"init", "init", "command 101"}));
}

TEST_F(MenuTest, PictureOfAnOpenPopup) {
  HMENU menu = GetSubMenu(Sample(), 0);
  CheckMenuItem(menu, 101, MF_BYCOMMAND | MF_CHECKED);
  HMENU more = CreatePopupMenu();
  AppendMenuA(more, MF_STRING, 201, "Template &one");
  // Adds a row that opens a sub-menu, so the picture holds a checked, a greyed, a plain and a
  // popup item as well as the separator.
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "Insert &Template");
  platform::ScriptedInteractions script;
  script.OnNextIdle([](HWND) { platform::input::PressKey(VK_DOWN); });
  // Runs on the idle call after Down, when a row is already highlighted, and closes the menu once
  // the picture is written.
  script.OnNextIdle([](HWND popup) {
    ASSERT_TRUE(platform::RenderWindowToPng(popup, controls_test::ArtefactPath("popup_menu")));
    platform::input::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, parent_, nullptr), 0);
  auto png = controls_test::ReadPng(controls_test::ArtefactPath("popup_menu"));
  EXPECT_GT(png.width, 100);
  EXPECT_GT(png.Dark(20, 0, png.width, png.height), 100);
}

}  // namespace
