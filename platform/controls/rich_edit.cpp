/*
 * Implements a rich edit control around one window handle, holding the text and a parallel array
 * with one format per character. Messages enter through a single dispatcher; typed, pasted and
 * deleted text goes through one replace routine, which applies the edit, records an undo step,
 * moves the caret and announces the change. Line layout is computed on demand and cached until
 * something marks it stale, so hit testing, scrolling, painting and resize requests share the same
 * lines. Breaks are held as a single CR and widened to CR LF for WM_GETTEXT and the clipboard.
 */
#include "platform/controls/rich_edit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/errors.h"
#include "platform/controls/control_support.h"
#include "platform/controls/rich_edit_drop_target.h"
#include "platform/shell/clipboard.h"
#include "platform/window/input.h"

namespace platform::controls {
namespace {

// In force until EM_LIMITTEXT or EM_EXLIMITTEXT sets another limit.
constexpr int kDefaultLimit = 32767;
constexpr int kUnlimitedDefault = 64000;  // EM_EXLIMITTEXT 0
constexpr int kMargin = 1;

// One character's format.
struct Format {
  // With the automatic colour set, color is not drawn; it counts once CFE_AUTOCOLOR is cleared.
  DWORD effects = CFE_AUTOCOLOR;
  COLORREF color = 0;
  LONG height = 0;   // twips; 0: the control's font
  std::string face;  // empty: the control's font
  // Runs for measuring and painting are found with this comparison, so a new field splits runs
  // wherever its value differs.
  bool operator==(const Format&) const = default;
};

// Invariant: formats_ has as many entries as text_ has characters, and text_ holds no LF. SetAll
// and Apply are the two places that change the text, and both update the formats with it.
class RichEdit {
 public:
  RichEdit(HWND hwnd, const CREATESTRUCTA& cs) : hwnd_(hwnd) {
    // event_mask_ is still 0 here, so the parent gets no EN_CHANGE or EN_REQUESTRESIZE for the
    // initial text.
    if (cs.lpszName) SetAll(Normalise(cs.lpszName));
  }
  ~RichEdit() {
    // Deletes the fonts FontFor made; font_ was handed in by WM_SETFONT and stays with its owner.
    for (auto& [key, font] : fonts_) DeleteObject(font);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case WM_CREATE:
        RegisterRichEditDropTarget(hwnd_);
        return 0;
      case WM_SETTEXT:
        SetAll(Normalise(TextOrEmpty(reinterpret_cast<const char*>(l))));
        return TRUE;
      case WM_GETTEXT:
        return CopyText(Exported(text_), reinterpret_cast<char*>(l), static_cast<int>(w));
      case WM_GETTEXTLENGTH:
        // Each CR leaves the control as CR LF.
        return static_cast<LRESULT>(text_.size() + std::count(text_.begin(), text_.end(), '\r'));
      case WM_SETREDRAW:
        OnSetRedraw(w != 0);
        return 0;
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        // Cached fonts are derived from font_ through BaseLogFont, so they must go before the next
        // layout measures with the new one.
        ClearFonts();
        Changed(false);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_GETDLGCODE:
        return 0x0001 | 0x0080 | 0x0008 | (Multiline() ? 0x0004 : 0);
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        InvalidateRect(hwnd_, nullptr, TRUE);
        NotifyCommand(hwnd_, msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
        return 0;
      case WM_ENABLE:
      case WM_SIZE:
        // A new client size changes the wrap width, so the line cache is dropped. The text itself
        // is the same, hence false and no EN_CHANGE.
        Changed(false);
        return 0;
      case WM_CHAR:
        return OnChar(static_cast<char>(w));
      case WM_KEYDOWN:
        return OnKeyDown(static_cast<int>(w));
      case WM_LBUTTONDOWN:
        return OnButtonDown(PointFromLParam(l), static_cast<UINT>(w));
      case WM_LBUTTONDBLCLK:
        return OnDoubleClick(PointFromLParam(l));
      case WM_MOUSEMOVE:
        // Holding the capture is what marks a drag: OnButtonDown takes it and WM_LBUTTONUP gives
        // it back. The anchor stays put while the caret follows the mouse.
        if (GetCapture() == hwnd_) SetSelection(anchor_, CharFromPoint(PointFromLParam(l)));
        return 0;
      case WM_LBUTTONUP:
        if (GetCapture() == hwnd_) ReleaseCapture();
        return 0;
      case WM_CUT:
        Cut();
        return 0;
      case WM_COPY:
        Copy();
        return 0;
      case WM_PASTE:
        Paste();
        return 0;
      case WM_CLEAR:
        if (!ReadOnly()) Replace(SelMin(), SelMax() - SelMin(), "", true, UID_DELETE);
        return 0;
      case WM_UNDO:
      case EM_UNDO:
        return Undo();
      case EM_REDO:
        return Redo();
      case EM_CANUNDO:
        return !undo_.empty();
      case EM_CANREDO:
        return !redo_.empty();
      case EM_GETUNDONAME:
        return undo_.empty() ? UID_UNKNOWN : undo_.back().kind;
      case EM_GETREDONAME:
        return redo_.empty() ? UID_UNKNOWN : redo_.back().kind;
      case EM_EMPTYUNDOBUFFER:
        undo_.clear();
        redo_.clear();
        return 0;
      case EM_SETUNDOLIMIT:
        // The oldest steps are dropped first. A limit of 0 empties the undo list and stops Replace
        // and OnSetCharFormat from recording new steps.
        undo_limit_ = static_cast<int>(w);
        while (static_cast<int>(undo_.size()) > undo_limit_) undo_.erase(undo_.begin());
        return undo_limit_;
      case EM_STOPGROUPTYPING:
        group_typing_ = false;
        return 0;
      case EM_GETSEL: {
        if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(SelMin());
        if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(SelMax());
        // The packed result has 16 bits for each end, so a position of 70000 comes back as 65535;
        // the two pointers receive the full values.
        return MAKELONG(std::min(SelMin(), 0xFFFF), std::min(SelMax(), 0xFFFF));
      }
      case EM_SETSEL:
        // The cast through int turns 0xFFFFFFFF in a wider w back into -1, which SetSelectionRange
        // treats specially.
        SetSelectionRange(static_cast<LONG>(static_cast<int>(w)), static_cast<LONG>(l));
        return 0;
      case EM_EXGETSEL:
        if (l) *reinterpret_cast<CHARRANGE*>(l) = CHARRANGE{SelMin(), SelMax()};
        return 0;
      case EM_EXSETSEL:
        if (!l) return SelMax();
        SetSelectionRange(reinterpret_cast<const CHARRANGE*>(l)->cpMin,
                          reinterpret_cast<const CHARRANGE*>(l)->cpMax);
        return SelMax();
      case EM_GETSELTEXT: {
        const std::string selected = text_.substr(static_cast<std::size_t>(SelMin()),
                                                  static_cast<std::size_t>(SelMax() - SelMin()));
        // The message carries no buffer size, so the caller must supply room for the selection and
        // its terminator. Breaks go out as single CRs here, unlike in WM_GETTEXT.
        return CopyText(selected, reinterpret_cast<char*>(l),
                        static_cast<int>(selected.size()) + 1);
      }
      case EM_GETTEXTRANGE:
        return OnGetTextRange(reinterpret_cast<TEXTRANGEA*>(l));
      case EM_FINDTEXT:
        return OnFindText(static_cast<DWORD>(w), reinterpret_cast<const FINDTEXTA*>(l));
      case EM_REPLACESEL:
        Replace(SelMin(), SelMax() - SelMin(),
                Normalise(TextOrEmpty(reinterpret_cast<const char*>(l))), w != 0, UID_UNKNOWN);
        return 0;
      case EM_SETCHARFORMAT:
        return OnSetCharFormat(static_cast<UINT>(w), reinterpret_cast<const CHARFORMATA*>(l));
      case EM_GETCHARFORMAT:
        return OnGetCharFormat(static_cast<UINT>(w), reinterpret_cast<CHARFORMATA*>(l));
      case EM_SETEVENTMASK: {
        const DWORD old = event_mask_;
        event_mask_ = static_cast<DWORD>(l);
        return old;
      }
      case EM_GETEVENTMASK:
        return event_mask_;
      case EM_REQUESTRESIZE:
        // Forgets the last announced height and forces the notification, so the parent hears the
        // size even if nothing changed. It still needs ENM_REQUESTRESIZE in the event mask.
        last_resize_height_ = -1;
        RequestResize(true);
        return 0;
      case EM_GETRECT:
        if (l) *reinterpret_cast<RECT*>(l) = FormatRect();
        return 0;
      case EM_SETRECT:
      case EM_SETRECTNP:
        if (!l) {
          custom_rect_ = false;
        } else {
          const RECT given = *reinterpret_cast<const RECT*>(l);
          if (w) {
            // Relative: offsets added to the current rectangle.
            const RECT now = FormatRect();
            // With a current rectangle of 1, 1, 99, 49, offsets of 4, 0, -4, 0 give 5, 1, 95, 49.
            rect_ = RECT{now.left + given.left, now.top + given.top, now.right + given.right,
                         now.bottom + given.bottom};
          } else {
            rect_ = given;
          }
          custom_rect_ = true;
        }
        Changed(false);
        return 0;
      case EM_SETREADONLY: {
        // The read-only state lives in the window style, not in a member, so ReadOnly() sees the
        // change at once.
        DWORD style = Style();
        style = w ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY));
        SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(style));
        InvalidateRect(hwnd_, nullptr, TRUE);
        return TRUE;
      }
      case EM_SETOPTIONS:
        return OnSetOptions(static_cast<int>(w), static_cast<DWORD>(l));
      case EM_GETOPTIONS:
        return (Style() & ES_READONLY) ? 0x0800 : 0;
      case EM_SETTEXTMODE:
        return OnSetTextMode(static_cast<int>(w));
      case EM_GETTEXTMODE:
        return text_mode_;
      case EM_CANPASTE:
        return CanPaste(static_cast<UINT>(w));
      case EM_PASTESPECIAL:
        if (w == CF_TEXT) {
          Paste();
          return 0;
        }
        return Unsupported("EM_PASTESPECIAL of a format other than CF_TEXT");
      case EM_STREAMIN:
      case EM_STREAMOUT:
        if (l) reinterpret_cast<EDITSTREAM*>(l)->dwError = static_cast<DWORD>(E_NOTIMPL);
        return Unsupported(msg == EM_STREAMIN ? "EM_STREAMIN" : "EM_STREAMOUT");
      case EM_EXLIMITTEXT:
        // Clamped because limit_ is an int. Text already longer than a new limit stays; Replace
        // then finds room only after enough has been removed.
        limit_ = l > 0 ? static_cast<int>(std::min<LPARAM>(l, INT32_MAX)) : kUnlimitedDefault;
        return 0;
      case EM_LIMITTEXT:
        limit_ = w > 0 ? static_cast<int>(std::min<WPARAM>(w, INT32_MAX)) : kUnlimitedDefault;
        return 0;
      case EM_GETLIMITTEXT:
        return limit_;
      case EM_GETMODIFY:
        return modified_;
      case EM_SETMODIFY:
        modified_ = w != 0;
        return 0;
      case EM_GETLINECOUNT:
        return static_cast<LRESULT>(Lines().size());
      case EM_LINEFROMCHAR:
      case EM_EXLINEFROMCHAR:
        return LineOf(
            static_cast<int>(msg == EM_LINEFROMCHAR ? static_cast<int>(w) : static_cast<int>(l)));
      case EM_LINEINDEX: {
        // A negative number asks for the caret's line; a number past the last line gives -1.
        const int line = static_cast<int>(w) < 0 ? LineOf(caret_) : static_cast<int>(w);
        if (line < 0 || line >= static_cast<int>(Lines().size())) return -1;
        return Lines()[static_cast<std::size_t>(line)].start;
      }
      case EM_LINELENGTH: {
        const int index = static_cast<int>(w);
        if (index < 0) return SelMax() - SelMin();
        const Line& line = Lines()[static_cast<std::size_t>(LineOf(index))];
        return line.Visible();
      }
      case EM_GETLINE:
        return OnGetLine(static_cast<int>(w), reinterpret_cast<char*>(l));
      case EM_GETFIRSTVISIBLELINE:
        return top_line_;
      case EM_POSFROMCHAR:
        return OnPosFromChar(reinterpret_cast<POINTL*>(w), static_cast<int>(l));
      case EM_CHARFROMPOS:
        if (!l) return -1;
        return CharFromPoint(
            POINT{reinterpret_cast<const POINTL*>(l)->x, reinterpret_cast<const POINTL*>(l)->y});
      case EM_SCROLLCARET:
        ScrollToCaret();
        return 0;
      case EM_HIDESELECTION:
        hide_selection_ = w != 0;
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
      case EM_SETBKGNDCOLOR: {
        // The old colour is returned as a real colour value, with the CLR_DEFAULT marker resolved
        // first. A nonzero w goes back to the default and ignores l.
        const COLORREF old = background_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : background_;
        background_ = w ? CLR_DEFAULT : static_cast<COLORREF>(l);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return old;
      }
      case EM_SETTARGETDEVICE:
        // A line width of 1 switches wrapping off and other values switch it on; the device in w
        // plays no part. Lines() wraps only if the control is also multiline.
        wrap_ = l != 1;
        Changed(false);
        return TRUE;
      case EM_AUTOURLDETECT:
        return 0;
      case WM_VSCROLL:
        return OnVScroll(LOWORD(w));
      case WM_ERASEBKGND:
        // Paint fills the whole client area itself, so a separate erase would only add flicker.
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  // One laid-out line. y counts from the top of the whole text, so callers subtract the y of
  // top_line_ to get a window position. Lines are contiguous: start plus length is the start of
  // the next one.
  struct Line {
    int start = 0;
    int length = 0;  // with the paragraph's CR when it ends there
    int y = 0;
    int height = 0;
    bool ends_paragraph = false;
    int Visible() const { return length - (ends_paragraph ? 1 : 0); }
  };
  // A self-contained step: the text and formats on both sides of a change at pos, plus the
  // selection before it. Positions fit only the text state the step was made in, which is why Undo
  // and Redo take steps strictly from the back of their lists.
  struct Edit {
    int pos = 0;
    std::string removed, inserted;
    std::vector<Format> removed_format, inserted_format;
    LONG sel_min = 0, sel_max = 0;
    int kind = UID_UNKNOWN;
  };

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  // There is no non-client area: a border the styles ask for is drawn inside the client area.
  bool Bordered() const {
    return (Style() & WS_BORDER) || (GetWindowLongA(hwnd_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  }
  bool Multiline() const { return (Style() & ES_MULTILINE) != 0; }
  bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }
  int Length() const { return static_cast<int>(text_.size()); }
  // The selection may run backwards, as after Shift+Left, so code that needs an ordered range uses
  // these two instead of anchor_ and caret_.
  LONG SelMin() const { return std::min(anchor_, caret_); }
  LONG SelMax() const { return std::max(anchor_, caret_); }

  // The last error tells this 0 apart from an ordinary empty result.
  static LRESULT Unsupported(const char* what) {
    OutputDebugStringA((std::string("rich edit: ") + what + " is not supported\n").c_str());
    SetLastError(static_cast<DWORD>(E_NOTIMPL));
    return 0;
  }

  // Line breaks of any kind become one CR; a single-line control keeps the first line only.
  std::string Normalise(const std::string& in) const {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      char c = in[i];
      // For CR LF the index moves past the LF while c stays CR, so "a\r\nb" becomes "a\rb".
      if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
      if (c == '\n') c = '\r';
      if (c == '\r' && !Multiline()) break;
      out += c;
    }
    return out;
  }
  // What leaves the control (WM_GETTEXT, the clipboard): CR LF line ends.
  static std::string Exported(const std::string& text) {
    std::string out;
    for (char c : text) {
      out += c;
      if (c == '\r') out += '\n';
    }
    return out;
  }

