/*
 * Lays out, paints and runs popup menus and the menu bar of a window. MenuPopup is one popup
 * window, and MenuLoop keeps a stack of them, reading messages itself and turning keys and mouse
 * input into moves, choices and closings until a command is chosen or the stack is empty.
 * TrackPopupMenuEx asks the interaction provider first and falls back to that loop; RunMenuBar
 * runs a new loop for each popup the user steps to. Items are read as copies taken under the
 * table's lock. WM_INITMENUPOPUP has to go out before a popup's items are read, because its
 * handler may change or even destroy the menu.
 */
#include "platform/controls/menu_popup.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/menu.h"
#include "platform/controls/menu_table.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/display_backend.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {
namespace {

// Pixels kept free for the check mark left of the text and for the sub-menu arrow right of it;
// Needed and Paint must use the same values.
constexpr int kCheckColumn = 20;
constexpr int kArrowColumn = 16;
constexpr int kSeparatorHeight = 8;

// Measures on the screen's device context, so no popup window is needed. The old font goes back in
// before the context is released.
int TextHeight() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
}

// DT_CALCRECT measures without drawing, and the "&" of a mnemonic adds no width since prefixes are
// processed.
int TextWidth(const std::string& text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return r.right - r.left;
}

// Returns a copy so that callers can draw or send messages with the lock released. A destroyed
// menu gives an empty list.
std::vector<menus::MenuItem> ItemsOf(HMENU menu) {
  std::lock_guard lock(menus::Table().mu);
  auto m = menus::Table().Find(menu);
  return m ? m->items : std::vector<menus::MenuItem>{};
}

bool Enabled(const menus::MenuItem& item) {
  return !(item.state & (MF_GRAYED | MF_DISABLED)) && !(item.type & MFT_SEPARATOR);
}

}  // namespace

int TextHeightForMenus() {
  return TextHeight();
}

// The part before the first tab is drawn at the left and the rest, such as "Alt+F4" in
// "&Close\tAlt+F4", at the right edge. Without a tab the whole text is the left part.
void DrawMenuText(HDC hdc, const std::string& text, RECT rect, bool enabled, COLORREF color) {
  const size_t tab = text.find('\t');
  const std::string left = text.substr(0, tab);
  const std::string right = tab == std::string::npos ? std::string() : text.substr(tab + 1);
  SetBkMode(hdc, TRANSPARENT);
  auto draw = [&](RECT r, COLORREF c) {
    SetTextColor(hdc, c);
    DrawTextA(hdc, left.c_str(), static_cast<int>(left.size()), &r,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    if (!right.empty())
      DrawTextA(hdc, right.c_str(), static_cast<int>(right.size()), &r,
                DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  };
  // Disabled text looks embossed: a highlight copy one pixel down and right, then the grey text
  // over it. The color argument is not used here.
  if (!enabled) {
    RECT shadow = rect;
    OffsetRect(&shadow, 1, 1);
    draw(shadow, GetSysColor(COLOR_3DHIGHLIGHT));
    draw(rect, GetSysColor(COLOR_GRAYTEXT));
    return;
  }
  draw(rect, color);
}

LRESULT MenuPopup::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      // A click on the popup must not activate it, so the owner's window stays the active one.
      return 3;  // MA_NOACTIVATE
  }
  return Default(msg, wparam, lparam);
}

void MenuPopup::SetMenu(HMENU menu) {
  menu_ = menu;
  // Row numbers belong to the former menu, so the highlight starts again at none.
  hot_ = -1;
  Redraw();
}

void MenuPopup::SetHot(int row) {
  // Mouse moves within one row arrive often and would otherwise repaint the popup each time.
  if (row == hot_) return;
  hot_ = row;
  Redraw();
}

// Separators get a row too, so a row index is also an item index; Paint, RowAt and Choose depend
// on that. With a text height of 13, an item takes 3 to 22, a separator after it 22 to 30, and the
// next item 30 to 49.
std::vector<MenuPopup::Row> MenuPopup::Rows() const {
  std::vector<Row> rows;
  const auto items = ItemsOf(menu_);
  RECT client;
  GetClientRect(hwnd(), &client);
  const int height = TextHeight() + 6;
  int y = 3;
  for (const auto& item : items) {
    const bool sep = item.type & MFT_SEPARATOR;
    const int h = sep ? kSeparatorHeight : height;
    rows.push_back({{3, y, client.right - 3, y + h}, sep});
    y += h;
  }
  return rows;
}

