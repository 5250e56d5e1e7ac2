/*
 * Runs a tooltip window as a small state machine over a list of tools, driven by mouse messages
 * and two timers. Mouse messages arrive as TTM_RELAYEVENT, from a tool's owner or from
 * SubclassProc; OnRelay turns them into pending_, OnTimer turns pending_ into a call to Show, and
 * Show sets current_ until Pop clears it. Both are indexes into tools_, so removing a tool has to
 * adjust them. Texts and notifications go through SendMessageA, whose receivers may change the
 * tools or destroy the window before it returns. Subclassed windows are kept in one map shared by
 * the tooltips.
 */
#include "platform/controls/tool_tip.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/controls/control_support.h"
#include "platform/window/input.h"

namespace platform::controls {
namespace {

// Timer ids on the tooltip's own window; OnTimer tells the end of the initial delay from the end
// of the auto-pop delay by them.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;

// Windows subclassed for TTF_SUBCLASS tools: their previous procedure and the tooltips that
// watch them.
struct Subclass {
  WNDPROC previous = nullptr;
  std::vector<HWND> tips;
};
// The map is made on first use and has no lock of its own, so its users have to run on one thread.
std::map<HWND, Subclass>& Subclassed() {
  static std::map<HWND, Subclass> map;
  return map;
}

// Stands in for a watched window's procedure: relays mouse messages to the tooltips first, then
// passes the message on unchanged to the procedure it replaced.
LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto it = Subclassed().find(hwnd);
  if (it == Subclassed().end()) return DefWindowProcA(hwnd, msg, w, l);
  // Copied now because the entry may be gone by the last line: WM_NCDESTROY erases it below.
  WNDPROC previous = it->second.previous;
  // WM_MOUSELEAVE lies outside the WM_MOUSEFIRST to WM_MOUSELAST range, so it needs its own test.
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE) {
    // Time and screen point stay zero: OnRelay reads just the window, the message and lParam.
    MSG relay{hwnd, msg, w, l, 0, {}};
    // Loops over a copy, since a relayed message can pop a tip, and the notification that follows
    // may add or remove tools and so change the list.
    for (HWND tip : std::vector<HWND>(it->second.tips))
      if (IsWindow(tip)) SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  // The last message a window gets. The old procedure goes back and the entry goes away, so a
  // later window that reuses the handle value starts without stale data.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    Subclassed().erase(hwnd);
  }
  return CallWindowProcA(previous, hwnd, msg, w, l);
}

void Watch(HWND window, HWND tip) {
  auto& entry = Subclassed()[window];
  // Installed once per window. A second installation would read back SubclassProc itself as the
  // previous procedure, and CallWindowProcA would then recurse without end.
  if (!entry.previous)
    entry.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  // Several tools of one tooltip may share a window; a second entry would relay each mouse message
  // to that tooltip twice.
  if (std::find(entry.tips.begin(), entry.tips.end(), tip) == entry.tips.end())
    entry.tips.push_back(tip);
}

// Takes the tooltip off the window's list but leaves SubclassProc installed, even with an empty
// list; the procedure is restored at WM_NCDESTROY.
void Unwatch(HWND window, HWND tip) {
  auto it = Subclassed().find(window);
  if (it == Subclassed().end()) return;
  auto& tips = it->second.tips;
  tips.erase(std::remove(tips.begin(), tips.end(), tip), tips.end());
}

