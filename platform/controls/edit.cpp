/*
 * Runs the edit control: it holds one byte string with an anchor and a caret index, and turns
 * window messages into changes of these. Typing, pasting, deleting and EM_REPLACESEL all end in
 * ReplaceSelection, which applies the limit, can save one undo step, repaints and notifies the
 * parent. Layout cuts the text into lines anew at each call, and PointOf, IndexAt, ScrollToCaret
 * and Paint work from it, so no stored layout can go stale. Anchor and caret must stay within the
 * text. A line break is the pair CR LF, which the arrow keys, Backspace and Delete treat as one.
 */
#include "platform/controls/edit.h"

#include <algorithm>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/controls/rect.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/module/library.h"
#include "platform/shell/clipboard.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {
namespace {

// What EM_LIMITTEXT with 0 is stored as, so that 0 means unlimited and not that nothing can be
// typed.
constexpr size_t kNoLimit = 0x7FFFFFFE;

// Only blanks and line breaks part words; punctuation belongs to the word, so "a,b" is one word.
bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return !(u == ' ' || u == '\t' || u == '\r' || u == '\n');
}

bool KeyDown(int vk) {
  return GetKeyState(vk) & 0x8000;
}

// A DC on the control with its font, for measuring.
class MeasureDC {
 public:
  MeasureDC(HWND hwnd, HFONT font) : hwnd_(hwnd), dc_(GetDC(hwnd)) {
    old_ = SelectObject(dc_,
                        font ? reinterpret_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  }
  ~MeasureDC() {
    SelectObject(dc_, old_);
    ReleaseDC(hwnd_, dc_);
  }
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

LRESULT Edit::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<const CREATESTRUCTA*>(lparam));
    case WM_SETTEXT:
      return OnSetText(reinterpret_cast<const char*>(lparam));
    case WM_GETTEXT:
      return OnGetText(wparam, reinterpret_cast<char*>(lparam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(text_.size());
    case WM_GETDLGCODE:
      return OnDialogCode(reinterpret_cast<const MSG*>(lparam));
    case EM_GETSEL:
      return OnGetSel(reinterpret_cast<DWORD*>(wparam), reinterpret_cast<DWORD*>(lparam));
    case EM_SETSEL:
      OnSetSel(static_cast<intptr_t>(wparam), static_cast<intptr_t>(lparam));
      return 0;
    case EM_REPLACESEL:
      ReplaceSelection(lparam ? reinterpret_cast<const char*>(lparam) : "", wparam != 0);
      return 0;
    case EM_LIMITTEXT:
      OnLimit(static_cast<size_t>(wparam));
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(limit_);
    case EM_SETREADONLY: {
      const LONG style = GetWindowLongA(hwnd(), GWL_STYLE);
      SetWindowLongA(hwnd(), GWL_STYLE, wparam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      Redraw();
      return TRUE;
    }
    case EM_GETMODIFY:
      return modified_;
    case EM_SETMODIFY:
      modified_ = wparam != 0;
      return 0;
    case EM_CANUNDO:
      return can_undo_;
    case EM_UNDO:
    case WM_UNDO:
      if (!can_undo_) return FALSE;
      Undo();
      return TRUE;
    case EM_EMPTYUNDOBUFFER:
      can_undo_ = false;
      return 0;
    case EM_GETLINECOUNT:
      return Multi() ? static_cast<LRESULT>(Layout().size()) : 1;
    case EM_LINEINDEX:
      return OnLineIndex(static_cast<intptr_t>(wparam));
    case EM_LINELENGTH:
      return OnLineLength(static_cast<intptr_t>(wparam));
    case EM_LINEFROMCHAR:
      return OnLineFromChar(static_cast<intptr_t>(wparam));
    case EM_GETLINE:
      return OnGetLine(wparam, reinterpret_cast<char*>(lparam));
    case EM_GETFIRSTVISIBLELINE:
      return Multi() ? first_line_ : 0;
    case EM_SCROLLCARET:
      ScrollToCaret();
      return TRUE;
    case EM_SETPASSWORDCHAR:
      password_ = static_cast<char>(wparam);
      Redraw();
      return 0;
    case EM_GETPASSWORDCHAR:
      return static_cast<unsigned char>(password_);
    case EM_POSFROMCHAR:
      return OnPosFromChar(static_cast<size_t>(wparam));
    case EM_CHARFROMPOS:
      return OnCharFromPos(
          {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
    case EM_GETRECT:
      if (lparam) *reinterpret_cast<RECT*>(lparam) = TextArea();
      return 0;
    case WM_COPY:
      Copy();
      return 0;
    case WM_CUT:
      Cut();
      return 0;
    case WM_PASTE:
      Paste();
      return 0;
    case WM_CLEAR:
      Clear();
      return 0;
    case WM_CHAR:
      OnChar(wparam);
      return 0;
    case WM_KEYDOWN:
      // An edit inside a combo box passes these keys on and does nothing with them itself, or Up
      // and Down would be used twice.
      if (HWND combo = ComboParent(); combo && ForComboBox(wparam)) {
        SendMessageA(combo, msg, wparam, lparam);
        return 0;
      }
      OnKeyDown(wparam);
      return 0;
    case WM_SYSKEYDOWN:
      if (HWND combo = ComboParent(); combo && (wparam == VK_DOWN || wparam == VK_UP))
        return SendMessageA(combo, msg, wparam, lparam);
      break;
    case WM_LBUTTONDOWN:
      // Coordinates are read as signed shorts: while the mouse is captured, a drag left of or
      // above the control gives negative values.
      OnMouseDown({static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))},
                  wparam & MK_SHIFT);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove({static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
      return 0;
    case WM_LBUTTONUP:
      if (selecting_) {
        // Cleared before ReleaseCapture, which itself causes WM_CAPTURECHANGED.
        selecting_ = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      selecting_ = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick({static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
      return 0;
    case WM_SETFOCUS:
      OnFocus(true);
      return 0;
    case WM_KILLFOCUS:
      OnFocus(false);
      return 0;
  }
  return Default(msg, wparam, lparam);
}

// The name in a CREATESTRUCT may be an ordinal and not a pointer; IS_INTRESOURCE keeps that from
// being read as text. No notification is sent.
LRESULT Edit::OnCreate(const CREATESTRUCTA* cs) {
  // The limit is for what the user enters; the creation text is kept whole.
  if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) text_ = cs->lpszName;
  return 0;
}

LRESULT Edit::OnSetText(const char* text) {
  // Set by the program (a buddy's position, a stored value): kept whole, whatever the limit.
  text_ = text ? text : "";
  anchor_ = caret_ = 0;
  first_line_ = 0;
  x_offset_ = 0;
  can_undo_ = false;
  modified_ = false;
  // Keeps the window's stored text equal to text_; ReplaceSelection and Undo do the same after
  // their changes.
  DefWindowProcA(hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
  Redraw();
  // The parent's handler may do anything, so a false from Notify ends the method without touching
  // the control again.
  if (!Notify(EN_UPDATE)) return TRUE;
  Notify(EN_CHANGE);
  return TRUE;
}

LRESULT Edit::OnGetText(WPARAM size, char* buffer) const {
  if (!buffer || size == 0) return 0;
  // Leaves a byte for the zero: a text of 10 read into a buffer of 5 copies 4 and answers 4.
  const size_t n = std::min(text_.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text_.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT Edit::OnGetSel(DWORD* start, DWORD* end) const {
  if (start) *start = static_cast<DWORD>(SelMin());
  if (end) *end = static_cast<DWORD>(SelMax());
  // The packed result has 16 bits for each end, so larger positions read as 65535; the pointers
  // get the full values.
  return MAKELONG(std::min<size_t>(SelMin(), 0xFFFF), std::min<size_t>(SelMax(), 0xFFFF));
}

void Edit::OnSetSel(intptr_t start, intptr_t end) {
  const auto size = static_cast<intptr_t>(text_.size());
  if (start == -1) {  // removes the selection, keeping the caret
    anchor_ = caret_;
  } else {
    // A negative or too large end means the end of the text, so 0 and -1 select everything. With
    // start above end the caret sits before the anchor.
    if (end < 0 || end > size) end = size;
    if (start < 0 || start > size) start = size;
    anchor_ = static_cast<size_t>(start);
    caret_ = static_cast<size_t>(end);
  }
  ScrollToCaret();
  Redraw();
}

HWND Edit::ComboParent() const {
  HWND parent = Parent();
  char name[16] = {};
  if (!parent || !GetClassNameA(parent, name, sizeof name)) return nullptr;
  return platform::EqualNoCase1252(name, WC_COMBOBOXA) ? parent : nullptr;
}

// The keys an edit inside a combo box hands to the combo box.
bool Edit::ForComboBox(WPARAM key) {
  return key == VK_UP || key == VK_DOWN || key == VK_F4 || key == VK_PRIOR || key == VK_NEXT ||
         key == VK_RETURN || key == VK_ESCAPE;
}

LRESULT Edit::OnDialogCode(const MSG* msg) const {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // The combo box's wishes are added because the dialog asks the window that gets the key, which
  // is the edit. The message goes along so that the combo can answer for the key at hand.
  if (HWND combo = ComboParent())
    code |= SendMessageA(combo, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg));
  if (!Multi()) return code;
  // This is the same bit as DLGC_WANTMESSAGE, which keeps the dialog's key handling away from the
  // edit. With no message at hand it stays set.
  code |= DLGC_WANTALLKEYS;
  if (msg && msg->message == WM_KEYDOWN) {
    // Enter goes to the default button unless ES_WANTRETURN; Esc and Tab move on.
    if ((msg->wParam == VK_RETURN && !(Style() & ES_WANTRETURN)) || msg->wParam == VK_ESCAPE ||
        msg->wParam == VK_TAB)
      code &= ~DLGC_WANTALLKEYS;
  }
  return code;
}

LRESULT Edit::OnLineIndex(intptr_t line) const {
  if (!Multi()) return line <= 0 ? 0 : -1;
  const auto lines = Layout();
  if (line < 0) return static_cast<LRESULT>(lines[LineOf(lines, caret_)].start);
  if (static_cast<size_t>(line) >= lines.size()) return -1;
  return static_cast<LRESULT>(lines[static_cast<size_t>(line)].start);
}

LRESULT Edit::OnLineLength(intptr_t index) const {
  if (!Multi()) return static_cast<LRESULT>(text_.size());
  const auto lines = Layout();
  if (index < 0) return 0;
  const size_t at = std::min(static_cast<size_t>(index), text_.size());
  return static_cast<LRESULT>(lines[LineOf(lines, at)].length);
}

LRESULT Edit::OnLineFromChar(intptr_t index) const {
  if (!Multi()) return 0;
  const auto lines = Layout();
  const size_t at = index < 0 ? caret_ : std::min(static_cast<size_t>(index), text_.size());
  return static_cast<LRESULT>(LineOf(lines, at));
}

// The buffer's first word gives its size in characters; the line is copied without a zero.
LRESULT Edit::OnGetLine(WPARAM line, char* buffer) const {
  if (!buffer) return 0;
  WORD size = 0;
  // The size must be read before the copy below, which overwrites it. memcpy is used because a
  // char buffer needn't be aligned for a WORD.
  std::memcpy(&size, buffer, sizeof size);
  Line l{0, text_.size()};
  if (Multi()) {
    const auto lines = Layout();
    if (line >= lines.size()) return 0;
    l = lines[line];
  }
  const size_t n = std::min<size_t>(l.length, size);
  std::memcpy(buffer, text_.data() + l.start, n);
  return static_cast<LRESULT>(n);
}

LRESULT Edit::OnPosFromChar(size_t index) {
  if (index > text_.size()) return -1;
  const POINT p = PointOf(index);
  return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

LRESULT Edit::OnCharFromPos(POINT p) {
  const size_t index = IndexAt(p);
  const auto lines = Layout();
  return MAKELONG(static_cast<WORD>(index), static_cast<WORD>(LineOf(lines, index)));
}

void Edit::OnLimit(size_t limit) {
  limit_ = limit == 0 ? kNoLimit : limit;
}

bool Edit::ReplaceSelection(std::string text, bool undoable, bool notify) {
  const size_t from = SelMin(), to = SelMax();
  // Room is what the limit leaves once the selection is gone: limit 10, 9 characters and 2
  // selected give 10 - 7 = 3. The inner min makes it 0 where the text is already over the limit,
  // as text set by the program can be.
  const size_t room = limit_ - std::min(limit_, text_.size() - (to - from));
  bool truncated = false;
  if (text.size() > room) {
    text.resize(room);
    truncated = true;
  }
  // Nothing to insert and nothing to delete: no change and no undo step, only EN_MAXTEXT when the
  // limit was the cause.
  if (text.empty() && from == to) {
    if (truncated && notify) Notify(EN_MAXTEXT);
    return false;
  }
  if (undoable) {
    // One step is kept: each undoable change overwrites the last snapshot, so undoing after typing
    // "ab" takes back only the b.
    undo_text_ = text_;
    undo_anchor_ = anchor_;
    undo_caret_ = caret_;
    can_undo_ = true;
  }
  text_.replace(from, to - from, text);
  anchor_ = caret_ = from + text.size();
  modified_ = true;
  DefWindowProcA(hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
  ScrollToCaret();
  Redraw();
  if (!notify) return true;
  if (truncated && !Notify(EN_MAXTEXT)) return false;
  if (!Notify(EN_UPDATE)) return false;
  return Notify(EN_CHANGE);
}

void Edit::Copy() {
  if (SelMin() == SelMax() || (Style() & ES_PASSWORD)) return;
  platform::shell::WriteClipboardText(hwnd(), text_.substr(SelMin(), SelMax() - SelMin()));
}

void Edit::Paste() {
  if (ReadOnly()) return;
  auto text = platform::shell::ReadClipboardText(hwnd());
  if (!text) return;
  if (!Multi()) {  // a single line takes the first line only
    const size_t end = text->find_first_of("\r\n");
    if (end != std::string::npos) text->resize(end);
  }
  ReplaceSelection(*text, true);
}

void Edit::Cut() {
  if (ReadOnly() || SelMin() == SelMax()) return;
  Copy();
  ReplaceSelection("", true);
}

void Edit::Clear() {
  if (ReadOnly() || SelMin() == SelMax()) return;
  ReplaceSelection("", true);
}

void Edit::Undo() {
  // Swaps instead of copying, so can_undo_ stays true and a second undo brings the change back.
  std::swap(text_, undo_text_);
  std::swap(anchor_, undo_anchor_);
  std::swap(caret_, undo_caret_);
  anchor_ = std::min(anchor_, text_.size());
  caret_ = std::min(caret_, text_.size());
  modified_ = true;
  DefWindowProcA(hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
  ScrollToCaret();
  Redraw();
  if (Notify(EN_UPDATE)) Notify(EN_CHANGE);
}

void Edit::OnChar(WPARAM wparam) {
  const auto ch = static_cast<unsigned char>(wparam);
  switch (ch) {
    case 0x01:  // Ctrl+A
      OnSetSel(0, -1);
      return;
    case 0x03:  // Ctrl+C
      Copy();
      return;
    case 0x16:  // Ctrl+V
      Paste();
      return;
    case 0x18:  // Ctrl+X
      Cut();
      return;
    case 0x1A:  // Ctrl+Z
      if (can_undo_) Undo();
      return;
  }
  if (ReadOnly()) return;
  if (ch == '\b') {
    if (SelMin() == SelMax()) {
      if (caret_ == 0) return;
      size_t from = caret_ - 1;
      // Takes both characters of a line break: with "abc", CR, LF and the caret at 5, `from` is 4
      // and then 3.
      if (from > 0 && text_[from] == '\n' && text_[from - 1] == '\r') --from;
      anchor_ = from;
    }
    ReplaceSelection("", true);
    return;
  }
  if (ch == '\r') {
    // Enter adds the two-character break that Layout looks for; a single line drops the key.
    if (Multi()) ReplaceSelection("\r\n", true);
    return;
  }
  if (ch < 0x20 && ch != '\t') return;
  if (ch == '\t' && !Multi()) return;
  if ((Style() & ES_NUMBER) && !(ch >= '0' && ch <= '9')) {
    return;
  }
  char c = static_cast<char>(ch);
  if (Style() & ES_UPPERCASE) c = static_cast<char>(std::toupper(ch));
  if (Style() & ES_LOWERCASE) c = static_cast<char>(std::tolower(ch));
  ReplaceSelection(std::string(1, c), true);
}

void Edit::MoveCaret(size_t to, bool extend) {
  // The clamp lets callers pass caret_ + 1 at the end of the text. Leaving the anchor where it is
  // extends the selection.
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  ScrollToCaret();
  Redraw();
}

size_t Edit::WordStart(size_t from) const {
  // Skips blanks to the left, then the word before them: in "one two" 7 gives 4, and 4 gives 0.
  size_t i = from;
  while (i > 0 && !IsWordChar(text_[i - 1])) --i;
  while (i > 0 && IsWordChar(text_[i - 1])) --i;
  return i;
}

size_t Edit::WordEnd(size_t from) const {
  // Goes past the word and the blanks after it to the next word: in "one two" 0 gives 4.
  size_t i = from;
  while (i < text_.size() && IsWordChar(text_[i])) ++i;
  while (i < text_.size() && !IsWordChar(text_[i])) ++i;
  return i;
}

void Edit::OnKeyDown(WPARAM key) {
  const bool shift = KeyDown(VK_SHIFT), control = KeyDown(VK_CONTROL);
  const auto lines = Layout();
  const size_t line = LineOf(lines, caret_);
  switch (key) {
    case VK_LEFT:
      if (!shift && SelMin() != SelMax()) return MoveCaret(SelMin(), false);
      if (control) return MoveCaret(WordStart(caret_), shift);
      if (caret_ >= 2 && text_.compare(caret_ - 2, 2, "\r\n") == 0)
        return MoveCaret(caret_ - 2, shift);
      return MoveCaret(caret_ ? caret_ - 1 : 0, shift);
    case VK_RIGHT:
      if (!shift && SelMin() != SelMax()) return MoveCaret(SelMax(), false);
      if (control) return MoveCaret(WordEnd(caret_), shift);
      // compare accepts a caret_ equal to the size but throws beyond it, so caret_ must not pass
      // the end of the text.
      if (text_.compare(caret_, 2, "\r\n") == 0) return MoveCaret(caret_ + 2, shift);
      return MoveCaret(caret_ + 1, shift);
    case VK_HOME:
      return MoveCaret(control ? 0 : lines[line].start, shift);
    case VK_END:
      return MoveCaret(control ? text_.size() : lines[line].start + lines[line].length, shift);
    case VK_UP:
    case VK_DOWN: {
      if (!Multi()) return;
      if ((key == VK_UP && line == 0) || (key == VK_DOWN && line + 1 >= lines.size()))
        return MoveCaret(key == VK_UP ? 0 : text_.size(), shift);
      // Goes through pixels: the caret's point, moved by one line height, is turned back into an
      // index, so the column follows the x position and not the character count.
      POINT p = PointOf(caret_);
      p.y += (key == VK_UP ? -1 : 1) * LineHeight();
      return MoveCaret(IndexAt(p), shift);
    }
    case VK_DELETE:
      if (ReadOnly()) return;
      if (shift) return Cut();
      if (SelMin() == SelMax()) {
        if (caret_ >= text_.size()) return;
        // Stretches the selection over the next character, or over both of a line break, for
        // ReplaceSelection to delete.
        caret_ += text_.compare(caret_, 2, "\r\n") == 0 ? 2 : 1;
      }
      ReplaceSelection("", true);
      return;
    case VK_INSERT:
      if (control)
        Copy();
      else if (shift)
        Paste();
      return;
  }
}

void Edit::OnMouseDown(POINT p, bool shift) {
  SetFocus(hwnd());
  // SetFocus runs focus handlers of other windows too, and these may destroy the control; it must
  // not be used after that.
  if (!Alive()) return;
  MoveCaret(IndexAt(p), shift);
  selecting_ = true;
  SetCapture(hwnd());
}

void Edit::OnMouseMove(POINT p) {
  if (selecting_) MoveCaret(IndexAt(p), true);
}

void Edit::OnDoubleClick(POINT p) {
  const size_t at = IndexAt(p);
  size_t from = at, to = at;
  while (from > 0 && IsWordChar(text_[from - 1])) --from;
  while (to < text_.size() && IsWordChar(text_[to])) ++to;
  anchor_ = from;
  caret_ = to;
  Redraw();
}

void Edit::OnFocus(bool gained) {
  focused_ = gained;
  Redraw();
  Notify(gained ? EN_SETFOCUS : EN_KILLFOCUS);
}

RECT Edit::TextArea() const {
  RECT r;
  GetClientRect(hwnd(), &r);
  const bool border =
      (Style() & WS_BORDER) || (GetWindowLongA(hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  InflateRect(&r, border ? -3 : -1, border ? -2 : 0);
  if (border && !Multi()) {
    // A single line sits in the middle of the box.
    const int h = LineHeight();
    // With 20 pixels left and a line of 13, free is 7 and the text starts 3 lower. A line taller
    // than the area stays at the top.
    const int free = (r.bottom - r.top) - h;
    if (free > 0) r.top += free / 2;
  }
  return r;
}

int Edit::LineHeight() const {
  MeasureDC m(hwnd(), Font());
  TEXTMETRICA tm{};
  GetTextMetricsA(m.dc(), &tm);
  // At least 1, because IndexAt and ScrollToCaret divide by it.
  return std::max<int>(1, tm.tmHeight);
}

int Edit::TextWidth(const std::string& s) const {
  MeasureDC m(hwnd(), Font());
  SIZE size{};
  GetTextExtentPoint32A(m.dc(), s.c_str(), static_cast<int>(s.size()), &size);
  return size.cx;
}

std::string Edit::Shown(size_t start, size_t length) const {
  // One mask character stands for each real one, so an index means the same place in the shown and
  // the stored text when measuring, hit testing and painting.
  if (password_ || (Style() & ES_PASSWORD)) return std::string(length, password_ ? password_ : '*');
  return text_.substr(start, length);
}

// Gives at least one line, with the starts in rising order; LineOf and IndexAt rely on that. The
// characters of a line break are counted in no line's length.
std::vector<Edit::Line> Edit::Layout() const {
  std::vector<Line> lines;
  if (!Multi()) {
    lines.push_back({0, text_.size()});
    return lines;
  }
  const bool wrap = !(Style() & ES_AUTOHSCROLL) && !(Style() & WS_HSCROLL);
  const RECT area = TextArea();
  const int width = std::max<LONG>(1, area.right - area.left);
  MeasureDC m(hwnd(), Font());
  size_t start = 0;
  for (;;) {
    const size_t end = text_.find("\r\n", start);
    const size_t hard = end == std::string::npos ? text_.size() : end;
    size_t at = start;
    // Wrap the hard line at spaces where it is wider than the area.
    while (wrap && hard > at) {
      int fit = 0;
      SIZE size{};
      GetTextExtentExPointA(m.dc(), text_.c_str() + at, static_cast<int>(hard - at), width, &fit,
                            nullptr, &size);
      if (static_cast<size_t>(fit) >= hard - at) break;
      // Takes at least one character per line, or an area narrower than a letter would keep the
      // loop from ever ending.
      size_t cut = at + std::max(1, fit);
      // The space stays on the upper line: for "hello world" with 7 characters fitting, cut is 7,
      // the space is at 5, and the lines are "hello " and "world". A word with no space to cut at
      // is split where it stops fitting.
      size_t space = text_.rfind(' ', cut);
      if (space != std::string::npos && space > at) cut = space + 1;
      lines.push_back({at, cut - at});
      at = cut;
    }
    lines.push_back({at, hard - at});
    if (end == std::string::npos) break;
    // Steps over the break. A text that ends with one gets a further, empty line, where the caret
    // can stand.
    start = end + 2;
  }
  return lines;
}

size_t Edit::LineOf(const std::vector<Line>& lines, size_t index) const {
  // Searching from the end gives an index at a wrap point to the lower line, and one inside a line
  // break to the line before it.
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].start <= index) return i;
  return 0;
}

POINT Edit::PointOf(size_t index) const {
  const auto lines = Layout();
  const size_t line = LineOf(lines, index);
  const RECT area = TextArea();
  const Line& l = lines[line];
  const size_t in = std::min(index, l.start + l.length) - l.start;
  POINT p{area.left + TextWidth(Shown(l.start, in)) - (Multi() ? 0 : x_offset_),
          area.top + (static_cast<int>(line) - first_line_) * LineHeight()};
  return p;
}

size_t Edit::IndexAt(POINT p) const {
  const auto lines = Layout();
  const RECT area = TextArea();
  int row = Multi() ? first_line_ + (p.y - area.top) / LineHeight() : 0;
  // Integer division rounds toward zero, so a point just above the area would count as the first
  // visible row. This sends it one row up, which lets a drag scroll the text.
  if (p.y < area.top && Multi()) row = first_line_ - 1;
  row = std::clamp(row, 0, static_cast<int>(lines.size()) - 1);
  const Line& l = lines[static_cast<size_t>(row)];
  const int x = p.x - area.left + (Multi() ? 0 : x_offset_);
  const std::string shown = Shown(l.start, l.length);
  size_t best = 0;
  int previous = 0;
  for (size_t i = 1; i <= shown.size(); ++i) {
    const int w = TextWidth(shown.substr(0, i));
    // The nearer side of a character wins: with prefix widths of 10 and 20, x = 4 gives 0, 5 to 14
    // gives 1, and 15 gives 2.
    if (x < (previous + w) / 2) break;
    best = i;
    previous = w;
  }
  return l.start + best;
}

void Edit::ScrollToCaret() {
  const RECT area = TextArea();
  if (Multi()) {
    const auto lines = Layout();
    const int line = static_cast<int>(LineOf(lines, caret_));
    const int visible = std::max<int>(1, (area.bottom - area.top) / LineHeight());
    if (line < first_line_) first_line_ = line;
    if (line >= first_line_ + visible) first_line_ = line - visible + 1;
    return;
  }
  const int width = area.right - area.left;
  const int x = TextWidth(Shown(0, caret_));
  // Goes a quarter width further than needed, to show some of the text after the caret: with width
  // 100 and x = 120 in a text 300 wide, the offset becomes 120 - 100 + 1 + 25 = 46.
  if (x - x_offset_ > width - 1) x_offset_ = x - width + 1 + width / 4;
  if (x < x_offset_) x_offset_ = std::max(0, x - width / 4);
  // Pulls the text back where it would leave a gap at the right, as after a deletion: a text 110
  // wide with offset 46 and width 100 gets 110 - 100 + 1 = 11.
  if (x_offset_ > 0 && TextWidth(Shown(0, text_.size())) - x_offset_ < width - 1)
    x_offset_ = std::max(0, TextWidth(Shown(0, text_.size())) - width + 1);
}

void Edit::Paint(HDC hdc) {
  RECT client;
  GetClientRect(hwnd(), &client);
  const bool enabled = IsWindowEnabled(hwnd());
  // A read-only or disabled edit asks for its colours with WM_CTLCOLORSTATIC, so the parent can
  // make it look unlike an editable one.
  HBRUSH brush = ParentColor((ReadOnly() || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, hdc);
  if (brush && brush != reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH)))
    FillRect(hdc, &client, brush);
  if ((Style() & WS_BORDER) || (GetWindowLongA(hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) {
    RECT edge = client;
    DrawEdge(hdc, &edge, EDGE_SUNKEN, BF_RECT);
  }
  const RECT area = TextArea();
  RECT clip = area;
  clip.top = std::max<LONG>(clip.top, client.top + 2);
  clip.bottom = std::min<LONG>(clip.bottom + LineHeight(), client.bottom - 2);
  // The clip region, colours and background mode set from here on are undone together by RestoreDC
  // at the end.
  const int saved = SaveDC(hdc);
  IntersectClipRect(hdc, clip.left, clip.top, clip.right, clip.bottom);
  // Comes after ParentColor so that grey wins over the parent's colour. text_color is read after
  // both, to be set again behind the selected run.
  if (!enabled) SetTextColor(hdc, SysColor(COLOR_GRAYTEXT));
  const COLORREF text_color = GetTextColor(hdc);
  SetBkMode(hdc, TRANSPARENT);
  const auto lines = Layout();
  const int height = LineHeight();
  const bool show_selection = focused_ || (Style() & ES_NOHIDESEL);
  for (size_t i = static_cast<size_t>(first_line_); i < lines.size(); ++i) {
    const int y = area.top + (static_cast<int>(i) - first_line_) * height;
    if (y > area.bottom) break;
    const Line& l = lines[i];
    const std::string shown = Shown(l.start, l.length);
    int x = area.left - (Multi() ? 0 : x_offset_);
    if (!Multi() && (Style() & (ES_CENTER | ES_RIGHT))) {
      const int w = TextWidth(shown), room = area.right - area.left;
      if (w < room) x = area.left + ((Style() & ES_RIGHT) ? room - w : (room - w) / 2);
    }
    // Three runs: before, inside and after the selection.
    const size_t s0 = std::clamp(SelMin(), l.start, l.start + l.length) - l.start;
    // Both ends are cut to this line: a line at 10 of length 5 with the selection 12 to 30 gives
    // s0 = 2 and s1 = 5. On a line outside the selection they are equal and the middle run is
    // empty.
    const size_t s1 = std::clamp(SelMax(), l.start, l.start + l.length) - l.start;
    TextOutA(hdc, x, y, shown.c_str(), static_cast<int>(s0));
    int sx = x + TextWidth(shown.substr(0, s0));
    if (s1 > s0 && show_selection) {
      const std::string sel = shown.substr(s0, s1 - s0);
      RECT band{sx, y, sx + TextWidth(sel), y + height};
      FillRect(hdc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(hdc, SysColor(COLOR_HIGHLIGHTTEXT));
      TextOutA(hdc, sx, y, sel.c_str(), static_cast<int>(sel.size()));
      SetTextColor(hdc, text_color);
    } else {
      TextOutA(hdc, sx, y, shown.c_str() + s0, static_cast<int>(s1 - s0));
    }
    sx = x + TextWidth(shown.substr(0, s1));
    TextOutA(hdc, sx, y, shown.c_str() + s1, static_cast<int>(shown.size() - s1));
  }
  if (focused_ && SelMin() == SelMax()) {
    const POINT p = PointOf(caret_);
    // The caret is painted along with the text, and only without a selection, so a caret move
    // shows only after a Redraw.
    RECT caret{p.x, p.y, p.x + 1, p.y + height};
    FillRect(hdc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
  RestoreDC(hdc, saved);
}

}  // namespace platform::controls