// Uses the same heights as Rows, plus 3 pixels of border at top and bottom: at text height 13, two
// items and a separator need 6 + 19 + 8 + 19 = 52.
SIZE MenuPopup::Needed() const {
  const auto items = ItemsOf(menu_);
  int left = 0, right = 0, height = 6;
  for (const auto& item : items) {
    if (item.type & MFT_SEPARATOR) {
      height += kSeparatorHeight;
      continue;
    }
    height += TextHeight() + 6;
    const size_t tab = item.text.find('\t');
    left = std::max(left, TextWidth(item.text.substr(0, tab)));
    if (tab != std::string::npos) right = std::max(right, TextWidth(item.text.substr(tab + 1)));
  }
  // The widest label and the widest shortcut are taken separately so that shortcuts line up. Label
  // 60 and shortcut 40 give 6 + 20 + 60 + 64 + 16 = 166; the 24-pixel gap is left out when no item
  // has a shortcut.
  return {6 + kCheckColumn + left + (right ? right + 24 : 0) + kArrowColumn, height};
}

// Expects client coordinates. The border and separators give -1, while disabled rows are returned,
// so the caller has to test them.
int MenuPopup::RowAt(POINT p) const {
  const auto rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (PtInRect(&rows[i].rect, p)) return rows[i].separator ? -1 : static_cast<int>(i);
  return -1;
}