class ToolTip {
 public:
  ToolTip(HWND hwnd, const CREATESTRUCTA&) : hwnd_(hwnd) {}
  // Takes this tooltip off the lists of the windows it watches, so that SubclassProc no longer
  // finds its handle there.
  ~ToolTip() {
    for (auto& t : tools_)
      if (t.flags & TTF_SUBCLASS) Unwatch(SubclassTarget(t), hwnd_);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case TTM_ACTIVATE:
        // While inactive, OnRelay ignores mouse messages, so no new delay starts.
        active_ = w != 0;
        if (!active_) Pop();
        return 0;
      case TTM_SETDELAYTIME:
        // The cast to short keeps the sign of the low word: 0xFFFF becomes -1, which OnSetDelay
        // takes as a return to the default.
        return OnSetDelay(static_cast<int>(w), static_cast<short>(LOWORD(l)));
      case TTM_GETDELAYTIME:
        return Delay(static_cast<int>(w));
      case TTM_ADDTOOLA:
        return OnAddTool(reinterpret_cast<const TOOLINFOA*>(l));
      case TTM_DELTOOLA:
        return OnDelTool(reinterpret_cast<const TOOLINFOA*>(l));
      case TTM_NEWTOOLRECTA:
        return OnNewRect(reinterpret_cast<const TOOLINFOA*>(l));
      case TTM_UPDATETIPTEXTA:
        return OnUpdateText(reinterpret_cast<const TOOLINFOA*>(l));
      case TTM_GETTOOLINFOA:
      case TTM_GETCURRENTTOOLA:
        return OnGetToolInfo(msg, reinterpret_cast<TOOLINFOA*>(l));
      case TTM_SETTOOLINFOA:
        return OnSetToolInfo(reinterpret_cast<const TOOLINFOA*>(l));
      case TTM_GETTEXTA:
        return OnGetText(static_cast<int>(w), reinterpret_cast<TOOLINFOA*>(l));
      case TTM_HITTESTA:
        return OnHitTest(reinterpret_cast<TTHITTESTINFOA*>(l));
      case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(tools_.size());
      case TTM_RELAYEVENT:
        return OnRelay(reinterpret_cast<const MSG*>(l));
      case TTM_POP:
        Pop();
        return 0;
      case TTM_UPDATE:
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
      case TTM_SETMAXTIPWIDTH: {
        const int old = max_width_;
        // Takes effect when Show next measures the text. A positive width turns on word wrap, see
        // TextFlags.
        max_width_ = static_cast<int>(l);
        return old;
      }
      case TTM_GETMAXTIPWIDTH:
        return max_width_;
      case TTM_SETTIPBKCOLOR:
        back_ = static_cast<COLORREF>(w);
        return 0;
      case TTM_GETTIPBKCOLOR:
        return back_;
      case TTM_SETTIPTEXTCOLOR:
        fore_ = static_cast<COLORREF>(w);
        return 0;
      case TTM_GETTIPTEXTCOLOR:
        return fore_;
      case WM_TIMER:
        return OnTimer(static_cast<UINT_PTR>(w));
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
        Pop();
        return 0;
      case WM_NCHITTEST:
        return -1;  // HTTRANSPARENT: the pointer goes to what lies below
      case WM_ERASEBKGND:
        // Claims the erase as done, because Paint fills the whole client area itself; erasing
        // first would flicker.
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  // One registered tool. The pair of hwnd and id is its key; text stays empty when callback is
  // set.
  struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    bool callback = false;
    std::string text;
    LPARAM lparam = 0;
  };

  static bool Checked(const TOOLINFOA* info) { return info && info->cbSize == sizeof(TOOLINFOA); }
  // With TTF_IDISHWND the id is itself the window handle, and that window, not hwnd, receives the
  // mouse messages.
  static HWND SubclassTarget(const Tool& t) {
    return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
  }
  int Find(HWND hwnd, UINT_PTR id) const {
    for (std::size_t i = 0; i < tools_.size(); ++i)
      if (tools_[i].hwnd == hwnd && tools_[i].id == id) return static_cast<int>(i);
    return -1;
  }
  // A null pointer or a wrong cbSize gives -1, the same as an unknown tool, so callers need one
  // test and may read info once the index is valid.
  int Find(const TOOLINFOA* info) const { return Checked(info) ? Find(info->hwnd, info->uId) : -1; }

