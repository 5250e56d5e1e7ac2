/*
 * Keeps a row of buttons, draws them and turns clicks into WM_COMMAND messages to the parent.
 * buttons_ holds the contents and rects_ the place of each at the same index; whatever changes
 * widths, count or visibility has to end in Relayout, which rebuilds rects_, then the tooltip's
 * tools, then asks for a repaint. Mouse messages go through HitTest to hot_ and pressed_, which
 * Paint reads. Texts and images may be left to the parent, which is asked during painting. Since
 * the parent can delete buttons or destroy the toolbar inside such a call, code after a
 * notification checks again before it uses them.
 */
#include "platform/controls/toolbar.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/image_list.h"
#include "platform/controls/tool_tip.h"
#include "platform/window/input.h"

namespace platform::controls {
namespace {

// Used when a separator names no width of its own, see Relayout.
constexpr int kSeparatorWidth = 8;
constexpr int kTextPadding = 6;

// The state behind one toolbar window. Buttons are addressed by index in some messages and by
// command in others; IndexOf translates the second into the first.
class Toolbar {
 public:
  Toolbar(HWND hwnd, const CREATESTRUCTA& cs) : hwnd_(hwnd) {
    // The style counts at creation: setting it later with TB_SETSTYLE makes no tooltip. The
    // tooltip class must be registered by then, or tips_ stays null, which the other methods allow
    // for.
    if (cs.style & TBSTYLE_TOOLTIPS)
      tips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0,
                              0, 0, 0, hwnd, nullptr, nullptr, nullptr);
  }
  ~Toolbar() {
    // The tooltip is a popup owned by the toolbar, and the system may already have destroyed it
    // along with its owner, hence IsWindow. A tooltip handed over with TB_SETTOOLTIPS is destroyed
    // here too.
    if (tips_ && IsWindow(tips_)) DestroyWindow(tips_);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case TB_BUTTONSTRUCTSIZE:
        // Remembered for later: after another size, OnInsert refuses buttons, because it would
        // read the caller's array with the wrong stride.
        struct_size_ok_ = w == sizeof(TBBUTTON);
        return 0;
      case TB_ADDBUTTONSA:
        return OnInsert(static_cast<int>(buttons_.size()), static_cast<int>(w),
                        reinterpret_cast<const TBBUTTON*>(l));
      case TB_INSERTBUTTONA:
        // Out-of-range positions go to the nearest end: with three buttons, 10 becomes 3 and
        // appends, and -1 becomes 0.
        return OnInsert(std::clamp(static_cast<int>(w), 0, static_cast<int>(buttons_.size())), 1,
                        reinterpret_cast<const TBBUTTON*>(l));
      case TB_DELETEBUTTON:
        return OnDelete(static_cast<int>(w));
      case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(buttons_.size());
      case TB_GETBUTTON:
        return OnGetButton(static_cast<int>(w), reinterpret_cast<TBBUTTON*>(l));
      case TB_COMMANDTOINDEX:
        return IndexOf(static_cast<int>(w));
      case TB_ADDSTRINGA:
        return OnAddString(w, reinterpret_cast<const char*>(l));
      case TB_GETITEMRECT:
        return OnGetItemRect(static_cast<int>(w), reinterpret_cast<RECT*>(l));
      case TB_GETRECT:
        // Takes a command where TB_GETITEMRECT takes an index; an unknown command becomes -1,
        // which OnGetItemRect refuses.
        return OnGetItemRect(IndexOf(static_cast<int>(w)), reinterpret_cast<RECT*>(l));
      case TB_SETBUTTONSIZE:
        // The words are signed, and sizes below 1 are raised to 1. ButtonSize may enlarge the
        // result further, so TB_GETBUTTONSIZE can answer more than was set here.
        button_size_ = SIZE{std::max<LONG>(1, static_cast<short>(LOWORD(l))),
                            std::max<LONG>(1, static_cast<short>(HIWORD(l)))};
        Relayout();
        return TRUE;
      case TB_GETBUTTONSIZE: {
        const SIZE s = ButtonSize();
        return MAKELONG(s.cx, s.cy);
      }
      case TB_SETBITMAPSIZE:
        bitmap_size_ = SIZE{std::max<LONG>(0, static_cast<short>(LOWORD(l))),
                            std::max<LONG>(0, static_cast<short>(HIWORD(l)))};
        Relayout();
        return TRUE;
      case TB_AUTOSIZE:
        AutoSize();
        return 0;
      case TB_SETIMAGELIST:
      case TB_SETHOTIMAGELIST:
      case TB_SETDISABLEDIMAGELIST: {
        // A reference to the chosen member lets the three messages share the exchange below. The
        // former handle goes back to the caller and is not destroyed here.
        HIMAGELIST& slot = msg == TB_SETIMAGELIST      ? images_
                           : msg == TB_SETHOTIMAGELIST ? hot_images_
                                                       : disabled_images_;
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(l);
        // The normal list sets the bitmap size used for layout; the hot and disabled lists are
        // drawn in the same space and leave it alone.
        if (msg == TB_SETIMAGELIST && slot) {
          int cx = 0, cy = 0;
          if (ImageList_GetIconSize(slot, &cx, &cy)) bitmap_size_ = SIZE{cx, cy};
        }
        Relayout();
        return reinterpret_cast<LRESULT>(old);
      }
      case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
      case TB_GETHOTIMAGELIST:
        return reinterpret_cast<LRESULT>(hot_images_);
      case TB_GETDISABLEDIMAGELIST:
        return reinterpret_cast<LRESULT>(disabled_images_);
      case TB_GETBUTTONINFOA:
        return OnGetButtonInfo(static_cast<int>(w), reinterpret_cast<TBBUTTONINFOA*>(l));
      case TB_SETBUTTONINFOA:
        return OnSetButtonInfo(static_cast<int>(w), reinterpret_cast<const TBBUTTONINFOA*>(l));
      case TB_GETBUTTONTEXTA:
        return OnGetButtonText(static_cast<int>(w), reinterpret_cast<char*>(l));
      case TB_ENABLEBUTTON:
        return SetStateBit(static_cast<int>(w), TBSTATE_ENABLED, LOWORD(l) != 0);
      case TB_CHECKBUTTON:
        return OnCheck(static_cast<int>(w), LOWORD(l) != 0);
      case TB_PRESSBUTTON:
        return SetStateBit(static_cast<int>(w), TBSTATE_PRESSED, LOWORD(l) != 0);
      case TB_HIDEBUTTON:
        return SetStateBit(static_cast<int>(w), TBSTATE_HIDDEN, LOWORD(l) != 0);
      case TB_INDETERMINATE:
        return SetStateBit(static_cast<int>(w), TBSTATE_INDETERMINATE, LOWORD(l) != 0);
      case TB_ISBUTTONENABLED:
        return StateBit(static_cast<int>(w), TBSTATE_ENABLED);
      case TB_ISBUTTONCHECKED:
        return StateBit(static_cast<int>(w), TBSTATE_CHECKED);
      case TB_ISBUTTONPRESSED:
        return StateBit(static_cast<int>(w), TBSTATE_PRESSED);
      case TB_ISBUTTONHIDDEN:
        return StateBit(static_cast<int>(w), TBSTATE_HIDDEN);
      case TB_GETSTATE: {
        const int i = IndexOf(static_cast<int>(w));
        // Unknown commands answer -1, which no state byte can equal.
        return i < 0 ? -1 : buttons_[static_cast<std::size_t>(i)].state;
      }
      case TB_SETSTATE: {
        const int i = IndexOf(static_cast<int>(w));
        if (i < 0) return FALSE;
        // Replaces the whole byte, including TBSTATE_HIDDEN, so the layout is redone and not just
        // the drawing.
        buttons_[static_cast<std::size_t>(i)].state = static_cast<BYTE>(LOWORD(l));
        Relayout();
        return TRUE;
      }
      case TB_SETSTYLE:
        SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(l));
        // CCS_NODIVIDER moves the row and TBSTYLE_LIST changes widths and heights, so new style
        // bits need a new layout.
        Relayout();
        return 0;
      case TB_GETSTYLE:
        return GetWindowLongA(hwnd_, GWL_STYLE);
      case TB_SETEXTENDEDSTYLE: {
        const DWORD old = ex_style_;
        ex_style_ = static_cast<DWORD>(l);
        Relayout();
        return old;
      }
      case TB_GETEXTENDEDSTYLE:
        return ex_style_;
      case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(tips_);
      case TB_SETTOOLTIPS:
        tips_ = reinterpret_cast<HWND>(w);
        SyncTools();
        return 0;
      case TB_HITTEST: {
        if (!l) return -1;
        const int i = HitTest(*reinterpret_cast<POINT*>(l));
        return i >= 0 ? i : -1;
      }
      case TB_GETHOTITEM:
        return hot_;
      case TB_SETHOTITEM: {
        const int old = hot_;
        // SetHot may turn the index into -1 or be refused by the parent, so the answer is the
        // former item and says nothing about success.
        SetHot(static_cast<int>(w), 0);
        return old;
      }
      case TB_GETMAXSIZE: {
        if (!l) return FALSE;
        int right = 0, bottom = 0;
        // The extent of the row measured from the client origin: two default buttons of 24 by 22
        // give 48 by 24 with the divider's two pixels on top, and 48 by 22 without.
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
          right = std::max(right, static_cast<int>(rects_[i].right));
          bottom = std::max(bottom, static_cast<int>(rects_[i].bottom));
        }
        *reinterpret_cast<SIZE*>(l) = SIZE{right, bottom};
        return TRUE;
      }
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        Relayout();
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_SIZE:
        Relayout();
        return 0;
      case WM_MOUSEMOVE:
        return OnMouseMove(PointFromLParam(l));
      case WM_MOUSELEAVE:
        // A TrackMouseEvent request ends when WM_MOUSELEAVE is delivered; clearing the flag makes
        // the next move ask again.
        tracking_ = false;
        SetHot(-1, HICF_LEAVING);
        return 0;
      case WM_LBUTTONDOWN:
      // The second press of a double click counts as a normal press, so fast repeated clicks each
      // take effect.
      case WM_LBUTTONDBLCLK:
        return OnButtonDown(PointFromLParam(l));
      case WM_LBUTTONUP:
        return OnButtonUp(PointFromLParam(l));
      case WM_CAPTURECHANGED:
        // Losing the capture, for instance to another window, cancels the press without a command.
        // ReleaseCapture in OnButtonUp leads here as well, which is why that method saves pressed_
        // first.
        pressed_ = -1;
        Invalidate();
        return 0;
      case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(l));
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  // For a separator, image is the width in pixels. has_text tells an empty text that was set from
  // no text at all; in the second case DisplayText asks the parent.
  struct Button {
    int image = 0;
    int command = 0;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = 0;
    DWORD_PTR data = 0;
    std::string text;
    bool has_text = false;
    int cx = 0;  // from TB_SETBUTTONINFOA, 0: computed
  };

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  void Invalidate() { InvalidateRect(hwnd_, nullptr, TRUE); }
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(buttons_.size()); }
  // The first button with the command wins, so commands should be unique among the buttons.
  // Separators are searched too.
  int IndexOf(int command) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
      if (buttons_[i].command == command) return static_cast<int>(i);
    return -1;
  }
  bool ListStyle() const { return (Style() & TBSTYLE_LIST) != 0; }
  // With TBSTYLE_EX_MIXEDBUTTONS a text shows on buttons marked BTNS_SHOWTEXT. Texts the parent
  // supplies during painting are not known here and take no part in the layout.
  bool ShowsText(const Button& b) const {
    if ((ex_style_ & TBSTYLE_EX_MIXEDBUTTONS) && !(b.style & BTNS_SHOWTEXT)) return false;
    return b.has_text && !b.text.empty();
  }
  int TextWidthOf(const std::string& text) { return MeasureTextWidth(hwnd_, font_, text); }
  int TextHeight() { return MeasureFontHeight(hwnd_, font_); }
  // Hidden buttons count, so hiding one with a text does not change the height of the row.
  bool AnyText() const {
    for (auto& b : buttons_)
      if (b.has_text && !b.text.empty() && !(b.style & BTNS_SEP)) return true;
    return false;
  }
  // The common button size: the size set, grown to hold the bitmap (and texts below it).
  SIZE ButtonSize() {
    SIZE s = button_size_;
    // Seven pixels leave room for edges and margins: a 16 by 15 bitmap needs 23 by 22 and fits the
    // default 24 by 22, while a 32 by 32 one makes the buttons 39 by 39. With a text 13 high below
    // it the height becomes 32 + 13 + 9 = 54.
    s.cx = std::max(s.cx, bitmap_size_.cx + 7);
    s.cy = std::max(s.cy, bitmap_size_.cy + 7);
    if (AnyText()) {
      if (ListStyle())
        s.cy = std::max<LONG>(s.cy, TextHeight() + 7);
      else
        s.cy = std::max<LONG>(s.cy, bitmap_size_.cy + TextHeight() + 9);
    }
    return s;
  }

  // Places the buttons from left to right in one row. The order at the end matters: SyncTools
  // copies the new rectangles, so it has to run after the loop.
  void Relayout() {
    rects_.assign(buttons_.size(), RECT{});
    const SIZE size = ButtonSize();
    // Two rows are left free for the divider that Paint draws along the top edge.
    const int top = (Style() & CCS_NODIVIDER) ? 0 : 2;
    int x = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      const Button& b = buttons_[i];
      if (b.state & TBSTATE_HIDDEN) {
        // A hidden button keeps an entry of zero width, so indexes into rects_ and buttons_ still
        // match and the next button takes its place.
        rects_[i] = RECT{x, top, x, top};
        continue;
      }
      int w = size.cx;
      if (b.style & BTNS_SEP) {
        // Zero and negative values, such as the callback marker, fall back to the default width.
        w = b.image > 0 ? b.image : kSeparatorWidth;
      } else if (b.cx > 0) {
        // A width set with TBIF_SIZE outranks text and bitmap; the branches below compute one when
        // none is set.
        w = b.cx;
      } else if (ListStyle() && ShowsText(b)) {
        // Image and text side by side: a 16 pixel bitmap and a 40 pixel text give 16 + 40 + 12 + 4
        // = 72. Without BTNS_AUTOSIZE the common width remains the minimum.
        w = bitmap_size_.cx + TextWidthOf(b.text) + 2 * kTextPadding + 4;
        if (!(b.style & BTNS_AUTOSIZE)) w = std::max<int>(w, size.cx);
      } else if (!ListStyle() && ShowsText(b)) {
        // The text is below the image, so the wider of the two decides: a 40 pixel text needs 52,
        // more than the default 24.
        w = std::max<int>(size.cx, TextWidthOf(b.text) + 2 * kTextPadding);
      } else if (b.style & BTNS_AUTOSIZE) {
        // An autosized button without text may be narrower than the common width: 23 for a 16
        // pixel bitmap instead of 24.
        w = bitmap_size_.cx + 7;
      }
      // Must match the 14 pixels at the right edge in which Paint draws the arrow.
      if ((b.style & BTNS_DROPDOWN) && (ex_style_ & TBSTYLE_EX_DRAWDDARROWS)) w += 14;
      rects_[i] = RECT{x, top, x + w, top + size.cy};
      x += w;
    }
    SyncTools();
    Invalidate();
  }

  void AutoSize() {
    const DWORD style = Style();
    HWND parent = GetParent(hwnd_);
    // Without a parent there is nothing to align to, and CCS_NORESIZE leaves size and place to the
    // application.
    if (!parent || (style & CCS_NORESIZE)) return;
    RECT client{};
    GetClientRect(parent, &client);
    const int height = ButtonSize().cy + ((style & CCS_NODIVIDER) ? 0 : 2);
    RECT mine{};
    GetWindowRect(hwnd_, &mine);
    POINT origin{mine.left, mine.top};
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
    // parent's client coordinates.
    ScreenToClient(parent, &origin);
    // CCS_BOTTOM is made of two bits that other alignment styles also use, so the full pattern is
    // compared. CCS_NOPARENTALIGN keeps the present place and width, and just the height is
    // adjusted.
    const int y = (style & CCS_NOPARENTALIGN)            ? origin.y
                  : ((style & CCS_BOTTOM) == CCS_BOTTOM) ? client.bottom - height
                                                         : 0;
    SetWindowPos(hwnd_, nullptr, (style & CCS_NOPARENTALIGN) ? origin.x : 0, y,
                 (style & CCS_NOPARENTALIGN) ? mine.right - mine.left : client.right, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Mirrors the buttons as tools of the tooltip by removing the old set and adding a new one.
  // Removing a tool whose tip shows also hides that tip, and a delay running for it is dropped, so
  // a new layout ends both.
  void SyncTools() {
    if (!tips_ || !IsWindow(tips_)) return;
    // One tool per button (by command), its text asked for from the parent.
    for (UINT_PTR id : tool_ids_) {
      // Works from the recorded ids, since the buttons may have been deleted or given other
      // commands since the last call. The window and id are enough for the tooltip to find a tool.
      TOOLINFOA info{};
      info.cbSize = sizeof(info);
      info.hwnd = hwnd_;
      info.uId = id;
      SendMessageA(tips_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
    }
    tool_ids_.clear();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      const Button& b = buttons_[i];
      if (b.style & BTNS_SEP) continue;
      TOOLINFOA info{};
      info.cbSize = sizeof(info);
      info.hwnd = hwnd_;
      // The command is the tool's id, so it comes back as idFrom in the requests that OnNotify
      // passes on.
      info.uId = static_cast<UINT_PTR>(b.command);
      info.rect = rects_.size() > i ? rects_[i] : RECT{};
      info.lpszText = LPSTR_TEXTCALLBACKA;
      // The tooltip refuses a second tool with the same id, so of two buttons with one command the
      // first gets the tool. Accepted ids alone are kept for the next removal.
      if (SendMessageA(tips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)))
        tool_ids_.push_back(info.uId);
    }
  }

  // Copies the text, so the caller may free its string after the message.
  Button FromStruct(const TBBUTTON& in) {
    Button b;
    b.image = in.iBitmap;
    b.command = in.idCommand;
    b.state = in.fsState;
    b.style = in.fsStyle;
    b.data = in.dwData;
    // iString can be an index or a pointer, and indexes are tried first. With three strings
    // stored, 0 to 2 are indexes, 3 to 0xFFFF give no text, and larger values are read as an
    // address.
    if (in.iString >= 0 && in.iString < static_cast<INT_PTR>(strings_.size())) {
      b.text = strings_[static_cast<std::size_t>(in.iString)];
      b.has_text = true;
    } else if (in.iString >= 0x10000) {  // a text pointer; -1 and small numbers are no text
      b.text = reinterpret_cast<const char*>(in.iString);
      b.has_text = true;
    }
    return b;
  }

  LRESULT OnInsert(int at, int count, const TBBUTTON* in) {
    if (!struct_size_ok_ || !in || count < 0) return FALSE;
    // Adding k keeps the caller's order: three buttons inserted at 2 end up at 2, 3 and 4.
    for (int k = 0; k < count; ++k) buttons_.insert(buttons_.begin() + at + k, FromStruct(in[k]));
    Relayout();
    return TRUE;
  }
  LRESULT OnDelete(int i) {
    if (!Valid(i)) return FALSE;
    buttons_.erase(buttons_.begin() + i);
    // Indexes behind the deleted button move down: with hot_ at 4, deleting button 2 makes it 3. A
    // press in progress is dropped, so releasing the mouse afterwards sends no command.
    if (hot_ == i) hot_ = -1;
    if (hot_ > i) --hot_;
    pressed_ = -1;
    Relayout();
    return TRUE;
  }
  LRESULT OnGetButton(int i, TBBUTTON* out) {
    if (!Valid(i) || !out) return FALSE;
    const Button& b = buttons_[static_cast<std::size_t>(i)];
    *out = TBBUTTON{};
    out->iBitmap = b.image;
    out->idCommand = b.command;
    out->fsState = b.state;
    out->fsStyle = b.style;
    out->dwData = b.data;
    // -1 means no text in this structure; the text itself is read with TB_GETBUTTONTEXTA or
    // TB_GETBUTTONINFOA.
    out->iString = -1;
    return TRUE;
  }
  // Strings separated by zeros and ended by two zeros; answers the index of the first.
  LRESULT OnAddString(WPARAM module, const char* text) {
    if (module || !text) return -1;  // resource strings are not supported
    const int first = static_cast<int>(strings_.size());
    // Stops at an empty string, so even a single text needs its second zero. With two strings
    // stored, "Open" and "Save" become 2 and 3 and the answer is 2; TBBUTTON.iString refers to
    // these numbers.
    for (const char* p = text; *p; p += std::strlen(p) + 1) strings_.emplace_back(p);
    return first;
  }
  LRESULT OnGetItemRect(int i, RECT* out) {
    if (!Valid(i) || !out) return FALSE;
    *out = rects_[static_cast<std::size_t>(i)];
    return TRUE;
  }
  // Both ways answer -1 for a button that does not exist, so callers test once.
  int ResolveIndex(int id_or_index, DWORD mask) const {
    return (mask & TBIF_BYINDEX) ? (Valid(id_or_index) ? id_or_index : -1) : IndexOf(id_or_index);
  }
  LRESULT OnGetButtonInfo(int id, TBBUTTONINFOA* info) {
    if (!info || info->cbSize != sizeof(TBBUTTONINFOA)) return -1;
    const int i = ResolveIndex(id, info->dwMask);
    if (i < 0) return -1;
    const Button& b = buttons_[static_cast<std::size_t>(i)];
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
    if (info->dwMask & TBIF_STATE) info->fsState = b.state;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.data;
    // Answers the width as laid out, not the width set: 0 for a hidden button, and the computed
    // width where none was set.
    if (info->dwMask & TBIF_SIZE)
      info->cx = static_cast<WORD>(rects_[static_cast<std::size_t>(i)].right -
                                   rects_[static_cast<std::size_t>(i)].left);
    if (info->dwMask & TBIF_TEXT) CopyText(b.text, info->pszText, info->cchText);
    return i;
  }
  LRESULT OnSetButtonInfo(int id, const TBBUTTONINFOA* info) {
    if (!info || info->cbSize != sizeof(TBBUTTONINFOA)) return FALSE;
    const int i = ResolveIndex(id, info->dwMask);
    if (i < 0) return FALSE;
    Button& b = buttons_[static_cast<std::size_t>(i)];
    if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
    if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
    if (info->dwMask & TBIF_STATE) b.state = info->fsState;
    if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
    if (info->dwMask & TBIF_LPARAM) b.data = info->lParam;
    // A width of 0 returns the button to the computed width.
    if (info->dwMask & TBIF_SIZE) b.cx = info->cx;
    if (info->dwMask & TBIF_TEXT) {
      b.text = TextOrEmpty(info->pszText);
      // A null pointer removes the text, and DisplayText then asks the parent for it; an empty
      // string counts as a text and is not asked for.
      b.has_text = info->pszText != nullptr;
    }
    Relayout();
    return TRUE;
  }
  // No size comes with this message: the caller sizes its buffer by asking with a null one.
  LRESULT OnGetButtonText(int command, char* out) {
    const int i = IndexOf(command);
    if (i < 0) return -1;
    const std::string& text = buttons_[static_cast<std::size_t>(i)].text;
    // Writes the text and its closing zero, so the buffer has to hold one character more than the
    // length answered.
    if (out) CopyText(text, out, static_cast<int>(text.size()) + 1);
    return static_cast<LRESULT>(text.size());
  }
  LRESULT StateBit(int command, BYTE bit) const {
    const int i = IndexOf(command);
    return i >= 0 && (buttons_[static_cast<std::size_t>(i)].state & bit) ? TRUE : FALSE;
  }
  LRESULT SetStateBit(int command, BYTE bit, bool on) {
    const int i = IndexOf(command);
    if (i < 0) return FALSE;
    BYTE& state = buttons_[static_cast<std::size_t>(i)].state;
    const BYTE old = state;
    state = static_cast<BYTE>(on ? (state | bit) : (state & ~bit));
    // An unchanged state causes no repaint. TBSTATE_HIDDEN moves the buttons behind it and needs a
    // layout; the other bits alter just the drawing.
    if (old != state) {
      if (bit == TBSTATE_HIDDEN)
        Relayout();
      else
        Invalidate();
    }
    return TRUE;
  }
  // Checking a button of a check group unchecks the others of its group.
  LRESULT OnCheck(int command, bool on) {
    const int i = IndexOf(command);
    if (i < 0) return FALSE;
    // BTNS_CHECKGROUP consists of two bits, so the full pattern is compared; a plain check button
    // has one of them and is no group member.
    if (on && (buttons_[static_cast<std::size_t>(i)].style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) {
      // A group is an unbroken run of such buttons, searched in both directions from this one. If
      // 2, 3 and 4 form a run, checking 3 unchecks 2 and 4; a plain separator ends the run.
      for (int k = i - 1; k >= 0 && (buttons_[static_cast<std::size_t>(k)].style &
                                     BTNS_CHECKGROUP) == BTNS_CHECKGROUP;
           --k)
        buttons_[static_cast<std::size_t>(k)].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
      for (std::size_t k = static_cast<std::size_t>(i) + 1;
           k < buttons_.size() && (buttons_[k].style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP; ++k)
        buttons_[k].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
    }
    // The repaint for the neighbours changed above comes from here as well, when this button's own
    // bit changes.
    return SetStateBit(command, TBSTATE_CHECKED, on);
  }

  // Also answers separators and disabled buttons; SetHot and OnButtonDown sort those out
  // themselves.
  int HitTest(POINT p) const {
    for (std::size_t i = 0; i < rects_.size(); ++i)
      if (Contains(rects_[i], p) && !(buttons_[i].state & TBSTATE_HIDDEN))
        return static_cast<int>(i);
    return -1;
  }

  void SetHot(int i, DWORD flags) {
    // Separators, disabled buttons and invalid indexes all mean no hot button, so moving onto one
    // of them counts as leaving the last.
    if (!Valid(i) || (buttons_[static_cast<std::size_t>(i)].style & BTNS_SEP) ||
        !(buttons_[static_cast<std::size_t>(i)].state & TBSTATE_ENABLED))
      i = -1;
    if (i == hot_) return;
    NMTBHOTITEM note{};
    // Command 0 stands for no button on either side of the change.
    note.idOld = Valid(hot_) ? buttons_[static_cast<std::size_t>(hot_)].command : 0;
    note.idNew = Valid(i) ? buttons_[static_cast<std::size_t>(i)].command : 0;
    note.dwFlags = flags | (i < 0 ? HICF_LEAVING : 0u);
    HWND self = hwnd_;
    bool alive = true;
    // A nonzero answer from the parent refuses the change and hot_ keeps its value. If the toolbar
    // was destroyed during the call, its members must not be touched any more.
    if (Notify(self, TBN_HOTITEMCHANGE, &note.hdr, &alive) || !alive) return;
    hot_ = i;
    Invalidate();
  }

  LRESULT OnMouseMove(POINT p) {
    // One request lasts until the pointer leaves, so it is not repeated for each move. If it
    // fails, tracking_ stays false and the next move tries again.
    if (!tracking_) {
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd_, 0};
      tracking_ = TrackMouseEvent(&track) != FALSE;
    }
    if (tips_ && IsWindow(tips_)) {
      // The tools are added without TTF_SUBCLASS, so the tooltip learns of the pointer just
      // through these relayed messages.
      MSG relay{hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y), 0, {}};
      SendMessageA(tips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
    }
    SetHot(HitTest(p), HICF_MOUSE);
    return 0;
  }

  LRESULT OnButtonDown(POINT p) {
    if (tips_ && IsWindow(tips_)) {
      // Lets the tooltip hide its tip and cancel a running delay when a button is pressed.
      MSG relay{hwnd_, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y), 0, {}};
      SendMessageA(tips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
    }
    const int i = HitTest(p);
    if (!Valid(i)) return 0;
    const Button& b = buttons_[static_cast<std::size_t>(i)];
    if ((b.style & BTNS_SEP) || !(b.state & TBSTATE_ENABLED)) return 0;
    // A drop-down button acts on the press: the parent gets the command and the rectangle to place
    // its menu by. There is no capture and no pressed_ state, so the release sends no WM_COMMAND.
    if (b.style & BTNS_DROPDOWN) {
      NMTOOLBARA note{};
      note.iItem = b.command;
      note.rcButton = rects_[static_cast<std::size_t>(i)];
      Notify(hwnd_, TBN_DROPDOWN, &note.hdr);
      return 0;
    }
    pressed_ = i;
    // With the capture the release arrives here even when the pointer has left the toolbar, and
    // OnButtonUp can then cancel the press.
    SetCapture(hwnd_);
    Invalidate();
    return 0;
  }

  LRESULT OnButtonUp(POINT p) {
    HWND self = hwnd_;
    // Saved before ReleaseCapture, which sends WM_CAPTURECHANGED and so resets the member.
    const int pressed = pressed_;
    pressed_ = -1;
    if (GetCapture() == hwnd_) ReleaseCapture();
    if (!IsWindow(self)) return 0;
    Invalidate();
    // The release has to fall on the button that was pressed; dragging off it before letting go
    // cancels the click.
    if (!Valid(pressed) || HitTest(p) != pressed) return 0;
    Button& b = buttons_[static_cast<std::size_t>(pressed)];
    if (!(b.state & TBSTATE_ENABLED)) return 0;
    // Read before any message goes out, as the parent may change the buttons while it handles one.
    const int command = b.command;
    // A click on a group member turns it on and never off, so clicking the checked one leaves it
    // checked. A plain check button toggles.
    if ((b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP)
      OnCheck(command, true);
    else if (b.style & BTNS_CHECK)
      OnCheck(command, !(b.state & TBSTATE_CHECKED));
    HWND parent = GetParent(hwnd_);
    // Sent after the check state has changed, so the parent reads the new state with
    // TB_ISBUTTONCHECKED. The low word carries the command, so just its lower 16 bits arrive.
    if (parent)
      SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0),
                   reinterpret_cast<LPARAM>(hwnd_));
    return 0;
  }

  // Tool tip requests go on to the parent, which knows the texts.
  LRESULT OnNotify(NMHDR* header) {
    // Notifications from windows other than the current tooltip are dropped with 0.
    if (!header || header->hwndFrom != tips_) return 0;
    HWND parent = GetParent(hwnd_);
    // The same structure is passed on, so the parent's answer lands where the tooltip reads it.
    // idFrom is the button's command, see SyncTools.
    return parent
               ? SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header))
               : 0;
  }

  // A button's text, or the parent's answer when it has none.
  std::string DisplayText(int i, int* image) {
    // A copy, since the parent may change or delete the button while it answers.
    const Button b = buttons_[static_cast<std::size_t>(i)];
    *image = b.image;
    if (b.has_text && b.image != I_IMAGECALLBACK) return b.text;
    char buffer[260] = {};
    NMTBDISPINFOA note{};
    // Asks for just what the button lacks. The answer is not stored, so the parent is asked again
    // at each paint.
    note.dwMask = (b.has_text ? 0u : TBNF_TEXT) | (b.image == I_IMAGECALLBACK ? TBNF_IMAGE : 0u);
    note.idCommand = b.command;
    note.lParam = b.data;
    note.pszText = buffer;
    note.cchText = sizeof(buffer);
    bool alive = true;
    Notify(hwnd_, TBN_GETDISPINFOA, &note.hdr, &alive);
    // The toolbar is gone; Paint finds this out through its own IsWindow test and stops.
    if (!alive) return {};
    if (b.image == I_IMAGECALLBACK) *image = note.iImage;
    if (b.has_text) return b.text;
    // The parent may fill the buffer or point pszText at a string of its own; either is read with
    // a limit taken from the buffer's 260 bytes.
    return note.pszText == buffer ? BoundedText(buffer, sizeof(buffer))
                                  : BoundedText(note.pszText, sizeof(buffer) - 1);
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }

  void Paint(HDC dc) {
    HWND self = hwnd_;
    DcScope scope(dc, font_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Covers the whole client area, because WM_ERASEBKGND reports the background as erased without
    // drawing it.
    FillSys(dc, client, COLOR_BTNFACE);
    if (!(Style() & CCS_NODIVIDER)) {
      RECT divider{client.left, client.top, client.right, client.top + 2};
      DrawEdge(dc, &divider, EDGE_ETCHED, BF_TOP);
    }
    const bool flat = (Style() & TBSTYLE_FLAT) != 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      // DisplayText calls the parent on each round, so the window and the index are checked again
      // before the members are used.
      if (!IsWindow(self) || i >= buttons_.size()) return;
      // Copied because a reference would dangle if the parent's answer changed buttons_.
      const Button b = buttons_[i];
      if (b.state & TBSTATE_HIDDEN) continue;
      RECT r = rects_[i];
      if (b.style & BTNS_SEP) {
        if (flat) {
          // Centres a line two pixels wide: a separator from 48 to 56 gets x = 51 and the line
          // covers 51 to 53. Without the flat style a separator is just a gap.
          const int x = (r.left + r.right) / 2 - 1;
          RECT line{x, r.top + 1, x + 2, r.bottom - 1};
          DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
        }
        continue;
      }
      const bool enabled = (b.state & TBSTATE_ENABLED) != 0;
      // Looks pressed either from the mouse or from TBSTATE_PRESSED set by the program; a disabled
      // button shows neither.
      const bool pressed =
          enabled && (static_cast<int>(i) == pressed_ || (b.state & TBSTATE_PRESSED));
      const bool checked = (b.state & TBSTATE_CHECKED) != 0;
      const bool hot = enabled && static_cast<int>(i) == hot_;
      if (checked && !pressed && !hot)
        FillSys(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DLIGHT);
      // Flat buttons have no edge at rest: a sunken one when pressed or checked, a raised one when
      // hot. Other buttons have an edge in each state.
      if (pressed || checked)
        DrawEdge(dc, &r, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
      else if (!flat)
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
      else if (hot)
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
      // Moves the image and text by one pixel so that the button seems pushed in.
      const int shift = pressed || checked ? 1 : 0;
      int image = 0;
      const std::string text = DisplayText(static_cast<int>(i), &image);
      if (!IsWindow(self)) return;
      // ShowsText does not serve here, as it sees just the stored text, while this one may have
      // come from the parent.
      const bool show_text =
          !text.empty() && (!(ex_style_ & TBSTYLE_EX_MIXEDBUTTONS) || (b.style & BTNS_SHOWTEXT));
      int ix = 0, iy = 0;
      if (ListStyle() && show_text) {
        ix = r.left + 4 + shift;
        iy = (r.top + r.bottom - bitmap_size_.cy) / 2 + shift;
      } else {
        // Centres the image: a button from (0, 2) to (24, 24) with a 16 by 15 bitmap gives x = 4
        // and y = 5. With a text below, the image goes to the top instead.
        ix = (r.left + r.right - bitmap_size_.cx) / 2 + shift;
        iy = show_text ? r.top + 3 + shift : (r.top + r.bottom - bitmap_size_.cy) / 2 + shift;
      }
      // A disabled button prefers the disabled list and a hot one the hot list; where that list is
      // not set, the normal one serves.
      HIMAGELIST list = !enabled && disabled_images_ ? disabled_images_
                        : hot && hot_images_         ? hot_images_
                                                     : images_;
      // A negative index means no image, including a callback image the parent did not supply.
      if (list && image >= 0) {
        // Without a disabled list the normal image is blended half and half with the button face
        // colour, so it looks faded.
        if (!enabled && !disabled_images_)
          ImageList_DrawEx(list, image, dc, ix, iy, 0, 0, CLR_NONE, GetSysColor(COLOR_BTNFACE),
                           ILD_TRANSPARENT | ILD_BLEND50);
        else
          ImageList_Draw(list, image, dc, ix, iy, ILD_TRANSPARENT);
      }
      if (show_text) {
        // In list style the text starts 4 pixels after the image: in the 72 pixel button computed
        // in Relayout it runs from 24 to 70, 46 pixels for a text of 40.
        RECT tr = ListStyle()
                      ? RECT{ix + bitmap_size_.cx + 4, r.top, r.right - 2, r.bottom}
                      : RECT{r.left + 2, iy + bitmap_size_.cy + 1, r.right - 2, r.bottom - 1};
        OffsetRect(&tr, 0, shift);
        const UINT align = (ListStyle() ? DT_LEFT : DT_CENTER) | DT_VCENTER | DT_END_ELLIPSIS;
        if (enabled)
          DrawBoxText(dc, tr, text, GetSysColor(COLOR_BTNTEXT), align);
        else
          DrawDisabledText(dc, tr, text, align);
      }
      if ((b.style & BTNS_DROPDOWN) && (ex_style_ & TBSTYLE_EX_DRAWDDARROWS)) {
        // The 14 pixels that Relayout added to the button's width.
        RECT arrow{r.right - 14, r.top, r.right, r.bottom};
        DrawArrow(dc, arrow, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      }
    }
  }

  HWND hwnd_;
  HWND tips_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<Button> buttons_;
  // Same length and order as buttons_ after each Relayout; a hidden button has an entry too.
  std::vector<RECT> rects_;
  // Strings are added and never removed, so the indexes given out by TB_ADDSTRINGA stay valid.
  std::vector<std::string> strings_;
  // The ids the tooltip accepted at the last SyncTools, which are the ones to remove at the next.
  std::vector<UINT_PTR> tool_ids_;
  // Borrowed handles: the toolbar draws with them but does not destroy them, so the caller has to
  // keep them alive while they are set.
  HIMAGELIST images_ = nullptr, hot_images_ = nullptr, disabled_images_ = nullptr;
  SIZE button_size_{24, 22};
  SIZE bitmap_size_{16, 15};
  DWORD ex_style_ = 0;
  bool struct_size_ok_ = true;  // until a caller names another size
  bool tracking_ = false;
  int hot_ = -1;
  int pressed_ = -1;
};

}  // namespace

// A toolbar with TBSTYLE_TOOLTIPS creates its tooltip in the constructor, so RegisterToolTipClass
// has to run before the first such window is made.
bool RegisterToolbarClass() {
  return RegisterControlClass(TOOLBARCLASSNAMEA, &ControlWindowProc<Toolbar>);
}

}  // namespace platform::controls