void MenuPopup::Paint(HDC hdc) {
  RECT client;
  GetClientRect(hwnd(), &client);
  FillRect(hdc, &client, GetSysColorBrush(COLOR_MENU));
  RECT edge = client;
  DrawEdge(hdc, &edge, EDGE_RAISED, BF_RECT);
  const auto items = ItemsOf(menu_);
  const auto rows = Rows();
  // Items and rows come from two separate reads of the table, so the loop stays within both in
  // case the menu changed in between.
  for (size_t i = 0; i < items.size() && i < rows.size(); ++i) {
    const auto& item = items[i];
    RECT r = rows[i].rect;
    if (rows[i].separator) {
      // A two-pixel line in the middle: a separator from 22 to 30 is drawn between 25 and 27.
      RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
      DrawEdge(hdc, &line, EDGE_ETCHED, BF_TOP);
      continue;
    }
    const bool hot = static_cast<int>(i) == hot_;
    const bool enabled = Enabled(item);
    COLORREF ink = GetSysColor(COLOR_MENUTEXT);
    if (hot) {
      FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    if (item.state & MF_CHECKED) {
      RECT mark{r.left, r.top, r.left + kCheckColumn, r.bottom};
      // Saving the context keeps whatever DrawFrameControl changes in it away from the text drawn
      // next.
      const int saved = SaveDC(hdc);
      DrawFrameControl(hdc, &mark, DFC_MENU,
                       (item.type & MFT_RADIOCHECK) ? DFCS_MENUBULLET : DFCS_MENUCHECK);
      RestoreDC(hdc, saved);
    }
    RECT text{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
    if (item.state & MF_DEFAULT) {
      LOGFONTA lf{};
      GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
      // The default item is the normal menu font in bold. The font must be selected out again
      // before it can be deleted.
      lf.lfWeight = 700;
      HFONT bold = CreateFontIndirectA(&lf);
      HGDIOBJ old = SelectObject(hdc, bold);
      DrawMenuText(hdc, item.text, text, enabled || hot, ink);
      SelectObject(hdc, old);
      DeleteObject(bold);
    } else {
      // A disabled row under the highlight is passed as enabled with grey ink, which draws it flat
      // instead of embossed.
      DrawMenuText(hdc, item.text, text, enabled || hot,
                   hot && !enabled ? GetSysColor(COLOR_GRAYTEXT) : ink);
    }
    if (item.submenu) {
      RECT arrow{r.right - kArrowColumn, r.top, r.right, r.bottom};
      DrawFrameControl(hdc, &arrow, DFC_MENU, DFCS_MENUARROW);
    }
  }
}

}  // namespace platform::controls

// ---- The menu loop ----

namespace {

using platform::controls::Control;
using platform::controls::MenuPopup;

// Consecutive idle turns with nothing to read after which a menu nobody drives is dismissed.
constexpr int kIdleTurnsBeforeDismissing = 20000;

// With a display and nobody answering for the user, a person works the menu: the loop waits for
// their input as long as it takes.
bool PersonAtTheScreen() {
  return !platform::GetInteractionProvider() && platform::wm::DisplayShowsWindows();
}

// Looks through the sub-menus as well; a row that opens one does not count as a command itself.
// The depth limit ends the search if menus contain each other.
bool IsEnabledCommandIn(HMENU menu, UINT command, int depth = 0) {
  if (depth > 16) return false;
  for (const auto& item : platform::controls::ItemsOfForLoop(menu)) {
    if (item.submenu) {
      if (IsEnabledCommandIn(item.submenu, command, depth + 1)) return true;
      continue;
    }
    if (item.id == command && !(item.type & MFT_SEPARATOR) &&
        !(item.state & (MF_GRAYED | MF_DISABLED)))
      return true;
  }
  return false;
}

// The cast is unchecked, so hwnd must be one of the popup windows the loop created.
MenuPopup* PopupOf(HWND hwnd) {
  return static_cast<MenuPopup*>(Control::From(hwnd));
}

// Runs one chain of popups, from the first level at the front of stack_ to the innermost at the
// back, which takes the keys. Open must succeed before Run is called, and the destructor closes
// whatever is still open.
class MenuLoop {
 public:
  MenuLoop(HWND owner, UINT flags) : owner_(owner), flags_(flags) {}
  ~MenuLoop() {
    // Capture is given up just when it still belongs to the innermost popup, and this is tested
    // before the windows are destroyed.
    if (GetCapture() == Top()) ReleaseCapture();
    while (!stack_.empty()) {
      DestroyWindow(stack_.back());
      stack_.pop_back();
    }
  }

  bool Open(HMENU menu, POINT at) {
    // The first popup is announced by whoever starts the loop, so just deeper levels send the
    // message here.
    if (!stack_.empty() && !(flags_ & TPM_NONOTIFY))
      SendMessageA(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
    // The handler of that message may have destroyed the menu.
    if (!IsMenu(menu)) return false;
    // The popup starts hidden at a token 10 by 10, because its real size is known after it has
    // been given the menu.
    HWND popup =
        CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, WC_MENUPOPUPA, "",
                        WS_POPUP, at.x, at.y, 10, 10, owner_, nullptr, nullptr, nullptr);
    if (!popup) return false;
    MenuPopup* p = PopupOf(popup);
    p->SetMenu(menu);
    const SIZE size = p->Needed();
    SetWindowPos(popup, HWND_TOPMOST, at.x, at.y, size.cx, size.cy,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    stack_.push_back(popup);
    // With the capture, presses outside the popup also reach the loop and can dismiss the menu.
    SetCapture(popup);
    return true;
  }

  // The loop of a popup opened from a menu bar: Left and Right at its first level move to the
  // neighbouring popup of the bar (bar_step answers which way).
  void SetBar() { in_bar_ = true; }
  int bar_step() const { return bar_step_; }

  // Returns the chosen command, or 0 when the menu was dismissed or the user moved along the bar;
  // bar_step tells those two apart.
  UINT Run() {
    int idle = 0;
    while (!done_ && !stack_.empty()) {
      MSG msg;
      // Peeking instead of waiting lets the loop notice that no input comes.
      if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (PersonAtTheScreen()) {
          WaitMessage();
          continue;
        }
        // Without a provider or a person at the display the menu goes at once. With a provider the
        // idle hook gets its turns, and the count starts over with each message read.
        if (!platform::GetInteractionProvider() || ++idle > kIdleTurnsBeforeDismissing) {
          std::fprintf(stderr, "Popup menu dismissed: nobody is there to choose\n");
          break;
        }
        platform::RunModalIdleHook(Top());
        continue;
      }
      idle = 0;
      if (msg.message == WM_QUIT) {
        // The quit message was taken from the queue here, so it is posted again for the outer
        // message loop to see.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (msg.message == WM_CANCELMODE) {  // the owner lost the keyboard: the menu goes
        while (!stack_.empty()) CloseTop();
        break;
      }
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        // Keys are not dispatched to a window. Translation still has to happen, since it produces
        // the character message that Mnemonic handles.
        TranslateMessage(&msg);
        Key(msg.wParam);
      } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
        Mnemonic(static_cast<char>(msg.wParam));
      } else if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
        // Under capture the pointer may be left of or above the window. The cast to short keeps -5
        // as -5, where the plain word would read 65531.
        POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
        ClientToScreen(msg.hwnd, &p);
        Mouse(msg.message, p);
      } else if (msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      // A popup just opened or closed, or a dispatched handler, may have moved the capture, so the
      // innermost popup takes it back.
      if (!stack_.empty() && GetCapture() != Top()) SetCapture(Top());
    }
    return done_ ? result_ : 0;
  }

 private:
  HWND Top() const { return stack_.empty() ? nullptr : stack_.back(); }

  std::vector<platform::menus::MenuItem> Items(HWND popup) const {
    return platform::controls::ItemsOfForLoop(PopupOf(popup)->menu());
  }

  // Steps with wrap-around past separators: from row 4 of 5, a step of 1 gives (4 + 1 + 5) % 5 =
  // 0. Disabled rows can be highlighted. The number of tries is limited, so a menu of nothing but
  // separators does not loop forever.
  void Move(int step) {
    MenuPopup* p = PopupOf(Top());
    const auto items = Items(Top());
    if (items.empty()) return;
    int row = p->hot();
    for (size_t n = 0; n < items.size(); ++n) {
      row = (row + step + static_cast<int>(items.size())) % static_cast<int>(items.size());
      if (row < 0) row = 0;
      if (!(items[static_cast<size_t>(row)].type & MFT_SEPARATOR)) break;
    }
    p->SetHot(row);
  }

  // Acts on a row of the innermost popup, by opening its sub-menu or by ending the loop with its
  // command. Rows out of range are ignored.
  void Choose(int row) {
    MenuPopup* p = PopupOf(Top());
    const auto items = Items(Top());
    if (row < 0 || static_cast<size_t>(row) >= items.size()) return;
    p->SetHot(row);
    const auto& item = items[static_cast<size_t>(row)];
    if (item.submenu) {
      RECT r;
      GetWindowRect(Top(), &r);
      const auto rows = p->Rows();
      // The new popup overlaps its parent by 4 pixels. Taking off 3 makes up for its own top
      // border, so its first row is level with the row it came from.
      if (Open(item.submenu, {r.right - 4, r.top + rows[static_cast<size_t>(row)].rect.top - 3}))
        Move(1);
      return;
    }
    // Choosing a disabled row has no effect and leaves the menu open.
    if (item.type & MFT_SEPARATOR || item.state & (MF_GRAYED | MF_DISABLED)) return;
    result_ = item.id;
    done_ = true;
  }

  // Needs a non-empty stack. The handle is removed before the window is destroyed, so Top() does
  // not name a dead window.
  void CloseTop() {
    HWND top = Top();
    stack_.pop_back();
    DestroyWindow(top);
  }

  void Key(WPARAM key) {
    MenuPopup* p = PopupOf(Top());
    switch (key) {
      case VK_UP:
        Move(-1);
        break;
      case VK_DOWN:
        Move(1);
        break;
      // Right opens the highlighted sub-menu if there is one. Otherwise, in a bar, it ends the
      // loop with no command and a step of 1.
      case VK_RIGHT: {
        const auto items = Items(Top());
        if (p->hot() >= 0 && items[static_cast<size_t>(p->hot())].submenu) {
          Choose(p->hot());
        } else if (in_bar_) {
          bar_step_ = 1;
          done_ = true;
        }
        break;
      }
      case VK_LEFT:
        // Left closes one level; at the first level of a bar popup it moves to the neighbour
        // instead.
        if (stack_.size() > 1) {
          CloseTop();
        } else if (in_bar_) {
          bar_step_ = -1;
          done_ = true;
        }
        break;
      case VK_RETURN:
        if (p->hot() >= 0) Choose(p->hot());
        break;
      case VK_ESCAPE:
      case VK_MENU:
        // Closes one level at a time. At the first level this empties the stack, which ends Run
        // without a command.
        CloseTop();
        break;
    }
  }

  // Takes the first item whose letter after "&" matches, regardless of case in code page 1252, and
  // chooses it at once: "n" picks "Mi&nimize". A later item with the same letter is not reached
  // this way.
  void Mnemonic(char ch) {
    const auto items = Items(Top());
    const unsigned char wanted = platform::UpperCase1252(static_cast<unsigned char>(ch));
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string& t = items[i].text;
      const size_t amp = t.find('&');
      if (amp == std::string::npos || amp + 1 >= t.size()) continue;
      if (platform::UpperCase1252(static_cast<unsigned char>(t[amp + 1])) == wanted) {
        Choose(static_cast<int>(i));
        return;
      }
    }
  }

  // Expects screen coordinates, because the point may lie over any popup of the chain.
  void Mouse(UINT msg, POINT screen) {
    // The topmost open popup under the point.
    for (size_t k = stack_.size(); k-- > 0;) {
      RECT r;
      GetWindowRect(stack_[k], &r);
      if (!PtInRect(&r, screen)) continue;
      while (stack_.size() > k + 1 && msg != WM_MOUSEMOVE) CloseTop();
      MenuPopup* p = PopupOf(stack_[k]);
      POINT client = screen;
      ScreenToClient(stack_[k], &client);
      const int row = p->RowAt(client);
      if (msg == WM_MOUSEMOVE) {
        // An outer popup keeps its highlight, which shows the row whose sub-menu is open.
        if (k + 1 == stack_.size()) p->SetHot(row);
      } else if (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP) {
        // The choice falls on the release, so a press can still be dragged to another row.
        if (k + 1 == stack_.size() && row >= 0) Choose(row);
      }
      return;
    }
    // A release outside is ignored, since it may belong to the very press that opened the menu.
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) {  // a press away dismisses the menu
      while (!stack_.empty()) CloseTop();
    }
  }

  HWND owner_;
  UINT flags_;
  // The popup windows, outermost first.
  std::vector<HWND> stack_;
  UINT result_ = 0;
  // Ends Run, either with a command in result_ or with a direction in bar_step_.
  bool done_ = false;
  bool in_bar_ = false;
  // -1 for the popup to the left, 1 for the one to the right, 0 when the user did not move along
  // the bar.
  int bar_step_ = 0;
};