  // A delay left at -1 is derived from the initial delay, which itself falls back to the
  // double-click time. With 500 ms as double-click time the answers are 500 initial, 100 reshow
  // and 5000 auto-pop; setting just the initial delay to 400 gives 80 and 4000.
  int Delay(int which) const {
    switch (which) {
      case TTDT_RESHOW:
        return delay_reshow_ >= 0 ? delay_reshow_ : Delay(TTDT_INITIAL) / 5;
      case TTDT_AUTOPOP:
        return delay_autopop_ >= 0 ? delay_autopop_ : Delay(TTDT_INITIAL) * 10;
      default:
        return delay_initial_ >= 0 ? delay_initial_ : static_cast<int>(GetDoubleClickTime());
    }
  }
  LRESULT OnSetDelay(int which, int ms) {
    switch (which) {
      // Sets all three in the same 1 : 1/5 : 10 proportions that Delay uses: 300 gives 300, 60 and
      // 3000. A negative value puts all three back to the defaults.
      case TTDT_AUTOMATIC:
        delay_initial_ = ms < 0 ? -1 : ms;
        delay_reshow_ = ms < 0 ? -1 : ms / 5;
        delay_autopop_ = ms < 0 ? -1 : ms * 10;
        break;
      case TTDT_RESHOW:
        delay_reshow_ = ms < 0 ? -1 : ms;
        break;
      case TTDT_AUTOPOP:
        delay_autopop_ = ms < 0 ? -1 : ms;
        break;
      case TTDT_INITIAL:
        delay_initial_ = ms < 0 ? -1 : ms;
        break;
    }
    return 0;
  }

  void Store(Tool& t, const TOOLINFOA& info) {
    t.flags = info.uFlags;
    t.hwnd = info.hwnd;
    t.id = info.uId;
    t.rect = info.rect;
    t.lparam = info.lParam;
    // Decided before the text is copied: the callback marker is no readable address and must not
    // reach the std::string constructor. Null falls under the 0x10000 test and gives an empty
    // text.
    t.callback = info.lpszText == LPSTR_TEXTCALLBACKA;
    // Texts given as resource ids are not supported: the system passes texts or callbacks.
    t.text = t.callback || reinterpret_cast<std::uintptr_t>(info.lpszText) < 0x10000
                 ? std::string()
                 : std::string(info.lpszText);
  }