  // Loads new text and starts over, with the caret at 0, no undo history and base_format_ on all
  // characters. The caller must pass normalised text, and limit_ is not applied.
  void SetAll(const std::string& text) {
    text_ = text;
    formats_.assign(text_.size(), base_format_);
    anchor_ = caret_ = 0;
    top_line_ = 0;
    typing_format_set_ = false;
    undo_.clear();
    redo_.clear();
    modified_ = false;
    Changed(true);
  }

  // Replaces a range, keeping the limit: what does not fit is left out.
  void Replace(int pos, int count, std::string text, bool undoable, int kind,
               const std::vector<Format>* formats = nullptr, bool typing = false) {
    pos = std::clamp(pos, 0, Length());
    count = std::clamp(count, 0, Length() - pos);
    // Room includes the space the removed range gives back: with limit 100, length 98 and count 5,
    // seven characters fit.
    const int room = std::max(0, limit_ - (Length() - count));
    bool cut = false;
    if (static_cast<int>(text.size()) > room) {
      text.resize(static_cast<std::size_t>(room));
      cut = true;
    }
    // Formats are chosen before Apply runs, because TypingFormat reads the characters as they
    // stand now.
    std::vector<Format> inserted =
        formats ? *formats : std::vector<Format>(text.size(), TypingFormat(pos, count));
    inserted.resize(text.size(), TypingFormat(pos, count));
    // Nothing goes out and nothing comes in, as when typing at a full limit, so the undo lists and
    // the modified flag stay untouched.
    if (count == 0 && text.empty()) {
      if (cut) NotifyCommand(hwnd_, EN_MAXTEXT);
      return;
    }
    Edit edit;
    edit.pos = pos;
    edit.removed = text_.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
    edit.removed_format.assign(formats_.begin() + pos, formats_.begin() + pos + count);
    edit.inserted = text;
    edit.inserted_format = inserted;
    // Undo puts this selection back, so it is taken before anchor_ and caret_ move below.
    edit.sel_min = SelMin();
    edit.sel_max = SelMax();
    edit.kind = kind;
    Apply(edit, false);
    // An unrecorded change shifts the text under the older steps, so their positions no longer fit
    // and both lists are emptied.
    if (!undoable) {
      undo_.clear();
      redo_.clear();
    } else if (undo_limit_ > 0) {
      Edit* last = undo_.empty() ? nullptr : &undo_.back();
      // Joins a typed character to the last step if it follows directly: after "ab" typed at 5,
      // the next one at 7 matches 5 + 2. Typing over a selection starts a new step, which later
      // characters may then extend.
      if (typing && group_typing_ && last && last->kind == UID_TYPING && edit.removed.empty() &&
          last->pos + static_cast<int>(last->inserted.size()) == pos) {
        last->inserted += edit.inserted;
        last->inserted_format.insert(last->inserted_format.end(), inserted.begin(), inserted.end());
      } else {
        undo_.push_back(std::move(edit));
        if (static_cast<int>(undo_.size()) > undo_limit_) undo_.erase(undo_.begin());
      }
      redo_.clear();
    }
    // True only after typing, so a paste or deletion ends the group; selection moves and
    // EM_STOPGROUPTYPING end it too.
    group_typing_ = typing;
    anchor_ = caret_ = pos + static_cast<int>(text.size());
    modified_ = true;
    if (cut) NotifyCommand(hwnd_, EN_MAXTEXT);
    Changed(true);
  }