int MnemonicIndex(const std::vector<platform::menus::MenuItem>& items, WPARAM ch) {
  const unsigned char wanted = platform::UpperCase1252(static_cast<unsigned char>(ch));
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& t = items[i].text;
    const size_t amp = t.find('&');
    if (amp != std::string::npos && amp + 1 < t.size() &&
        platform::UpperCase1252(static_cast<unsigned char>(t[amp + 1])) == wanted)
      return static_cast<int>(i);
  }
  return -1;
}

// Alt or F10 alone: the bar waits for a key that picks a popup (-1: left without one).
int WaitOnBar(int count) {
  // The count must not be zero, as it divides below. Besides a popup index and -1, a typed letter
  // comes back as -2 minus its code: "f", 102, gives -104.
  int index = 0;
  int idle = 0;
  for (;;) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (PersonAtTheScreen()) {
        WaitMessage();
        continue;
      }
      if (!platform::GetInteractionProvider() || ++idle > kIdleTurnsBeforeDismissing) return -1;
      platform::RunModalIdleHook(nullptr);
      continue;
    }
    idle = 0;
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return -1;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      TranslateMessage(&msg);
      switch (msg.wParam) {
        case VK_LEFT:
          // Adding count first keeps the remainder from going negative: from 0 of 3 this gives 2.
          index = (index + count - 1) % count;
          break;
        case VK_RIGHT:
          index = (index + 1) % count;
          break;
        case VK_DOWN:
        case VK_UP:
        case VK_RETURN:
          return index;
        case VK_ESCAPE:
        case VK_MENU:
        case VK_F10:
          return -1;
      }
      continue;
    }
    if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR)
      return -2 - static_cast<int>(msg.wParam);
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
        msg.message == WM_CANCELMODE)
      return -1;
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Where popup `index` of the bar opens: under its title, at the top of the client area.
POINT BarItemOrigin(HWND hwnd, const std::vector<platform::menus::MenuItem>& items, int index) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // The left margin of 4 and the 14 pixels added to each title repeat those of DrawMenuBarInto and
  // must change together. Titles 20 and 30 wide put popup 2 at 4 + 34 + 44 = 82. An index equal to
  // the item count gives the end of the last title.
  int x = 4;
  for (int i = 0; i < index && i < static_cast<int>(items.size()); ++i) {
    const std::string label =
        items[static_cast<size_t>(i)].text.substr(0, items[static_cast<size_t>(i)].text.find('\t'));
    RECT r{0, 0, 0, 0};
    DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    x += r.right + 14;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  POINT p{x, 0};
  ClientToScreen(hwnd, &p);
  return p;
}