  LRESULT OnAddTool(const TOOLINFOA* info) {
    // A second tool with the same window and id is refused, since Find could never reach it.
    if (!Checked(info) || Find(info) >= 0) return FALSE;
    Tool t;
    Store(t, *info);
    tools_.push_back(t);
    if (t.flags & TTF_SUBCLASS) Watch(SubclassTarget(t), hwnd_);
    return TRUE;
  }
  LRESULT OnDelTool(const TOOLINFOA* info) {
    const int i = Find(info);
    if (i < 0) return 0;
    // Pop runs while the index is still valid, so that TTN_POP can carry the id of the tool being
    // removed.
    if (i == current_) Pop();
    const Tool gone = tools_[static_cast<std::size_t>(i)];
    tools_.erase(tools_.begin() + i);
    // The tools behind the removed one move down by one, and the indexes follow: with current_ at
    // 3, removing tool 1 makes it 2. A pending tool that is itself removed is forgotten, so its
    // show timer finds nothing to do.
    if (current_ > i) --current_;
    if (pending_ == i) pending_ = -1;
    if (pending_ > i) --pending_;
    if (gone.flags & TTF_SUBCLASS) {
      bool still = false;
      // The window stays watched while another tool has the same target, as one list entry serves
      // them all.
      for (auto& t : tools_) still = still || SubclassTarget(t) == SubclassTarget(gone);
      if (!still) Unwatch(SubclassTarget(gone), hwnd_);
    }
    return 0;
  }
  LRESULT OnNewRect(const TOOLINFOA* info) {
    const int i = Find(info);
    if (i >= 0) tools_[static_cast<std::size_t>(i)].rect = info->rect;
    return 0;
  }
  LRESULT OnUpdateText(const TOOLINFOA* info) {
    const int i = Find(info);
    if (i < 0) return 0;
    Tool& t = tools_[static_cast<std::size_t>(i)];
    // Just the text is taken from the caller: flags, rectangle and lParam are put back from the
    // stored tool before Store overwrites everything.
    TOOLINFOA copy = *info;
    copy.uFlags = t.flags;
    copy.rect = t.rect;
    copy.lParam = t.lparam;
    Store(t, copy);
    // A visible tip is shown anew, which measures the new text, moves the window to the pointer
    // and restarts the auto-pop delay.
    if (i == current_) Show(i);
    return 0;
  }
  void Fill(const Tool& t, TOOLINFOA* out) const {
    out->uFlags = t.flags;
    out->hwnd = t.hwnd;
    out->uId = t.id;
    out->rect = t.rect;
    out->lParam = t.lparam;
    // The text itself is read with TTM_GETTEXTA, which knows the buffer's size.
    if (t.callback) out->lpszText = LPSTR_TEXTCALLBACKA;
  }
  LRESULT OnGetToolInfo(UINT msg, TOOLINFOA* out) {
    if (!Checked(out)) return FALSE;
    // TTM_GETCURRENTTOOLA ignores the key in the structure and answers FALSE while no tip shows,
    // because current_ is then -1.
    const int i = msg == TTM_GETCURRENTTOOLA ? current_ : Find(out);
    if (i < 0 || i >= static_cast<int>(tools_.size())) return FALSE;
    Fill(tools_[static_cast<std::size_t>(i)], out);
    return TRUE;
  }
  LRESULT OnSetToolInfo(const TOOLINFOA* info) {
    const int i = Find(info);
    if (i >= 0) Store(tools_[static_cast<std::size_t>(i)], *info);
    return 0;
  }
  // wParam: the buffer's size in characters (0: the tool's text is not copied).
  LRESULT OnGetText(int size, TOOLINFOA* info) {
    const int i = Find(info);
    if (i < 0 || !info->lpszText) return 0;
    std::string text = Text(i);
    return CopyText(text, info->lpszText, size);
  }
  LRESULT OnHitTest(TTHITTESTINFOA* hit) {
    if (!hit) return FALSE;
    const int i = ToolAt(hit->hwnd, hit->pt);
    if (i < 0) return FALSE;
    // Set here because Fill does not write cbSize, and the caller may hand the structure on to
    // messages that check it.
    hit->ti.cbSize = sizeof(TOOLINFOA);
    Fill(tools_[static_cast<std::size_t>(i)], &hit->ti);
    return TRUE;
  }

