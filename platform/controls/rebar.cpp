/*
 * Keeps a list of bands and arranges them, with their child windows, in rows. Messages that change
 * a band go through Dispatch to a handler that edits the list and then calls Layout, which
 * rebuilds the rows, stores each band's rectangle, moves the children and may resize the rebar
 * itself. Painting and the rectangle and row queries use the results of the last Layout, so a
 * change to anything that affects sizes must be followed by one. Child windows are placed, shown
 * or hidden here but not destroyed.
 */
#include "platform/controls/rebar.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/tool_tip.h"

namespace platform::controls {
namespace {

// Horizontal space for the gripper. HeaderWidth and Paint both use it and must agree, or the text
// would run under the child.
constexpr int kGripper = 8;
constexpr int kBandGap = 2;  // between bands of a row and between rows with band borders

class Rebar {
 public:
  Rebar(HWND hwnd, const CREATESTRUCTA& cs) : hwnd_(hwnd) {
    if (cs.style & RBS_TOOLTIPS)
      tips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0,
                              0, 0, 0, hwnd, nullptr, nullptr, nullptr);
  }
  ~Rebar() {
    // The tool tip is owned by the rebar window, so the system may already have destroyed it.
    // tips_ may also hold a window given by RB_SETTOOLTIPS, which is then destroyed here too.
    if (tips_ && IsWindow(tips_)) DestroyWindow(tips_);
  }

  LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case RB_INSERTBANDA:
        return OnInsert(static_cast<int>(w), reinterpret_cast<const REBARBANDINFOA*>(l));
      case RB_DELETEBAND:
        return OnDelete(static_cast<int>(w));
      case RB_SETBANDINFOA:
        return OnSetBand(static_cast<int>(w), reinterpret_cast<const REBARBANDINFOA*>(l));
      case RB_GETBANDINFOA:
        return OnGetBand(static_cast<int>(w), reinterpret_cast<REBARBANDINFOA*>(l));
      case RB_GETBARINFO:
      case RB_SETBARINFO: {
        auto* info = reinterpret_cast<REBARINFO*>(l);
        // A structure of another size is refused before any other field of it is touched.
        if (!info || info->cbSize != sizeof(REBARINFO)) return FALSE;
        if (msg == RB_SETBARINFO)
          images_ = info->himl;
        else
          info->himl = images_;
        return TRUE;
      }
      case RB_GETBANDCOUNT:
        return static_cast<LRESULT>(bands_.size());
      case RB_GETROWCOUNT:
        return static_cast<LRESULT>(rows_.size());
      case RB_GETROWHEIGHT:
        return OnGetRowHeight(static_cast<int>(w));
      case RB_GETBARHEIGHT:
        return height_;
      case RB_GETRECT:
        return OnGetRect(static_cast<int>(w), reinterpret_cast<RECT*>(l));
      case RB_IDTOINDEX:
        // Ids are not checked for duplicates; the first band with the id wins, hidden bands
        // included.
        for (std::size_t i = 0; i < bands_.size(); ++i)
          if (bands_[i].id == static_cast<UINT>(w)) return static_cast<LRESULT>(i);
        return -1;
      case RB_SHOWBAND:
        return OnShow(static_cast<int>(w), l != 0);
      case RB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(tips_);
      case RB_SETTOOLTIPS:
        tips_ = reinterpret_cast<HWND>(w);
        return 0;
      case RB_SETBKCOLOR: {
        const COLORREF old = background_;
        background_ = static_cast<COLORREF>(l);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return old;
      }
      case RB_GETBKCOLOR:
        return background_;
      // Only redirects the forwarded WM_NOTIFY and WM_COMMAND messages; the window keeps its real
      // parent, and null brings forwarding back to that one.
      case RB_SETPARENT: {
        HWND old = notify_;
        notify_ = reinterpret_cast<HWND>(w);
        return reinterpret_cast<LRESULT>(old);
      }
      case WM_SIZE:
        // Must not resize the rebar: the SetWindowPos in Layout(true) leads back here, and
        // resizing again would recurse.
        Layout(false);
        return 0;
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(w);
        // Header widths and the least row height are measured with the font, so the bands have to
        // be placed again.
        Layout(true);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      case WM_NOTIFY:
      case WM_COMMAND: {
        // What the bands' children say goes on to the rebar's parent.
        HWND parent = notify_ ? notify_ : GetParent(hwnd_);
        return parent ? SendMessageA(parent, msg, w, l) : 0;
      }
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        return OnPaint();
    }
    return DefWindowProcA(hwnd_, msg, w, l);
  }

 private:
  struct Band {
    UINT style = 0;
    std::string text;
    HWND child = nullptr;
    // cx is the width asked for, while the width the band really got is in rect. A cy_min of 0
    // lets the child fill the row's height less 4 pixels.
    UINT cx_min = 0, cy_min = 0, cx = 0, cy_child = 0, cy_max = 0, cx_ideal = 0;
    UINT id = 0;
    LPARAM lparam = 0;
    COLORREF fore = CLR_DEFAULT, back = CLR_DEFAULT;
    int image = -1;
    RECT rect{};  // the band's area in the rebar
  };

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)); }
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(bands_.size()); }
  static bool Checked(const REBARBANDINFOA* info) {
    return info && info->cbSize == sizeof(REBARBANDINFOA);
  }

  // Takes over only the fields named in fMask, so a caller can change one property and keep the
  // rest. It does not place anything; the callers run Layout afterwards.
  void Apply(Band& b, const REBARBANDINFOA& in) {
    if (in.fMask & RBBIM_STYLE) b.style = in.fStyle;
    if (in.fMask & RBBIM_TEXT) b.text = TextOrEmpty(in.lpText);
    if (in.fMask & RBBIM_CHILD) {
      // The replaced child is hidden, not destroyed, and stays a child window of the rebar.
      // Setting the same child again skips this, so it does not flicker.
      if (b.child && b.child != in.hwndChild && IsWindow(b.child)) ShowWindow(b.child, SW_HIDE);
      b.child = in.hwndChild;
      // The child has to be inside the rebar before Layout, which positions it in the rebar's
      // client coordinates and shows it.
      if (b.child) SetParent(b.child, hwnd_);
    }
    if (in.fMask & RBBIM_CHILDSIZE) {
      b.cx_min = in.cxMinChild;
      b.cy_min = in.cyMinChild;
      b.cy_child = in.cyChild;
      b.cy_max = in.cyMaxChild;
    }
    if (in.fMask & RBBIM_SIZE) b.cx = in.cx;
    if (in.fMask & RBBIM_ID) b.id = in.wID;
    if (in.fMask & RBBIM_LPARAM) b.lparam = in.lParam;
    if (in.fMask & RBBIM_IDEALSIZE) b.cx_ideal = in.cxIdeal;
    if (in.fMask & RBBIM_IMAGE) b.image = in.iImage;
    if (in.fMask & RBBIM_COLORS) {
      b.fore = in.clrFore;
      b.back = in.clrBack;
    }
  }

  LRESULT OnInsert(int at, const REBARBANDINFOA* info) {
    if (!Checked(info)) return FALSE;
    // A negative index or one past the end appends, so -1 is a plain way to add a band last.
    if (at < 0 || at > static_cast<int>(bands_.size())) at = static_cast<int>(bands_.size());
    Band b;
    Apply(b, *info);
    bands_.insert(bands_.begin() + at, b);
    Layout(true);
    return TRUE;
  }
  LRESULT OnDelete(int i) {
    if (!Valid(i)) return FALSE;
    // The band goes but its child window lives on; hiding it keeps it from staying on screen where
    // the band was.
    if (bands_[static_cast<std::size_t>(i)].child &&
        IsWindow(bands_[static_cast<std::size_t>(i)].child))
      ShowWindow(bands_[static_cast<std::size_t>(i)].child, SW_HIDE);
    bands_.erase(bands_.begin() + i);
    Layout(true);
    return TRUE;
  }
  LRESULT OnSetBand(int i, const REBARBANDINFOA* info) {
    if (!Valid(i) || !Checked(info)) return FALSE;
    Apply(bands_[static_cast<std::size_t>(i)], *info);
    Layout(true);
    return TRUE;
  }
  LRESULT OnGetBand(int i, REBARBANDINFOA* out) {
    if (!Valid(i) || !Checked(out)) return FALSE;
    const Band& b = bands_[static_cast<std::size_t>(i)];
    if (out->fMask & RBBIM_STYLE) out->fStyle = b.style;
    if (out->fMask & RBBIM_TEXT) CopyText(b.text, out->lpText, static_cast<int>(out->cch));
    if (out->fMask & RBBIM_CHILD) out->hwndChild = b.child;
    if (out->fMask & RBBIM_CHILDSIZE) {
      out->cxMinChild = b.cx_min;
      out->cyMinChild = b.cy_min;
      out->cyChild = b.cy_child;
      out->cyMaxChild = b.cy_max;
    }
    // Gives the width from the last Layout, not the cx that was set: a last band set to 100 that
    // was stretched to 248 reports 248, and a hidden band reports 0.
    if (out->fMask & RBBIM_SIZE) out->cx = static_cast<UINT>(b.rect.right - b.rect.left);
    if (out->fMask & RBBIM_ID) out->wID = b.id;
    if (out->fMask & RBBIM_LPARAM) out->lParam = b.lparam;
    if (out->fMask & RBBIM_IDEALSIZE) out->cxIdeal = b.cx_ideal;
    if (out->fMask & RBBIM_IMAGE) out->iImage = b.image;
    // Measured now from the current font, text and style, as no header width is stored.
    if (out->fMask & RBBIM_HEADERSIZE) out->cxHeader = static_cast<UINT>(HeaderWidth(b));
    if (out->fMask & RBBIM_COLORS) {
      out->clrFore = b.fore;
      out->clrBack = b.back;
    }
    return TRUE;
  }
  LRESULT OnShow(int i, bool show) {
    if (!Valid(i)) return FALSE;
    Band& b = bands_[static_cast<std::size_t>(i)];
    // Only this flag changes; the width and row break stay in the band, so showing it again
    // restores its place in the order.
    b.style = show ? (b.style & ~RBBS_HIDDEN) : (b.style | RBBS_HIDDEN);
    Layout(true);
    return TRUE;
  }
  // The index is that of a band, not of a row. A hidden band between two visible ones of a row
  // gets that row's height, while one before the first or after the last gets 0.
  LRESULT OnGetRowHeight(int i) {
    if (!Valid(i)) return 0;
    for (auto& row : rows_)
      if (i >= row.first && i <= row.last) return row.height;
    return 0;
  }
  LRESULT OnGetRect(int i, RECT* out) {
    if (!Valid(i) || !out) return FALSE;
    *out = bands_[static_cast<std::size_t>(i)].rect;
    return TRUE;
  }

  int TextWidthOf(const std::string& text) { return MeasureTextWidth(hwnd_, font_, text); }
  int TextHeight() { return MeasureFontHeight(hwnd_, font_); }
  // RBBS_NOGRIPPER wins over everything; otherwise a fixed-size band has a gripper only with
  // RBBS_GRIPPERALWAYS.
  bool Gripper(const Band& b) const {
    return !(b.style & RBBS_NOGRIPPER) &&
           ((b.style & RBBS_GRIPPERALWAYS) || !(b.style & RBBS_FIXEDSIZE));
  }
  // Space left of the child. With a gripper and a 40 pixel text it is 8 + 2 + 40 + 6 = 56; with
  // neither it is 2. Paint starts the text at the matching offset.
  int HeaderWidth(const Band& b) {
    int w = Gripper(b) ? kGripper + 2 : 2;
    if (!b.text.empty() && !(b.style & RBBS_HIDETITLE)) w += TextWidthOf(b.text) + 6;
    return w;
  }

  // Band indices, both inclusive; hidden bands may lie between them.
  struct Row {
    int first, last, height;
  };

  // Places the bands (and their children) in rows; tells the parent when the height changes.
  void Layout(bool resize_self) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    int width = client.right;
    HWND parent = GetParent(hwnd_);
    // When the rebar sizes itself it takes the parent's client width; with either style set, or on
    // WM_SIZE, it works with the width it already has.
    if (resize_self && parent && !(Style() & (CCS_NORESIZE | CCS_NOPARENTALIGN))) {
      RECT pc{};
      GetClientRect(parent, &pc);
      width = pc.right;
    }
    const bool borders = (Style() & RBS_BANDBORDERS) != 0;
    rows_.clear();
    int y = 0;
    std::size_t i = 0;
    while (i < bands_.size()) {
      // A row: visible bands up to the next break.
      std::vector<std::size_t> row;
      for (; i < bands_.size(); ++i) {
        const Band& b = bands_[i];
        if (b.style & RBBS_HIDDEN) {
          // An empty rectangle keeps a hidden band from reporting its former place. Its RBBS_BREAK
          // has no effect while it is hidden.
          bands_[i].rect = RECT{};
          continue;
        }
        // A break on the first visible band of a row is ignored, otherwise the outer loop would
        // find an empty row and stop. Rows do not wrap for lack of space: bands that are too wide
        // run past the right edge.
        if (!row.empty() && (b.style & RBBS_BREAK)) break;
        row.push_back(i);
      }
      // Reached when only hidden bands are left.
      if (row.empty()) break;
      int height = TextHeight() + 4;
      // The tallest child decides the row, with 2 pixels above and below it: cy_min 22 gives 26,
      // if the text needs no more.
      for (std::size_t k : row) height = std::max(height, static_cast<int>(bands_[k].cy_min) + 4);
      if (!rows_.empty() && borders) y += kBandGap;
      int x = 0;
      for (std::size_t n = 0; n < row.size(); ++n) {
        Band& b = bands_[row[n]];
        const int header = HeaderWidth(b);
        int w = std::max<int>(header + static_cast<int>(b.cx_min), static_cast<int>(b.cx));
        // The last band takes what is left. In a 400 pixel rebar with borders, a first band of 150
        // is followed by the gap of 2, so the second starts at 152 and grows to 248.
        if (n + 1 == row.size()) w = std::max(w, width - x);
        b.rect = RECT{x, y, x + w, y + height};
        if (b.child && IsWindow(b.child)) {
          const int ch = b.cy_min ? static_cast<int>(b.cy_min) : height - 4;
          // Centred in the row and placed after the header, with 2 pixels free at the right. The
          // width is held at 0 or more for bands narrower than that.
          SetWindowPos(b.child, nullptr, x + header, y + (height - ch) / 2,
                       std::max(0, w - header - 2), ch,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
        x += w + (borders ? kBandGap : 0);
      }
      rows_.push_back(Row{static_cast<int>(row.front()), static_cast<int>(row.back()), height});
      y += height;
    }
    const int old = height_;
    // Stored before SetWindowPos, because the WM_SIZE it causes runs Layout(false) inside this
    // call. That inner run then finds the height unchanged, and the notification below is sent
    // once, by the outer run.
    height_ = y;
    if (resize_self && parent && !(Style() & CCS_NORESIZE) &&
        (old != height_ || client.right != width))
      SetWindowPos(hwnd_, nullptr, 0, 0, width, height_,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    InvalidateRect(hwnd_, nullptr, TRUE);
    if (old != height_) Notify(hwnd_, RBN_HEIGHTCHANGE, nullptr);
  }

  LRESULT OnPaint() {
    return PaintWindow(hwnd_, [this](HDC dc) { Paint(dc); });
  }
  void Paint(HDC dc) {
    DcScope scope(dc, font_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    if (background_ == CLR_DEFAULT)
      FillSys(dc, client, COLOR_BTNFACE);
    else
      FillSolid(dc, client, background_);
    const bool borders = (Style() & RBS_BANDBORDERS) != 0;
    for (const Band& b : bands_) {
      if (b.style & RBBS_HIDDEN) continue;
      RECT r = b.rect;
      if (b.back != CLR_DEFAULT) FillSolid(dc, r, b.back);
      if (borders) {
        // Reaches past the band by the gap, so the etched line falls between bands and not over
        // their content.
        RECT edge{r.left, r.top, r.right + kBandGap, r.bottom + kBandGap};
        DrawEdge(dc, &edge, EDGE_ETCHED, BF_RIGHT | BF_BOTTOM);
      }
      int x = r.left + 2;
      if (Gripper(b)) {
        RECT grip{x, r.top + 3, x + 3, r.bottom - 3};
        DrawEdge(dc, &grip, BDR_RAISEDINNER, BF_RECT);
        x += kGripper;
      }
      if (!b.text.empty() && !(b.style & RBBS_HIDETITLE)) {
        // Two pixels narrower than the text's share of the header, which leaves a small space
        // before the child.
        RECT tr{x, r.top, x + TextWidthOf(b.text) + 4, r.bottom};
        DrawBoxText(dc, tr, b.text, b.fore == CLR_DEFAULT ? GetSysColor(COLOR_BTNTEXT) : b.fore,
                    DT_LEFT | DT_VCENTER);
      }
    }
  }

  HWND hwnd_;
  HWND tips_ = nullptr;
  HWND notify_ = nullptr;
  HFONT font_ = nullptr;
  HIMAGELIST images_ = nullptr;
  std::vector<Band> bands_;
  std::vector<Row> rows_;
  int height_ = 0;
  COLORREF background_ = CLR_DEFAULT;
};

}  // namespace

bool RegisterRebarClass() {
  return RegisterControlClass(REBARCLASSNAMEA, &ControlWindowProc<Rebar>);
}

}  // namespace platform::controls