// The keyboard's way into a window's menu bar: a letter opens the popup with that mnemonic, 0
// (Alt or F10 alone) waits for arrows, Enter or a letter; a press on the bar (`pressed` >= 0)
// opens the popup under it.
void RunMenuBar(HWND hwnd, WPARAM ch, int pressed = -1) {
  HMENU bar = GetMenu(hwnd);
  if (!bar) return;
  // Sent before the items are read, so that changes made by the handler are seen.
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  auto items = platform::controls::ItemsOfForLoop(bar);
  const int count = static_cast<int>(items.size());
  if (count == 0) return;
  int index = -1;
  if (pressed >= 0) {
    index = pressed < count ? pressed : -1;
  } else if (ch) {
    index = MnemonicIndex(items, ch);
  } else {
    index = WaitOnBar(count);
    // Turns WaitOnBar's answer back into the letter: -2 - (-104) is 102.
    if (index <= -2) index = MnemonicIndex(items, static_cast<WPARAM>(-2 - index));
  }
  // The guard ends the walk after 64 popups.
  for (int guard = 0; index >= 0 && guard < 64; ++guard) {
    // Handlers run between two popups, so the bar is read again and the index checked against its
    // present length.
    items = platform::controls::ItemsOfForLoop(bar);
    if (index >= static_cast<int>(items.size())) return;
    const auto item = items[static_cast<size_t>(index)];
    // An item directly on the bar has no popup, so its command is posted right away.
    if (!item.submenu) {
      if (!(item.state & (MF_GRAYED | MF_DISABLED)))
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(item.id, 0), 0);
      return;
    }
    SendMessageA(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
                 MAKELPARAM(index, FALSE));
    if (!IsMenu(item.submenu)) return;
    // A new loop for each step: leaving the scope closes the old popup before the next one opens.
    MenuLoop loop(hwnd, 0);
    loop.SetBar();
    if (!loop.Open(item.submenu, BarItemOrigin(hwnd, items, index))) return;
    const UINT command = loop.Run();
    if (command) {
      PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
      return;
    }
    if (!loop.bar_step()) return;
    // Wraps at both ends: from popup 0 of 4, a step of -1 gives 3.
    index = (index + loop.bar_step() + count) % count;
  }
}