  // The tool under a point of a window (client coordinates).
  int ToolAt(HWND window, POINT p) const {
    // The first match in order of addition wins where rectangles overlap. A whole-window tool
    // matches on the window alone, whatever the point.
    for (std::size_t i = 0; i < tools_.size(); ++i) {
      const Tool& t = tools_[i];
      if (t.flags & TTF_IDISHWND) {
        if (reinterpret_cast<HWND>(t.id) == window) return static_cast<int>(i);
      } else if (t.hwnd == window && Contains(t.rect, p)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The tool's text, asked for when it is a callback: TTN_NEEDTEXTA, then TTN_NEEDTEXTW.
  std::string Text(int i) {
    // A copy, because the window asked for the text may add or remove tools while it answers.
    const Tool t = tools_[static_cast<std::size_t>(i)];
    if (!t.callback) return t.text;
    HWND target = t.hwnd ? t.hwnd : GetParent(hwnd_);
    NMTTDISPINFOA a{};
    a.hdr.hwndFrom = hwnd_;
    a.hdr.idFrom = t.id;
    a.hdr.code = TTN_NEEDTEXTA;
    a.uFlags = t.flags;
    a.lParam = t.lparam;
    SendMessageA(target, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&a));
    std::string text;
    // The answer may lie in szText or behind a pointer of the receiver's own. Null, the callback
    // marker and values below 0x10000 are not text addresses, so szText is read for them.
    if (a.lpszText && a.lpszText != LPSTR_TEXTCALLBACKA &&
        reinterpret_cast<std::uintptr_t>(a.lpszText) >= 0x10000)
      text = a.lpszText == a.szText ? BoundedText(a.szText, sizeof(a.szText))
                                    : std::string(a.lpszText);
    else
      text = BoundedText(a.szText, sizeof(a.szText));
    // The wide form is tried when the first answer is empty and the window still exists; its
    // UTF-16 text is converted to code page 1252, as the rest of the class works with char
    // strings.
    if (!text.empty() || !IsWindow(target)) return text;
    NMTTDISPINFOW wide{};
    wide.hdr.hwndFrom = hwnd_;
    wide.hdr.idFrom = t.id;
    wide.hdr.code = TTN_NEEDTEXTW;
    wide.uFlags = t.flags;
    wide.lParam = t.lparam;
    SendMessageA(target, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&wide));
    std::u16string w;
    if (wide.lpszText && wide.lpszText != LPSTR_TEXTCALLBACKW &&
        reinterpret_cast<std::uintptr_t>(wide.lpszText) >= 0x10000 && wide.lpszText != wide.szText)
      w = wide.lpszText;
    else
      for (std::size_t k = 0; k < 80 && wide.szText[k]; ++k) w += wide.szText[k];
    return platform::Utf16ToCp1252(w);
  }

  LRESULT OnRelay(const MSG* msg) {
    if (!msg || !active_) return 0;
    HWND self = hwnd_;
    switch (msg->message) {
      case WM_MOUSEMOVE: {
        const int tool = ToolAt(msg->hwnd, PointFromLParam(msg->lParam));
        if (tool == current_ && tool >= 0) return 0;
        // Moves within the tool already waited for leave the timer alone, so the delay counts from
        // entering the tool and not from the last move.
        if (tool != pending_) {
          if (current_ >= 0) Pop();
          if (!IsWindow(self)) return 0;
          pending_ = tool;
          KillTimer(hwnd_, kShowTimer);
          if (tool >= 0)
            SetTimer(hwnd_, kShowTimer, static_cast<UINT>(Delay(TTDT_INITIAL)), nullptr);
        }
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MOUSELEAVE:
        KillTimer(hwnd_, kShowTimer);
        pending_ = -1;
        Pop();
        return 0;
    }
    return 0;
  }

  LRESULT OnTimer(UINT_PTR id) {
    // SetTimer repeats until killed; killing it first makes both timers fire once.
    KillTimer(hwnd_, id);
    if (id == kShowTimer && pending_ >= 0 && pending_ < static_cast<int>(tools_.size())) {
      // The pointer must still rest on the tool.
      const Tool& t = tools_[static_cast<std::size_t>(pending_)];
      POINT p{};
      // The pointer may have left without a relayed message, so its present position is checked,
      // converted to the client coordinates of the tool's window.
      GetCursorPos(&p);
      HWND window = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
      ScreenToClient(window, &p);
      RECT area = t.rect;
      if (t.flags & TTF_IDISHWND) GetClientRect(window, &area);
      if (Contains(area, p)) Show(pending_);
      // Cleared whether or not a tip appeared, so a later move over the tool starts a new delay.
      pending_ = -1;
    }
    if (id == kPopTimer) Pop();
    return 0;
  }

  void Show(int i) {
    HWND self = hwnd_;
    text_ = Text(i);
    if (!IsWindow(self) || i >= static_cast<int>(tools_.size())) return;
    // A tool without text stops here: current_ is not set and TTN_SHOW is not sent.
    if (text_.empty()) return;
    current_ = i;
    const Tool t = tools_[static_cast<std::size_t>(i)];
    NMHDR note{hwnd_, t.id, TTN_SHOW};
    SendMessageA(t.hwnd ? t.hwnd : GetParent(hwnd_), WM_NOTIFY, t.id,
                 reinterpret_cast<LPARAM>(&note));
    if (!IsWindow(self)) return;
    const SIZE size = Measure();
    POINT p{};
    GetCursorPos(&p);
    // Placed 20 pixels below the pointer's hot spot and shown without activation, so the keyboard
    // focus stays where it is.
    SetWindowPos(hwnd_, HWND_TOPMOST, p.x, p.y + 20, size.cx, size.cy,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(hwnd_, nullptr, TRUE);
    SetTimer(hwnd_, kPopTimer, static_cast<UINT>(Delay(TTDT_AUTOPOP)), nullptr);
  }

  void Pop() {
    KillTimer(hwnd_, kPopTimer);
    if (current_ < 0) return;
    const int i = current_;
    // Cleared before the window is hidden and TTN_POP is sent, so a Pop called from the receiver
    // of that notification returns at once.
    current_ = -1;
    ShowWindow(hwnd_, SW_HIDE);
    if (i < static_cast<int>(tools_.size())) {
      const Tool t = tools_[static_cast<std::size_t>(i)];
      NMHDR note{hwnd_, t.id, TTN_POP};
      SendMessageA(t.hwnd ? t.hwnd : GetParent(hwnd_), WM_NOTIFY, t.id,
                   reinterpret_cast<LPARAM>(&note));
    }
  }

  UINT TextFlags() const { return DT_NOPREFIX | (max_width_ > 0 ? DT_WORDBREAK : DT_SINGLELINE); }
  SIZE Measure() {
    // Without a maximum width the 4000 is just a starting width; DT_CALCRECT shrinks the rectangle
    // to the single line.
    RECT r{0, 0, max_width_ > 0 ? max_width_ : 4000, 0};
    MeasureWith(hwnd_, font_, [&](HDC dc) {
      DrawTextA(dc, text_.c_str(), static_cast<int>(text_.size()), &r, TextFlags() | DT_CALCRECT);
    });
    // Adds the margins that Paint takes off again, 4 at each side and 3 above and below: a text of
    // 100 by 13 gives a window of 108 by 19.
    return SIZE{r.right - r.left + 8, r.bottom - r.top + 6};
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  void Paint(HDC dc) {
    DcScope scope(dc, font_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    FillSolid(dc, client, back_);
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(dc, &client, frame);
    DeleteObject(frame);
    RECT text{client.left + 4, client.top + 3, client.right - 4, client.bottom - 3};
    SetTextColor(dc, fore_);
    DrawTextA(dc, text_.c_str(), static_cast<int>(text_.size()), &text, TextFlags());
  }

  HWND hwnd_;
  HFONT font_ = nullptr;
  std::vector<Tool> tools_;
  bool active_ = true;
  int current_ = -1;  // the tool whose tip shows
  int pending_ = -1;  // the tool the pointer rests on, waiting for the initial delay
  int delay_initial_ = -1, delay_reshow_ = -1, delay_autopop_ = -1;  // -1: the defaults
  int max_width_ = -1;
  COLORREF back_ = GetSysColor(COLOR_INFOBK);
  COLORREF fore_ = GetSysColor(COLOR_INFOTEXT);
  std::string text_;
};

}  // namespace

bool RegisterToolTipClass() {
  // CS_SAVEBITS lets the system keep the pixels under the tip, so hiding it can often restore them
  // without a repaint of the windows below.
  return RegisterControlClass(TOOLTIPS_CLASSA, &ControlWindowProc<ToolTip>, CS_SAVEBITS);
}

}  // namespace platform::controls
