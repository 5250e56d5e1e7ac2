/*
 * Keeps the texts, widths, flags and icons of a status bar's parts and paints them along an edge
 * of the parent. ControlWindowProc feeds messages to StatusBar::Dispatch; the setters of texts,
 * parts and colours change the stored state and invalidate the window, and drawing follows on
 * WM_PAINT. PartRect turns the stored right edges into rectangles for both painting and
 * SB_GETRECT, so the two agree. OnSize places the window at creation and on WM_SIZE, which is also
 * when a new font or minimum height reaches its size.
 */
#include "platform/controls/status_bar.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"

namespace platform::controls {
namespace {

constexpr int kMaxParts = 256;
constexpr int kGripSize = 14;

class StatusBar {
 public:
  StatusBar(HWND hwnd, const CREATESTRUCTA& cs) : hwnd_(hwnd) {
    // One part exists from the start and OnSetParts refuses a count below one, so parts_ is never
    // empty. WM_GETTEXTLENGTH relies on this when it reads parts_[0] without a check.
    parts_.emplace_back();
    if (cs.lpszName) parts_[0].text = cs.lpszName;
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case SB_SETTEXTA:
      case WM_SETTEXT:
        return OnSetText(msg == WM_SETTEXT ? 0 : static_cast<int>(w),
                         reinterpret_cast<const char*>(l));
      case SB_GETTEXTA:
        return OnGetText(static_cast<int>(w), reinterpret_cast<char*>(l), -1);
      case SB_GETTEXTLENGTHA:
        return OnGetText(static_cast<int>(w), nullptr, 0);
      case WM_GETTEXT:
        return Valid(0) ? CopyText(parts_[0].text, reinterpret_cast<char*>(l), static_cast<int>(w))
                        : 0;
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(parts_[0].text.size());
      case SB_SETPARTS:
        return OnSetParts(static_cast<int>(w), reinterpret_cast<const int*>(l));
      case SB_GETPARTS:
        return OnGetParts(static_cast<int>(w), reinterpret_cast<int*>(l));
      case SB_GETBORDERS: {
        if (!l) return FALSE;
        auto* borders = reinterpret_cast<int*>(l);
        // These numbers describe what PartRect lays out: no margin at the left, 2 pixels above the
        // parts and 2 between neighbours. Change both together.
        borders[0] = 0;
        borders[1] = 2;
        borders[2] = 2;
        return TRUE;
      }
      case SB_SETMINHEIGHT:
        min_height_ = static_cast<int>(w);
        return 0;
      case SB_SIMPLE:
        simple_ = w != 0;
        Invalidate();
        return 0;
      case SB_ISSIMPLE:
        return simple_;
      case SB_GETRECT:
        return OnGetRect(static_cast<int>(w), reinterpret_cast<RECT*>(l));
      case SB_SETICON: {
        const int i = static_cast<int>(w);
        if (!Valid(i)) return FALSE;
        // Just the handle is kept, and nothing in the class destroys it, so the icon must outlive
        // its use here.
        parts_[static_cast<std::size_t>(i)].icon = reinterpret_cast<HICON>(l);
        Invalidate();
        return TRUE;
      }
      case SB_GETICON:
        return Valid(static_cast<int>(w)) ? reinterpret_cast<LRESULT>(parts_[w].icon) : 0;
      case SB_SETBKCOLOR: {
        const COLORREF old = background_;
        background_ = static_cast<COLORREF>(l);
        Invalidate();
        return old;
      }
      case WM_CREATE:
      case WM_SIZE:
        return OnSize();
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        Invalidate();
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  struct Part {
    int right = -1;
    std::string text;
    UINT flags = 0;
    HICON icon = nullptr;
  };

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(parts_.size()); }
  void Invalidate() { InvalidateRect(hwnd_, nullptr, TRUE); }

  LRESULT OnSetText(WPARAM w, const char* text) {
    // The low byte of w is the part and the next byte its drawing flags: 1 | SBT_POPOUT, or 0x201,
    // gives part 1 with flag 0x200. WM_SETTEXT passes 0, so it also clears the flags of part 0.
    const int index = static_cast<int>(w & 0xFF);
    const UINT flags = static_cast<UINT>(w & 0xFF00);
    Part* part = index == SB_SIMPLEID
                     ? &simple_part_
                     : (Valid(index) ? &parts_[static_cast<std::size_t>(index)] : nullptr);
    if (!part) return FALSE;
    // With SBT_OWNERDRAW the parameter is a value of the application and need not be a pointer, so
    // it must not be read as a string.
    part->text = (flags & SBT_OWNERDRAW) ? std::string() : TextOrEmpty(text);
    part->flags = flags;
    Invalidate();
    return TRUE;
  }
  // Answers MAKELONG(length, flags); copies the text when `out` is given (`size` -1: the whole
  // text, as the message has no size).
  LRESULT OnGetText(int index, char* out, int size) {
    const Part* part = index == SB_SIMPLEID
                           ? &simple_part_
                           : (Valid(index) ? &parts_[static_cast<std::size_t>(index)] : nullptr);
    if (!part) return 0;
    if (out) CopyText(part->text, out, size < 0 ? static_cast<int>(part->text.size()) + 1 : size);
    return MAKELONG(static_cast<WORD>(part->text.size()), static_cast<WORD>(part->flags));
  }
  LRESULT OnSetParts(int count, const int* rights) {
    if (count <= 0 || count > kMaxParts || !rights) return FALSE;
    // The parts that remain keep their texts, flags and icons; those beyond count are dropped, and
    // new ones start empty.
    parts_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) parts_[static_cast<std::size_t>(i)].right = rights[i];
    Invalidate();
    return TRUE;
  }
  LRESULT OnGetParts(int count, int* rights) {
    if (rights)
      for (int i = 0; i < count && i < static_cast<int>(parts_.size()); ++i)
        rights[i] = parts_[static_cast<std::size_t>(i)].right;
    return static_cast<LRESULT>(parts_.size());
  }
  // Each part starts 2 pixels after the right edge of the one before. With edges 120, 250 and -1
  // in a client area 400 wide, part 1 spans 122 to 250 and part 2 runs from 252 to 400, or to 386
  // when the size grip takes its 14 pixels. A part that follows a -1 edge comes out empty, and max
  // keeps the width from going negative. The index must be valid.
  RECT PartRect(int i) const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    int left = i == 0 ? 0 : parts_[static_cast<std::size_t>(i) - 1].right + 2;
    int right = parts_[static_cast<std::size_t>(i)].right;
    if (right < 0 || right > client.right) right = client.right;
    if (i > 0 && parts_[static_cast<std::size_t>(i) - 1].right < 0) left = client.right;
    if ((Style() & SBARS_SIZEGRIP) && i == static_cast<int>(parts_.size()) - 1)
      right = std::min<int>(right, client.right - kGripSize);
    return RECT{left, 2, std::max(left, right), client.bottom};
  }
  LRESULT OnGetRect(int i, RECT* out) {
    if (!Valid(i) || !out) return FALSE;
    *out = PartRect(i);
    return TRUE;
  }