  // Applies an edit forwards, or backwards (undo).
  void Apply(const Edit& edit, bool backwards) {
    const std::string& out = backwards ? edit.inserted : edit.removed;
    const std::string& in = backwards ? edit.removed : edit.inserted;
    const std::vector<Format>& in_format = backwards ? edit.removed_format : edit.inserted_format;
    text_.replace(static_cast<std::size_t>(edit.pos), out.size(), in);
    // Formats are overwritten where the lengths overlap, so the tail moves at most once (not at
    // all for a replacement of the same length, such as a format change).
    const auto at = formats_.begin() + edit.pos;
    // Replacing 3 characters by 5 overwrites 3 formats and inserts 2; replacing 5 by 2 overwrites
    // 2 and erases 3.
    const long common = static_cast<long>(std::min(out.size(), in.size()));
    std::copy(in_format.begin(), in_format.begin() + common, at);
    if (in.size() > out.size())
      formats_.insert(at + common, in_format.begin() + common, in_format.end());
    else
      formats_.erase(at + common, at + static_cast<long>(out.size()));
  }

  LRESULT Undo() {
    if (undo_.empty()) return FALSE;
    // The step is moved out, played backwards and then handed to the redo list, so one list holds
    // it at a time. Redo does the same in the other direction.
    Edit edit = std::move(undo_.back());
    undo_.pop_back();
    Apply(edit, true);
    anchor_ = edit.sel_min;
    caret_ = edit.sel_max;
    ClampSelection();
    redo_.push_back(std::move(edit));
    group_typing_ = false;
    modified_ = true;
    Changed(true);
    return TRUE;
  }
  LRESULT Redo() {
    if (redo_.empty()) return FALSE;
    Edit edit = std::move(redo_.back());
    redo_.pop_back();
    Apply(edit, false);
    anchor_ = caret_ = edit.pos + static_cast<int>(edit.inserted.size());
    undo_.push_back(std::move(edit));
    group_typing_ = false;
    modified_ = true;
    Changed(true);
    return TRUE;
  }

  void ClampSelection() {
    anchor_ = std::clamp<LONG>(anchor_, 0, Length());
    caret_ = std::clamp<LONG>(caret_, 0, Length());
  }
  void SetSelectionRange(LONG from, LONG to) {
    // -1 as start removes the selection; to -1 means the end.
    if (from < 0) {
      anchor_ = caret_;
    } else {
      anchor_ = from;
      caret_ = to < 0 ? Length() : to;
    }
    ClampSelection();
    group_typing_ = false;
    typing_format_set_ = false;
    SelectionChanged();
  }
  void SetSelection(LONG anchor, LONG caret) {
    anchor_ = anchor;
    caret_ = caret;
    ClampSelection();
    group_typing_ = false;
    // A pending typing format belongs to the old insertion point, so moving the caret drops it.
    typing_format_set_ = false;
    SelectionChanged();
  }
  void SelectionChanged() {
    // With redraw off a flag is left for OnSetRedraw, so a series of selection changes does not
    // force a layout each time. EN_SELCHANGE is still sent if the parent asked for it.
    if (redraw_)
      ScrollToCaret();
    else
      scroll_pending_ = true;
    if (redraw_) InvalidateRect(hwnd_, nullptr, TRUE);
    if (event_mask_ & ENM_SELCHANGE) {
      SELCHANGE note{};
      note.chrg = CHARRANGE{SelMin(), SelMax()};
      note.seltyp = SelMin() == SelMax() ? SEL_EMPTY : SEL_TEXT;
      Notify(hwnd_, EN_SELCHANGE, &note.nmhdr);
    }
  }