// Key messages become WM_SYSCOMMAND with SC_KEYMENU for the top-level window, so the application
// can handle that first. When the command arrives here, its lparam is the letter, or 0 for Alt or
// F10 alone.
void MenuKeys(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  if (!root) root = hwnd;
  switch (msg) {
    case WM_SYSKEYUP:
      if (wparam == VK_MENU || wparam == VK_F10) SendMessageA(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
      return;
    case WM_SYSCHAR:
      // Alt with the space bar conventionally means the window menu, so it does not open the bar.
      if (wparam != ' ') SendMessageA(root, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wparam));
      return;
    case WM_SYSCOMMAND:
      if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
        RunMenuBar(hwnd, static_cast<WPARAM>(lparam));
      return;
  }
}

// The display's menu bar: the bar decorated renders draw, and a press on it opening the popup
// under the pointer.
int BarHeight(HWND hwnd) {
  return GetMenu(hwnd) && !(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) ? platform::MenuBarHeight()
                                                                        : 0;
}

// Takes x in client coordinates. Each title covers its left edge but not its right one, so a press
// between two titles hits just one; a press beyond the last does nothing.
void PressOnBar(HWND hwnd, int x) {
  HMENU bar = GetMenu(hwnd);
  if (!bar) return;
  const auto items = platform::controls::ItemsOfForLoop(bar);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    POINT left = BarItemOrigin(hwnd, items, i), right = BarItemOrigin(hwnd, items, i + 1);
    ScreenToClient(hwnd, &left);
    ScreenToClient(hwnd, &right);
    if (x >= left.x && x < right.x) {
      RunMenuBar(hwnd, 0, i);
      return;
    }
  }
}

// Its address is handed out by InstallMenuKeys, so it must last as long as the program.
const platform::wm::MenuBarPainter kBarPainter{&BarHeight, &platform::DrawMenuBarInto, &PressOnBar};

}  // namespace