  int Height() {
    const int h = MeasureFontHeight(hwnd_, font_) + 8;
    return std::max(h, min_height_ + 4);
  }

  // Moves to the bottom of the parent at its width.
  LRESULT OnSize() {
    const DWORD style = Style();
    HWND parent = GetParent(hwnd_);
    if (!parent || (style & (CCS_NOPARENTALIGN | CCS_NORESIZE))) {
      Invalidate();
      return 0;
    }
    RECT client{};
    GetClientRect(parent, &client);
    const int h = Height();
    // CCS_BOTTOM covers both low bits and CCS_TOP one of them, so the masked value must equal
    // CCS_TOP; testing that bit alone would also match a bottom-aligned bar.
    const bool top = (style & CCS_BOTTOM) == CCS_TOP;
    SetWindowPos(hwnd_, nullptr, 0, top ? 0 : client.bottom - h, client.right, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
    return 0;
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }

  void PaintText(HDC dc, RECT r, const Part& part) {
    RECT inner{r.left + 3, r.top + 1, r.right - 3, r.bottom - 1};
    if (part.icon) {
      DrawIconEx(dc, inner.left, (inner.top + inner.bottom - 16) / 2, part.icon, 16, 16, 0, nullptr,
                 DI_NORMAL);
      inner.left += 19;
    }
    // Tabs split the text: left, centred, right.
    std::vector<std::string> pieces{""};
    for (char c : part.text) {
      // The limit of three pieces matches the three entries of aligns. Of four texts split by
      // tabs, the third piece keeps the last two with the tab between them. The pieces share one
      // rectangle, so long ones can overlap.
      if (c == '\t' && !(part.flags & SBT_NOTABPARSING) && pieces.size() < 3)
        pieces.emplace_back();
      else
        pieces.back() += c;
    }
    const UINT aligns[] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (!pieces[k].empty())
        DrawBoxText(dc, inner, pieces[k], GetSysColor(COLOR_BTNTEXT),
                    aligns[k] | DT_VCENTER | DT_END_ELLIPSIS);
  }

  void Paint(HDC dc) {
    DcScope scope(dc, font_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    if (background_ == CLR_DEFAULT)
      FillSys(dc, client, COLOR_BTNFACE);
    else
      FillSolid(dc, client, background_);
    if (simple_) {
      RECT r{0, 2, client.right, client.bottom};
      if (!(simple_part_.flags & SBT_NOBORDERS))
        DrawEdge(dc, &r, (simple_part_.flags & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER,
                 BF_RECT);
      PaintText(dc, r, simple_part_);
    } else {
      for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
        RECT r = PartRect(i);
        // Parts squeezed out by a narrow window have no width; drawing them would leave a stray
        // edge.
        if (r.right <= r.left) continue;
        const Part& part = parts_[static_cast<std::size_t>(i)];
        if (!(part.flags & SBT_NOBORDERS))
          DrawEdge(dc, &r, (part.flags & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
        PaintText(dc, r, part);
      }
    }
    if (Style() & SBARS_SIZEGRIP) {
      HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
      HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
      // Each stroke joins the bottom row to the right side, o pixels from the corner: 3, 7 and 11,
      // which fits in kGripSize. The light line runs beside the dark one, a pixel further out.
      for (int k = 0; k < 3; ++k) {
        const int o = 3 + k * 4;
        SelectObject(dc, dark);
        MoveToEx(dc, client.right - o, client.bottom - 1, nullptr);
        LineTo(dc, client.right, client.bottom - 1 - o);
        SelectObject(dc, light);
        MoveToEx(dc, client.right - o - 1, client.bottom - 1, nullptr);
        LineTo(dc, client.right, client.bottom - 2 - o);
      }
      // A pen cannot be deleted while it is selected into a DC, so a stock pen takes its place
      // first.
      SelectObject(dc, GetStockObject(BLACK_PEN));
      DeleteObject(light);
      DeleteObject(dark);
    }
  }

  HWND hwnd_;
  HFONT font_ = nullptr;
  std::vector<Part> parts_;
  Part simple_part_;
  bool simple_ = false;
  int min_height_ = 0;
  COLORREF background_ = CLR_DEFAULT;
};

}  // namespace

bool RegisterStatusBarClass() {
  return RegisterControlClass(STATUSCLASSNAMEA, &ControlWindowProc<StatusBar>);
}

}  // namespace platform::controls