  // The format typing gives at a position: the typing format set for the insertion point, else
  // that of the character before.
  Format TypingFormat(int pos, int count) const {
    // The pending format serves an insertion at exactly this position. After "x" is typed with it
    // at 5, the next character at 6 no longer matches, but it copies the format of the x before
    // it, so the run goes on.
    if (typing_format_set_ && typing_format_pos_ == pos && count == 0) return typing_format_;
    if (text_mode_ & TM_PLAINTEXT) return formats_.empty() ? base_format_ : formats_.front();
    if (pos > 0 && pos <= Length()) return formats_[static_cast<std::size_t>(pos - 1)];
    if (pos < Length()) return formats_[static_cast<std::size_t>(pos)];
    return base_format_;
  }

  // ----- character formats -----

  static bool SizeOk(const CHARFORMATA* cf) {
    // cbSize tells which of the two structures the caller passed; other sizes and null are refused
    // before a format field is read.
    return cf && (cf->cbSize == sizeof(CHARFORMATA) || cf->cbSize == sizeof(CHARFORMAT2A));
  }
  static void Merge(Format& f, const CHARFORMATA& cf) {
    const DWORD effect_bits = cf.dwMask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT |
                                           CFM_PROTECTED | CFM_LINK);
    // The CFM_ and CFE_ bits of these effects have equal values, so one mask selects from both
    // words. Effects outside it keep their old state.
    f.effects = (f.effects & ~effect_bits) | (cf.dwEffects & effect_bits);
    if (cf.dwMask & CFM_COLOR) {
      f.effects = (f.effects & ~CFE_AUTOCOLOR) | (cf.dwEffects & CFE_AUTOCOLOR);
      f.color = cf.crTextColor;
    }
    if (cf.dwMask & CFM_SIZE) f.height = cf.yHeight;
    if (cf.dwMask & CFM_FACE) f.face = BoundedText(cf.szFaceName, LF_FACESIZE);
    if (cf.cbSize == sizeof(CHARFORMAT2A) && (cf.dwMask & CFM_WEIGHT)) {
      const auto& cf2 = reinterpret_cast<const CHARFORMAT2A&>(cf);
      // Weight is reduced to bold or not: 600 sets CFE_BOLD, 500 clears it. Coming last, it
      // overrides the bold bit merged above.
      f.effects = cf2.wWeight >= FW_SEMIBOLD ? (f.effects | CFE_BOLD) : (f.effects & ~CFE_BOLD);
    }
  }
  // The word around the insertion point (letters, digits and apostrophes).
  std::pair<int, int> WordAt(int pos) const {
    auto in_word = [&](int i) {
      // isalnum is undefined for negative values, which characters above 0x7F could be without
      // this cast.
      const unsigned char c = static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]);
      return std::isalnum(c) || c == '\'' || c >= 0xC0;
    };
    // In "say don't" position 6 gives 4 and 9, the end being exclusive. Away from a word both ends
    // stay at pos, an empty range.
    int a = pos, b = pos;
    while (a > 0 && in_word(a - 1)) --a;
    while (b < Length() && in_word(b)) ++b;
    return {a, b};
  }

  LRESULT OnSetCharFormat(UINT scope, const CHARFORMATA* cf) {
    if (!SizeOk(cf)) return FALSE;
    int from = 0, to = 0;
    bool typing = false;
    // The default format gives empty lines their height: a change of its metrics relays out too.
    bool metrics_changed = false;
    // Plain text mode takes this branch for all scopes, as one format covers the whole text.
    // base_format_ follows along, so empty lines and text loaded later agree with it.
    if ((scope & SCF_ALL) || (text_mode_ & TM_PLAINTEXT)) {
      from = 0;
      to = Length();
      const Format old_base = base_format_;
      Merge(base_format_, *cf);
      metrics_changed = !SameMetrics(old_base, base_format_);
      if (scope & SCF_ALL) typing_format_set_ = false;
    } else if (scope & SCF_SELECTION) {
      from = SelMin();
      to = SelMax();
      // A bare insertion point with SCF_WORD formats the word around it. If there is no word
      // either, the range stays empty and the format is kept for typing.
      if (from == to && (scope & SCF_WORD)) std::tie(from, to) = WordAt(caret_);
      typing = from == to;
    } else {
      // The default format: what new text and text without a format of its own take.
      Merge(base_format_, *cf);
      ClearFonts();
      Changed(false);
      return TRUE;
    }
    if (typing) {
      // Starts from the format typing would use here, so setting bold and then italic with nothing
      // typed in between gives both.
      typing_format_ = TypingFormat(caret_, 0);
      Merge(typing_format_, *cf);
      typing_format_set_ = true;
      typing_format_pos_ = caret_;
      return TRUE;
    }
    if (from < to) {
      std::vector<Format> changed(formats_.begin() + from, formats_.begin() + to);
      for (std::size_t k = 0; k < changed.size(); ++k) {
        Merge(changed[k], *cf);
        metrics_changed = metrics_changed ||
                          !SameMetrics(changed[k], formats_[static_cast<std::size_t>(from) + k]);
      }
      // The step carries the same text on both sides, so Apply leaves the characters as they are
      // and overwrites formats, and Undo handles it like a text edit.
      const std::string same =
          text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
      const LONG a = anchor_, c = caret_;
      Edit edit;
      edit.pos = from;
      edit.removed = same;
      edit.inserted = same;
      edit.removed_format.assign(formats_.begin() + from, formats_.begin() + to);
      edit.inserted_format = changed;
      edit.sel_min = SelMin();
      edit.sel_max = SelMax();
      Apply(edit, false);
      if (undo_limit_ > 0) {
        undo_.push_back(std::move(edit));
        if (static_cast<int>(undo_.size()) > undo_limit_) undo_.erase(undo_.begin());
        redo_.clear();
      }
      anchor_ = a;
      caret_ = c;
      group_typing_ = false;
      modified_ = true;
    }
    // Colour, underline, link and protection draw differently but measure the same: the lines
    // stay as they are and only the picture is redone.
    if (from < to && !metrics_changed)
      Repaint(true);
    else
      Changed(from < to);
    return TRUE;
  }
  // Effects that leave every character's width and height as they were.
  static constexpr DWORD kDrawnOnly = CFE_UNDERLINE | CFE_STRIKEOUT | CFE_LINK | CFE_PROTECTED;
  // XOR leaves the effects that differ. Bold against regular leaves CFE_BOLD, so the result is
  // false; plain against link leaves a masked bit and gives true if height and face agree.
  static bool SameMetrics(const Format& a, const Format& b) {
    return ((a.effects ^ b.effects) & ~(kDrawnOnly | CFE_AUTOCOLOR)) == 0 && a.height == b.height &&
           a.face == b.face;
  }

  // The format of the selection: a property that differs within it clears its mask bit.
  LRESULT OnGetCharFormat(UINT scope, CHARFORMATA* cf) {
    if (!SizeOk(cf)) return 0;
    std::vector<Format> range;
    if (scope & SCF_SELECTION) {
      // An empty selection reports what the next typed character would get. All paths leave at
      // least one entry, which range.front() below relies on.
      if (SelMin() == SelMax())
        range.push_back(TypingFormat(caret_, 0));
      else
        range.assign(formats_.begin() + SelMin(), formats_.begin() + SelMax());
    } else {
      range.push_back(base_format_);
    }
    const Format& first = range.front();
    DWORD mask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK |
                 CFM_COLOR | CFM_SIZE | CFM_FACE | CFM_CHARSET | CFM_OFFSET;
    for (const Format& f : range) {
      const DWORD differ = f.effects ^ first.effects;
      mask &= ~(differ &
                (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK));
      // Two automatic colours count as equal even if their stored color values differ, because
      // those values are not drawn.
      if ((differ & CFE_AUTOCOLOR) || (!(f.effects & CFE_AUTOCOLOR) && f.color != first.color))
        mask &= ~CFM_COLOR;
      if (f.height != first.height) mask &= ~CFM_SIZE;
      if (f.face != first.face) mask &= ~CFM_FACE;
    }
    LOGFONTA lf = BaseLogFont();
    cf->dwMask = mask;
    cf->dwEffects = first.effects;
    cf->crTextColor = (first.effects & CFE_AUTOCOLOR) ? GetSysColor(COLOR_WINDOWTEXT) : first.color;
    // Pixels to twips at 96 per inch: a font height of -11 gives 11 * 1440 / 96 = 165.
    cf->yHeight = first.height ? first.height : std::abs(lf.lfHeight) * 1440 / 96;
    cf->yOffset = 0;
    cf->bCharSet = ANSI_CHARSET;
    cf->bPitchAndFamily = lf.lfPitchAndFamily;
    CopyText(first.face.empty() ? std::string(lf.lfFaceName) : first.face, cf->szFaceName,
             LF_FACESIZE);
    if (cf->cbSize == sizeof(CHARFORMAT2A)) {
      auto* cf2 = reinterpret_cast<CHARFORMAT2A*>(cf);
      cf2->wWeight = (first.effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
      if (mask & CFM_BOLD) cf2->dwMask |= CFM_WEIGHT;
    }
    return mask;
  }

  // ----- fonts and layout -----

  LOGFONTA BaseLogFont() const {
    LOGFONTA lf{};
    // If GetObjectA fails, lf keeps its zeros and the next line still supplies a usable height.
    GetObjectA(ControlFont(font_), sizeof(lf), &lf);
    if (lf.lfHeight == 0) lf.lfHeight = -11;
    return lf;
  }
  void ClearFonts() {
    for (auto& [key, font] : fonts_) DeleteObject(font);
    fonts_.clear();
  }
  // Returns a cached font, creating it on first use. The cache owns the handle, so callers select
  // it but must not delete it. Colour is not in the key because it does not affect the font;
  // CFE_LINK is, because links are drawn underlined.
  HFONT FontFor(const Format& f) {
    const auto key = std::make_tuple(
        f.effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_LINK), f.height,
        f.face);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    LOGFONTA lf = BaseLogFont();
    if (f.effects & CFE_BOLD) lf.lfWeight = FW_BOLD;
    lf.lfItalic = (f.effects & CFE_ITALIC) ? 1 : 0;
    lf.lfUnderline = (f.effects & (CFE_UNDERLINE | CFE_LINK)) ? 1 : 0;
    lf.lfStrikeOut = (f.effects & CFE_STRIKEOUT) ? 1 : 0;
    // Twips to pixels at 96 per inch: 240 becomes 16. The minus sign asks for character height
    // rather than cell height.
    if (f.height > 0) lf.lfHeight = -static_cast<LONG>(f.height * 96 / 1440);
    if (!f.face.empty()) CopyText(f.face, lf.lfFaceName, LF_FACESIZE);
    HFONT font = CreateFontIndirectA(&lf);
    fonts_[key] = font;
    return font;
  }

  // A bordered client of 100 by 30 gives 3, 3, 97, 27. A rectangle set by message is returned as
  // it is and does not follow later size changes.
  RECT FormatRect() const {
    if (custom_rect_) return rect_;
    RECT c{};
    GetClientRect(hwnd_, &c);
    const int inset = kMargin + (Bordered() ? 2 : 0);
    return RECT{c.left + inset, c.top + inset, c.right - inset, c.bottom - inset};
  }

  static constexpr int kLongRun = 128;
  // Per-character right edges (x from the line's start) for a span of text, measured run by run.
  std::vector<int> Extents(HDC dc, int from, int to) {
    std::vector<int> out;
    int x = 0;
    int i = from;
    while (i < to) {
      int j = i + 1;
      while (j < to &&
             formats_[static_cast<std::size_t>(j)] == formats_[static_cast<std::size_t>(i)])
        ++j;
      // A long run is measured piece by piece, cut after a blank where it can be: measuring
      // the edges of one string costs more than its length, and the widths add up the same.
      if (j - i > kLongRun) {
        // The cut moves back from i + 128 to just after a blank, but not as far as i + 32; without
        // a blank in that stretch the piece is the full 128.
        int cut = i + kLongRun;
        while (cut > i + kLongRun / 4 && text_[static_cast<std::size_t>(cut - 1)] != ' ') --cut;
        j = cut > i + kLongRun / 4 ? cut : i + kLongRun;
      }
      SelectObject(dc, FontFor(formats_[static_cast<std::size_t>(i)]));
      // ext receives cumulative widths within this piece; adding x, the right edge of the piece
      // before, makes them count from the span's start. The font stays selected, so callers
      // bracket this with SaveDC and RestoreDC.
      std::vector<int> ext(static_cast<std::size_t>(j - i));
      SIZE size{};
      std::string run = text_.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(j - i));
      for (char& c : run)
        if (c == '\r') c = ' ';
      GetTextExtentExPointA(dc, run.c_str(), j - i, 0, nullptr, ext.data(), &size);
      for (int k = 0; k < j - i; ++k)
        out.push_back(text_[static_cast<std::size_t>(i + k)] == '\r'
                          ? x + (k ? ext[static_cast<std::size_t>(k - 1)] : 0)
                          : x + ext[static_cast<std::size_t>(k)]);
      x = out.back();
      i = j;
    }
    return out;
  }
  int HeightOf(HDC dc, const Format& f) {
    SelectObject(dc, FontFor(f));
    return FontHeight(dc);
  }

  // Returns the cached lines, laying them out again once Changed has marked them stale. The
  // reference is to lines_ itself, so a later relayout replaces what it shows. Even empty text has
  // one line.
  const std::vector<Line>& Lines() {
    if (layout_valid_) return lines_;
    lines_.clear();
    HDC dc = GetDC(hwnd_);
    const int saved = SaveDC(dc);
    const RECT fr = FormatRect();
    const int width = std::max(1, static_cast<int>(fr.right - fr.left));
    const bool wrap = Multiline() && wrap_;
    const int default_height = HeightOf(dc, base_format_);
    int y = 0;
    int pos = 0;
    do {
      int end = pos;
      while (end < Length() && text_[static_cast<std::size_t>(end)] != '\r') ++end;
      const bool has_cr = end < Length();
      // Break the paragraph [pos, end) into lines.
      const std::vector<int> ext = Extents(dc, pos, end);
      int start = pos;
      do {
        int stop = end;
        if (wrap) {
          // ext counts from the paragraph's start, so the edge before this line's first character
          // is subtracted to get widths within the line.
          const int base = start > pos ? ext[static_cast<std::size_t>(start - pos - 1)] : 0;
          int k = start;
          while (k < end && ext[static_cast<std::size_t>(k - pos)] - base <= width) ++k;
          if (k < end) {
            // Breaks after the last blank that fits. With characters 8 wide and a width of 50, six
            // fit, so "hello world" breaks after "hello ". A word too long for the line is split,
            // with at least one character taken so that the loop moves on.
            int space = k;
            while (space > start && text_[static_cast<std::size_t>(space - 1)] != ' ') --space;
            stop = space > start ? space : std::max(k, start + 1);
          }
        }
        Line line;
        line.start = start;
        line.length = stop - start;
        line.y = y;
        // The default height is the floor, so an empty line still has room for the caret; a larger
        // font on the line raises it.
        line.height = default_height;
        for (int c = start; c < stop; ++c)
          line.height = std::max(line.height, HeightOf(dc, formats_[static_cast<std::size_t>(c)]));
        if (stop == end && has_cr) {
          // The CR belongs to the line it ends, so each character lies in exactly one line;
          // Visible() takes it off again.
          line.length += 1;
          line.ends_paragraph = true;
        }
        lines_.push_back(line);
        y += line.height;
        start = stop;
      } while (start < end);
      pos = end + (has_cr ? 1 : 0);
      if (has_cr && pos == Length()) {
        // An empty last line after a final CR.
        Line last;
        // In "a\r" the first line covers 0 and 1, and this one starts at 2, where the caret can
        // stand.
        last.start = pos;
        last.y = y;
        last.height = default_height;
        lines_.push_back(last);
        y += last.height;
      }
    } while (pos < Length());
    if (lines_.empty()) lines_.push_back(Line{0, 0, 0, default_height, false});
    content_height_ = y;
    // Takes the cached font out of the DC, so that ClearFonts can delete it later.
    RestoreDC(dc, saved);
    ReleaseDC(hwnd_, dc);
    layout_valid_ = true;
    return lines_;
  }

  int LineOf(int index) {
    const auto& lines = Lines();
    if (index < 0) index = caret_;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      if (index < l.start + l.length || i + 1 == lines.size()) return static_cast<int>(i);
    }
    return 0;
  }
  // x of a character's left edge within its line.
  int XOf(int index) {
    const Line line = Lines()[static_cast<std::size_t>(LineOf(index))];
    if (index <= line.start) return 0;
    HDC dc = GetDC(hwnd_);
    const int saved = SaveDC(dc);
    const std::vector<int> ext = Extents(dc, line.start, index);
    RestoreDC(dc, saved);
    ReleaseDC(hwnd_, dc);
    return ext.empty() ? 0 : ext.back();
  }
  LRESULT OnPosFromChar(POINTL* out, int index) {
    if (!out || index < 0 || index > Length()) return -1;
    const RECT fr = FormatRect();
    const Line line = Lines()[static_cast<std::size_t>(LineOf(index))];
    out->x = fr.left + XOf(index);
    // Counted from the first visible line, so text scrolled off above gets a y less than fr.top.
    out->y = fr.top + line.y - Lines()[static_cast<std::size_t>(top_line_)].y;
    return 0;
  }
  int CharFromPoint(POINT p) {
    const auto lines = Lines();
    const RECT fr = FormatRect();
    // Converts to a position in the whole text. Points above the text end up on the first line and
    // points below it on the last.
    const int y = p.y - fr.top + lines[static_cast<std::size_t>(top_line_)].y;
    std::size_t li = 0;
    while (li + 1 < lines.size() && y >= lines[li].y + lines[li].height) ++li;
    const Line& line = lines[li];
    HDC dc = GetDC(hwnd_);
    const int saved = SaveDC(dc);
    const std::vector<int> ext = Extents(dc, line.start, line.start + line.Visible());
    RestoreDC(dc, saved);
    ReleaseDC(hwnd_, dc);
    const int x = p.x - fr.left;
    int left = 0;
    for (int k = 0; k < line.Visible(); ++k) {
      const int right = ext[static_cast<std::size_t>(k)];
      // The middle of a character decides: for one from 0 to 8, an x of 3 gives the position
      // before it and 5 the one after. Past the last middle the result is the end of the visible
      // text, ahead of the CR.
      if (x < (left + right) / 2) return line.start + k;
      left = right;
    }
    return line.start + line.Visible();
  }

  LRESULT OnGetLine(int line_index, char* buffer) {
    if (!buffer) return 0;
    const auto& lines = Lines();
    WORD size = 0;
    // The caller leaves the buffer's capacity in its first WORD, which must be read before the
    // text overwrites it.
    std::memcpy(&size, buffer, sizeof(size));
    if (line_index < 0 || line_index >= static_cast<int>(lines.size()) || size == 0) return 0;
    const Line& line = lines[static_cast<std::size_t>(line_index)];
    const int n = std::min<int>(line.Visible(), size);
    std::memcpy(buffer, text_.data() + line.start, static_cast<std::size_t>(n));
    // Terminated only if there is room: 10 characters in a buffer of 10 get no terminator, so
    // callers must go by the returned count.
    if (n < size) buffer[n] = '\0';
    return n;
  }

  LRESULT OnGetTextRange(TEXTRANGEA* range) {
    if (!range || !range->lpstrText) return 0;
    // Both ends are pulled into the text, and a negative cpMax means its end. to cannot fall below
    // from, so a reversed range gives an empty string.
    LONG from = std::clamp<LONG>(range->chrg.cpMin, 0, Length());
    LONG to =
        range->chrg.cpMax < 0 ? Length() : std::clamp<LONG>(range->chrg.cpMax, from, Length());
    const std::string part =
        text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return CopyText(part, range->lpstrText, static_cast<int>(part.size()) + 1);
  }

  LRESULT OnFindText(DWORD flags, const FINDTEXTA* find) {
    if (!find || !find->lpstrText || !*find->lpstrText) return -1;
    const std::string wanted = find->lpstrText;
    auto equal = [&](char a, char b) {
      return (flags & FR_MATCHCASE) ? a == b
                                    : std::tolower(static_cast<unsigned char>(a)) ==
                                          std::tolower(static_cast<unsigned char>(b));
    };
    const LONG from = std::clamp<LONG>(find->chrg.cpMin, 0, Length());
    const LONG to =
        find->chrg.cpMax < 0 ? Length() : std::clamp<LONG>(find->chrg.cpMax, 0, Length());
    auto at = [&](LONG i) {
      if (i < 0 || i + static_cast<LONG>(wanted.size()) > Length()) return false;
      for (std::size_t k = 0; k < wanted.size(); ++k)
        if (!equal(text_[static_cast<std::size_t>(i) + k], wanted[k])) return false;
      if (flags & FR_WHOLEWORD) {
        auto word = [&](LONG c) {
          return c >= 0 && c < Length() &&
                 std::isalnum(static_cast<unsigned char>(text_[static_cast<std::size_t>(c)]));
        };
        // The ends of the text count as word boundaries, because word() is false outside it.
        if (word(i - 1) || word(i + static_cast<LONG>(wanted.size()))) return false;
      }
      return true;
    };
    if (flags & FR_DOWN) {
      // A match has to end by to: looking for 2 characters up to 10, the last start tried is 8.
      for (LONG i = from; i + static_cast<LONG>(wanted.size()) <= to; ++i)
        if (at(i)) return i;
    } else {
      // Upwards from cpMin to cpMax (or the start).
      const LONG lowest = find->chrg.cpMax >= 0 && find->chrg.cpMax < from ? find->chrg.cpMax : 0;
      // The first candidate ends at cpMin: with cpMin 10 and 3 characters the scan starts at 7 and
      // goes down.
      for (LONG i = from - static_cast<LONG>(wanted.size()); i >= lowest; --i)
        if (at(i)) return i;
    }
    return -1;
  }

  LRESULT OnSetOptions(int operation, DWORD options) {
    constexpr DWORD kReadOnly = 0x0800;
    if (options & kReadOnly) {
      const bool on = operation != 4;  // ECOOP_AND is 3, ECOOP_XOR 4: both treated as set or clear
      SendMessageA(hwnd_, EM_SETREADONLY, on, 0);
    }
    return (Style() & ES_READONLY) ? kReadOnly : 0;
  }

  LRESULT OnSetTextMode(int mode) {
    // The mode may change only while the control is empty.
    if (Length() > 0) return static_cast<LRESULT>(E_UNEXPECTED);
    if (mode & TM_PLAINTEXT) text_mode_ = (text_mode_ & ~TM_RICHTEXT) | TM_PLAINTEXT;
    if (mode & TM_RICHTEXT) text_mode_ = (text_mode_ & ~TM_PLAINTEXT) | TM_RICHTEXT;
    if (mode & TM_SINGLELEVELUNDO) undo_limit_ = 1;
    if (mode & TM_MULTILEVELUNDO) undo_limit_ = 100;
    // Steps recorded under the old settings are dropped. If both undo flags were given, the limit
    // of 100 stands, as it is set last.
    undo_.clear();
    redo_.clear();
    return 0;
  }

  // ----- notifications -----

  void Changed(bool content) {
    // For changes that can move lines; a change of picture alone calls Repaint and keeps the
    // cached layout.
    layout_valid_ = false;
    Repaint(content);
  }
  // The text changed (content) or its picture only: repaint, tell the parent, and ask for the
  // size the text needs, unless redraw is off (then that waits until it is on again).
  void Repaint(bool content) {
    // The parent may destroy the window while handling EN_CHANGE. The local copy lets IsWindow run
    // afterwards without reading a member of an object that may be gone.
    HWND self = hwnd_;
    if (redraw_) InvalidateRect(hwnd_, nullptr, TRUE);
    if (content && (event_mask_ & ENM_CHANGE)) {
      NotifyCommand(self, EN_CHANGE);
      if (!IsWindow(self)) return;
    }
    if (redraw_)
      RequestResize(false);
    else
      resize_pending_ = true;
  }
  // WM_SETREDRAW: while off, edits only mark the layout stale; scrolling to the caret and the
  // resize request are done once when it is on again. Queries still lay out on demand.
  void OnSetRedraw(bool on) {
    // Calls do not nest: repeating the current state does nothing, and a single call with true
    // ends however many with false.
    if (on == redraw_) return;
    redraw_ = on;
    if (!on) return;
    // The flag is cleared as it is read, so a postponed scroll runs once however many selection
    // changes asked for it.
    if (std::exchange(scroll_pending_, false)) ScrollToCaret();
    InvalidateRect(hwnd_, nullptr, TRUE);
    if (std::exchange(resize_pending_, false)) RequestResize(false);
  }
  // EN_REQUESTRESIZE: the formatting rectangle with the height the whole text needs.
  void RequestResize(bool forced) {
    if (!(event_mask_ & ENM_REQUESTRESIZE)) return;
    Lines();
    if (!forced && content_height_ == last_resize_height_) return;
    // Stored before the notification: if the parent resizes the control in its handler, WM_SIZE
    // leads back here, finds the same height and stops. A height altered by new wrapping is
    // announced again.
    last_resize_height_ = content_height_;
    REQRESIZE note{};
    note.rc = FormatRect();
    note.rc.bottom = note.rc.top + content_height_;
    Notify(hwnd_, EN_REQUESTRESIZE, &note.nmhdr);
  }

  // ----- clipboard -----

  void Copy() {
    if (SelMin() == SelMax()) return;
    platform::shell::WriteClipboardText(
        hwnd_, Exported(text_.substr(static_cast<std::size_t>(SelMin()),
                                     static_cast<std::size_t>(SelMax() - SelMin()))));
  }
  void Cut() {
    if (ReadOnly() || SelMin() == SelMax()) return;
    // Must come first, while the selection still holds the text.
    Copy();
    Replace(SelMin(), SelMax() - SelMin(), "", true, UID_CUT);
  }
  void Paste() {
    if (ReadOnly()) return;
    auto text = platform::shell::ReadClipboardText(hwnd_);
    if (!text) return;
    Replace(SelMin(), SelMax() - SelMin(), Normalise(*text), true, UID_PASTE);
  }
  LRESULT CanPaste(UINT format) const {
    if (ReadOnly()) return FALSE;
    // Format 0 asks whether there is something to paste at all, which here means text.
    if (format == 0) return IsClipboardFormatAvailable(CF_TEXT);
    return format == CF_TEXT && IsClipboardFormatAvailable(CF_TEXT);
  }

  // ----- input -----

  LRESULT OnChar(char c) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    // Ctrl with a letter arrives as the letter's place in the alphabet: 22 is V, 24 X, 25 Y and 26
    // Z. These cases precede the read-only test so that selecting and copying work in a read-only
    // control; Cut and Paste test it themselves.
    switch (c) {
      case 1:  // Ctrl+A
        SetSelection(0, Length());
        return 0;
      case 3:
        Copy();
        return 0;
      case 22:
        Paste();
        return 0;
      case 24:
        Cut();
        return 0;
      case 26:
        Undo();
        return 0;
      case 25:
        Redo();
        return 0;
      case '\b':
        if (ReadOnly()) return 0;
        // A line break is one CR in text_, so a single backspace removes it whole.
        if (SelMin() != SelMax())
          Replace(SelMin(), SelMax() - SelMin(), "", true, UID_DELETE);
        else if (caret_ > 0)
          Replace(caret_ - 1, 1, "", true, UID_DELETE);
        return 0;
    }
    if (ReadOnly() || control) return 0;
    if (c == '\r' || c == '\n') {
      if (!Multiline()) return 0;
      c = '\r';
    } else if (static_cast<unsigned char>(c) < ' ' && c != '\t') {
      // The unsigned cast keeps characters above 0x7F, which can be negative as char, from being
      // dropped as control codes.
      return 0;
    }
    Replace(SelMin(), SelMax() - SelMin(), std::string(1, c), true, UID_TYPING, nullptr, true);
    return 0;
  }

  LRESULT OnKeyDown(int vk) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
    LONG to = caret_;
    switch (vk) {
      case VK_LEFT:
        // Without Shift a selection collapses to its left edge and the caret goes no further;
        // VK_RIGHT mirrors this.
        if (!shift && SelMin() != SelMax()) return SetSelection(SelMin(), SelMin()), 0;
        to = std::max<LONG>(0, caret_ - 1);
        break;
      case VK_RIGHT:
        if (!shift && SelMin() != SelMax()) return SetSelection(SelMax(), SelMax()), 0;
        to = std::min<LONG>(Length(), caret_ + 1);
        break;
      case VK_UP:
      case VK_DOWN: {
        const int line = LineOf(caret_) + (vk == VK_UP ? -1 : 1);
        if (line < 0 || line >= static_cast<int>(Lines().size())) return 0;
        const RECT fr = FormatRect();
        const Line target = Lines()[static_cast<std::size_t>(line)];
        // Looks up the character at the caret's x on the target line, using a point one pixel
        // below that line's top.
        to = CharFromPoint(
            POINT{fr.left + XOf(caret_),
                  fr.top + target.y - Lines()[static_cast<std::size_t>(top_line_)].y + 1});
        break;
      }
      case VK_HOME:
        to = control ? 0 : Lines()[static_cast<std::size_t>(LineOf(caret_))].start;
        break;
      case VK_END: {
        const Line line = Lines()[static_cast<std::size_t>(LineOf(caret_))];
        to = control ? Length() : line.start + line.Visible();
        break;
      }
      case VK_DELETE:
        if (shift) {
          Cut();
        } else if (!ReadOnly()) {
          if (SelMin() != SelMax())
            Replace(SelMin(), SelMax() - SelMin(), "", true, UID_DELETE);
          else if (caret_ < Length())
            Replace(caret_, 1, "", true, UID_DELETE);
        }
        // Replace has already placed the caret, so the SetSelection at the end is bypassed.
        return 0;
      case VK_INSERT:
        if (control) Copy();
        if (shift) Paste();
        return 0;
      default:
        return 0;
    }
    // With Shift the anchor stays and the selection grows or shrinks; otherwise both ends move
    // together.
    SetSelection(shift ? anchor_ : to, to);
    return 0;
  }

  LRESULT OnButtonDown(POINT p, UINT keys) {
    HWND self = hwnd_;
    if (GetFocus() != hwnd_) SetFocus(hwnd_);
    // SetFocus runs other handlers, which may destroy the window, so no member is read before this
    // test.
    if (!IsWindow(self)) return 0;
    const int at = CharFromPoint(p);
    if ((event_mask_ & ENM_LINK) && at < Length() &&
        (formats_[static_cast<std::size_t>(at)].effects & CFE_LINK)) {
      // Widens the hit to the whole run of CFE_LINK characters: a click on 6 in a link covering 4
      // to 8 reports 4 and 9. Two links with no gap between them are reported as one.
      int a = at, b = at;
      while (a > 0 && (formats_[static_cast<std::size_t>(a - 1)].effects & CFE_LINK)) --a;
      while (b < Length() && (formats_[static_cast<std::size_t>(b)].effects & CFE_LINK)) ++b;
      ENLINK note{};
      note.msg = WM_LBUTTONDOWN;
      note.wParam = keys;
      note.lParam = MAKELPARAM(p.x, p.y);
      note.chrg = CHARRANGE{a, b};
      bool alive = true;
      // A nonzero answer means the parent dealt with the click, so neither the selection nor the
      // capture changes.
      if (Notify(self, EN_LINK, &note.nmhdr, &alive) || !alive) return 0;
    }
    SetSelection((keys & MK_SHIFT) ? anchor_ : at, at);
    SetCapture(hwnd_);
    return 0;
  }
  LRESULT OnDoubleClick(POINT p) {
    auto [a, b] = WordAt(CharFromPoint(p));
    SetSelection(a, b);
    return 0;
  }

  void ScrollToCaret() {
    if (!Multiline()) return;
    const auto& lines = Lines();
    const int line = LineOf(caret_);
    const RECT fr = FormatRect();
    const int view = fr.bottom - fr.top;
    if (line < top_line_) top_line_ = line;
    while (top_line_ < line && lines[static_cast<std::size_t>(line)].y +
                                       lines[static_cast<std::size_t>(line)].height -
                                       lines[static_cast<std::size_t>(top_line_)].y >
                                   view)
      ++top_line_;
  }
  LRESULT OnVScroll(WORD code) {
    const int count = static_cast<int>(Lines().size());
    if (code == kLineUp) --top_line_;
    if (code == kLineDown) ++top_line_;
    top_line_ = std::clamp(top_line_, 0, std::max(0, count - 1));
    InvalidateRect(hwnd_, nullptr, TRUE);
    return 0;
  }
  static constexpr WORD kLineUp = 0;  // scroll codes of WM_VSCROLL
  static constexpr WORD kLineDown = 1;

  // ----- painting -----

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }

  void Paint(HDC dc) {
    const int saved = SaveDC(dc);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    const COLORREF back = !enabled                     ? GetSysColor(COLOR_BTNFACE)
                          : background_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW)
                                                       : background_;
    FillSolid(dc, client, back);
    if (Bordered()) {
      RECT edge = client;
      DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    }
    const auto lines = Lines();
    const RECT fr = FormatRect();
    // Cuts partly visible lines at the formatting rectangle; RestoreDC lifts the clip again.
    IntersectClipRect(dc, fr.left, fr.top, fr.right, fr.bottom);
    SetBkMode(dc, TRANSPARENT);
    const bool focused = GetFocus() == hwnd_;
    // Without the focus a selection shows only under ES_NOHIDESEL, and EM_HIDESELECTION hides it
    // in both cases.
    const bool show_selection = !hide_selection_ && (focused || (Style() & ES_NOHIDESEL));
    const int top_y = lines[static_cast<std::size_t>(top_line_)].y;
    for (std::size_t li = static_cast<std::size_t>(top_line_); li < lines.size(); ++li) {
      const Line& line = lines[li];
      const int y = fr.top + line.y - top_y;
      if (y >= fr.bottom) break;
      const std::vector<int> ext = Extents(dc, line.start, line.start + line.Visible());
      int i = 0;
      while (i < line.Visible()) {
        const int at = line.start + i;
        const bool selected = show_selection && at >= SelMin() && at < SelMax();
        // A run ends where the format or the selected state changes, so a selection starting
        // inside a word splits it into separately coloured pieces.
        int j = i + 1;
        while (j < line.Visible() &&
               formats_[static_cast<std::size_t>(line.start + j)] ==
                   formats_[static_cast<std::size_t>(at)] &&
               (show_selection && line.start + j >= SelMin() && line.start + j < SelMax()) ==
                   selected)
          ++j;
        const Format& f = formats_[static_cast<std::size_t>(at)];
        const int x0 = fr.left + (i ? ext[static_cast<std::size_t>(i - 1)] : 0);
        const int x1 = fr.left + ext[static_cast<std::size_t>(j - 1)];
        // Extents leaves the font of its last piece selected, so this run's own font has to be
        // chosen again.
        SelectObject(dc, FontFor(f));
        const int h = FontHeight(dc);
        // Smaller text sits at the bottom of the line: a 14-pixel font on a line of 20 starts 6
        // pixels down.
        const int baseline_y = y + line.height - h;
        if (selected) FillSys(dc, RECT{x0, y, x1, y + line.height}, COLOR_HIGHLIGHT);
        COLORREF colour = (f.effects & CFE_AUTOCOLOR) ? GetSysColor(COLOR_WINDOWTEXT) : f.color;
        // Later tests win: highlight text over grey, and grey over the character's own colour.
        if (!enabled) colour = GetSysColor(COLOR_GRAYTEXT);
        if (selected) colour = GetSysColor(COLOR_HIGHLIGHTTEXT);
        SetTextColor(dc, colour);
        std::string run =
            text_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(j - i));
        for (char& c : run)
          if (c == '\t') c = ' ';
        TextOutA(dc, x0, baseline_y, run.c_str(), static_cast<int>(run.size()));
        i = j;
      }
      // The caret is painted as part of the picture, one pixel wide, so moving it takes a repaint,
      // which SelectionChanged requests.
      if (focused && SelMin() == SelMax() && LineOf(caret_) == static_cast<int>(li)) {
        const int x =
            fr.left +
            (caret_ > line.start ? ext[static_cast<std::size_t>(caret_ - line.start - 1)] : 0);
        FillSolid(dc, RECT{x, y, x + 1, y + line.height}, GetSysColor(COLOR_WINDOWTEXT));
      }
    }
    RestoreDC(dc, saved);
  }

  HWND hwnd_;
  HFONT font_ = nullptr;
  std::string text_;
  // Parallel to text_: entry i is the format of character i.
  std::vector<Format> formats_;
  Format base_format_;
  Format typing_format_;
  bool typing_format_set_ = false;
  LONG typing_format_pos_ = 0;
  LONG anchor_ = 0, caret_ = 0;
  std::vector<Edit> undo_, redo_;
  int undo_limit_ = 100;
  bool group_typing_ = false;
  bool modified_ = false;
  int limit_ = kDefaultLimit;
  DWORD event_mask_ = 0;
  int text_mode_ = TM_RICHTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE;
  bool custom_rect_ = false;
  RECT rect_{};
  bool hide_selection_ = false;
  bool wrap_ = true;
  COLORREF background_ = CLR_DEFAULT;
  // An index into the laid-out lines, not a pixel offset, so scrolling goes by whole lines.
  int top_line_ = 0;
  std::vector<Line> lines_;
  bool layout_valid_ = false;
  bool redraw_ = true;
  bool scroll_pending_ = false;
  bool resize_pending_ = false;
  int content_height_ = 0;
  // -1 matches no real height, so the first request gets through.
  int last_resize_height_ = -1;
  std::map<std::tuple<DWORD, LONG, std::string>, HFONT> fonts_;
};

}  // namespace

bool RegisterRichEditClass() {
  // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive, which selects a word.
  return RegisterControlClass(RICHEDIT_CLASSA, &ControlWindowProc<RichEdit>, CS_DBLCLKS);
}

}  // namespace platform::controls