namespace platform::controls {

std::vector<menus::MenuItem> ItemsOfForLoop(HMENU menu) {
  return ItemsOf(menu);
}

// Connects keyboard and display to the bar; it has to run before either can open a menu.
void InstallMenuKeys() {
  platform::SetMenuKeyHandler(&MenuKeys);
  platform::wm::SetMenuBarPainter(&kBarPainter);
}

}  // namespace platform::controls

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
  }
  UINT command = 0;
  // The handlers just called may have destroyed the menu, so it is checked again.
  if (IsMenu(menu)) {
    // Empty means nobody answered and the loop runs; a value of 0 is an answer too, that nothing
    // was chosen.
    std::optional<UINT> answer;
    if (auto* provider = platform::GetInteractionProvider()) {
      platform::PopupMenuRequest request;
      request.owner = owner;
      request.menu = menu;
      request.point = {x, y};
      request.flags = flags;
      // Described after WM_INITMENUPOPUP, so the provider sees the states the handler has set.
      request.items = platform::DescribeMenu(menu);
      answer = provider->AnswerPopupMenu(request);
    }
    if (answer) {
      command = *answer;
      // Only an enabled command of the menu offered counts.
      if (command && (!IsMenu(menu) || !IsEnabledCommandIn(menu, command))) command = 0;
    } else {
      // The loop object ends with this block, which closes its popups before WM_EXITMENULOOP is
      // sent.
      MenuLoop loop(owner, flags);
      if (loop.Open(menu, {x, y})) command = loop.Run();
    }
  }
  if (notify && IsWindow(owner)) SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  // The caller receives the command itself, so nothing is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  if (command && IsWindow(owner)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  return command != 0;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

namespace platform {

// Both messages are sent in the order a user's click would cause, and the popup is fetched after
// the first, whose handler may rebuild the bar.
bool ChooseFromMenuBar(HWND hwnd, int index, UINT command) {
  HMENU bar = GetMenu(hwnd);
  if (!bar) return false;
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  HMENU popup = GetSubMenu(bar, index);
  if (!popup) return false;
  SendMessageA(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(index, FALSE));
  // Sub-menus on the way to the command are opened too, so their update handlers run.
  std::vector<HMENU> pending{popup};
  // The list grows while it is walked, hence the index. Just sub-menus that lead to the enabled
  // command are opened, and 32 menus are the limit.
  for (size_t i = 0; i < pending.size() && i < 32; ++i)
    for (const auto& item : controls::ItemsOfForLoop(pending[i]))
      if (item.submenu && IsEnabledCommandIn(item.submenu, command)) {
        SendMessageA(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
                     MAKELPARAM(0, FALSE));
        pending.push_back(item.submenu);
      }
  // Tested again because the handlers may have destroyed the popup or disabled the command.
  if (!IsMenu(popup) || !IsEnabledCommandIn(popup, command)) return false;
  return PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(command, 0), 0) != FALSE;
}

// Leaves 8 pixels around the text, so a text height of 13 gives a bar of 21.
int MenuBarHeight() {
  return controls::TextHeightForMenus() + 8;
}

void DrawMenuBarInto(HDC hdc, HWND hwnd, const RECT& bar) {
  FillRect(hdc, &bar, GetSysColorBrush(COLOR_MENU));
  HMENU menu = GetMenu(hwnd);
  if (!menu) return;
  // The font and the text settings changed below are put back for the caller by RestoreDC.
  const int saved = SaveDC(hdc);
  SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
  int x = bar.left + 4;
  for (const auto& item : controls::ItemsOfForLoop(menu)) {
    if (item.type & MFT_SEPARATOR) continue;
    const size_t tab = item.text.find('\t');
    const std::string label = item.text.substr(0, tab);
    RECT measure{0, 0, 0, 0};
    DrawTextA(hdc, label.c_str(), static_cast<int>(label.size()), &measure,
              DT_CALCRECT | DT_SINGLELINE);
    // The 14 extra pixels are 7 on each side of the title. From a bar at 0, a label 20 wide takes
    // 4 to 38, its text starts at 11, and the next title begins at 38.
    RECT r{x, bar.top, x + measure.right + 14, bar.bottom};
    RECT text{r.left + 7, r.top, r.right, r.bottom};
    controls::DrawMenuText(hdc, label, text, !(item.state & (MF_GRAYED | MF_DISABLED)),
                           GetSysColor(COLOR_MENUTEXT));
    x = r.right;
  }
  RestoreDC(hdc, saved);
}

}  // namespace platform
