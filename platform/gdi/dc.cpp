// Memory device contexts, their saved states, attributes, origins and clipping.
#include <algorithm>
#include <utility>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/window_surface.h"

namespace platform::gdi {

// Creates and deletes device contexts and keeps the drawing state that other calls read.
// Everything changeable sits in one DcState, so SaveDC and RestoreDC work by copying it whole, and
// the copied Refs keep selected objects in use. The attribute calls go through Attribute, which
// locks, finds the DC and runs a small function on its state. Clipping is one optional device
// rectangle, and Dc::Bounds cuts the target bitmap with it to give the area that may be drawn.
Dc::~Dc() = default;

// Without a target bitmap the rectangle starts out empty. The clip can only shrink it, so the
// result never reaches past the bitmap.
RECT Dc::Bounds() const {
  RECT r{0, 0, 0, 0};
  if (Bitmap* t = Target()) r = {0, 0, t->width, t->height};
  if (state.clip) {
    r.left = std::max(r.left, state.clip->left);
    r.top = std::max(r.top, state.clip->top);
    r.right = std::min(r.right, state.clip->right);
    r.bottom = std::min(r.bottom, state.clip->bottom);
  }
  // A clip beside the bitmap leaves the edges crossed: width 100 with a clip from 120 to 150 gives
  // left 120, right 100. Pulling right up to 120 makes that a plain empty rectangle.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

}  // namespace platform::gdi

using namespace platform::gdi;

namespace platform::gdi {

// A new DC with the default objects; the caller registers it.
std::shared_ptr<Dc> NewDc(DcKind kind) {
  auto dc = std::make_shared<Dc>();
  dc->dc_kind = kind;
  dc->state.brush = std::static_pointer_cast<Brush>(StockObject(WHITE_BRUSH));
  dc->state.pen = std::static_pointer_cast<Pen>(StockObject(BLACK_PEN));
  dc->state.font = std::static_pointer_cast<Font>(StockObject(SYSTEM_FONT));
  // Other kinds draw on their canvas, which this function leaves null, so Target() answers null
  // until the creator sets one.
  if (kind == DcKind::kMemory) dc->state.bitmap = StockBitmap();
  return dc;
}

}  // namespace platform::gdi

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard lock(Lock());
  // The given DC is only checked for existence; none of its attributes are carried over.
  if (hdc && !FindDc(hdc)) return nullptr;
  auto dc = NewDc(DcKind::kMemory);
  return ToHandle<HDC>(Register(dc));
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (dc->dc_kind != DcKind::kMemory && dc->dc_kind != DcKind::kPrinter) {
    SetLastError(ERROR_INVALID_HANDLE);  // window DCs go back through ReleaseDC or EndPaint
    return FALSE;
  }
  // Must come before the state is reset, because the reset drops the reference through which the
  // bitmap is reached.
  if (dc->state.bitmap) dc->state.bitmap->selected_in = 0;
  // Dropping the saved and current states releases their Refs; an object whose deletion was
  // pending leaves the table when its last one goes.
  dc->saved.clear();
  dc->state = DcState{};
  Unregister(dc->handle);
  return TRUE;
}

// Returns the new depth, so the first save answers 1, and that number can be given to RestoreDC as
// a level. 0 means failure.
int SaveDC(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  // Negative values count from the top: at depth 3, -1 is level 3 and -3 is level 1. A positive
  // value is the level itself.
  int level = saved < 0 ? depth + 1 + saved : saved;
  if (saved == 0 || level < 1 || level > depth) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copied out first because the resize destroys this entry along with those above it. Restoring
  // level 2 of 3 leaves one saved state.
  DcState restored = dc->saved[static_cast<std::size_t>(level - 1)];
  dc->saved.resize(static_cast<std::size_t>(level - 1));
  // Keeps selected_in in step with the bitmap that is really current. Stock bitmaps are not
  // marked, since several DCs can hold the same one at once.
  if (dc->state.bitmap.get() != restored.bitmap.get()) {
    if (dc->state.bitmap) dc->state.bitmap->selected_in = 0;
    if (restored.bitmap && !restored.bitmap->stock) restored.bitmap->selected_in = dc->handle;
  }
  dc->state = restored;
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  // The device's own answer comes first, and the bool decides, so a capability whose value is 0 is
  // still returned. On false the screen values below apply.
  if (int value = 0; dc->DeviceCaps(index, &value)) return value;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case HORZRES:
      return platform::kScreenWidth;
    case VERTRES:
      return platform::kScreenHeight;
    case HORZSIZE:
      // Multiplying before dividing keeps the integer result: 960 pixels give 254 mm, whereas 254
      // / 960 on its own would be 0.
      return platform::kScreenWidth * 254 / 960;  // millimetres at 96 dpi
    case VERTSIZE:
      return platform::kScreenHeight * 254 / 960;
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case NUMCOLORS:
      return -1;
    case RASTERCAPS:
      return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmap64, stretchblt
    default:
      Unsupported("GetDeviceCaps", "index", static_cast<unsigned long>(index));
      return 0;
  }
}

namespace {

// The function runs while the lock is held and the DC is alive, so it should return values, not
// references into the state. T is named by the callers so that the failure value and the result
// share one type.
template <class T, class F>
T Attribute(HDC hdc, T failure, F&& f) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return failure;
  return f(dc->state);
}

}  // namespace

// Cutting the colour to 24 bits means a stored colour can never equal CLR_INVALID, so callers can
// tell a previous colour from a failure.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return Attribute<COLORREF>(
      hdc, CLR_INVALID, [&](DcState& s) { return std::exchange(s.text_color, color & 0xFFFFFF); });
}
COLORREF GetTextColor(HDC hdc) {
  return Attribute<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.text_color; });
}
// This colour also steers BitBlt between monochrome and colour bitmaps, so changing it alters the
// result of later transfers.
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return Attribute<COLORREF>(
      hdc, CLR_INVALID, [&](DcState& s) { return std::exchange(s.bk_color, color & 0xFFFFFF); });
}
COLORREF GetBkColor(HDC hdc) {
  return Attribute<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.bk_color; });
}

namespace {

// The member pointer picks which mode is swapped. The value is checked before the DC, so a bad
// mode is reported even for an unknown handle. 0 can stand for failure because the accepted ranges
// start at 1.
int SetMode(HDC hdc, int DcState::*field, int value, int low, int high, const char* name) {
  if (value < low || value > high) {
    // Unsupported expects the lock to be held, and Attribute has not taken it yet on this path.
    std::lock_guard lock(Lock());
    Unsupported(name, "mode", static_cast<unsigned long>(value));
    return 0;
  }
  return Attribute<int>(hdc, 0, [&](DcState& s) { return std::exchange(s.*field, value); });
}
int GetMode(HDC hdc, int DcState::*field) {
  return Attribute<int>(hdc, 0, [&](DcState& s) { return s.*field; });
}

}  // namespace

int SetBkMode(HDC hdc, int mode) {
  return SetMode(hdc, &DcState::bk_mode, mode, TRANSPARENT, OPAQUE, "SetBkMode");
}
int GetBkMode(HDC hdc) {
  return GetMode(hdc, &DcState::bk_mode);
}
int SetROP2(HDC hdc, int mode) {
  return SetMode(hdc, &DcState::rop2, mode, R2_BLACK, R2_WHITE, "SetROP2");
}
int GetROP2(HDC hdc) {
  return GetMode(hdc, &DcState::rop2);
}
// The mode is stored and given back, but Transfer does not read it, so it has no effect on how
// StretchBlt samples.
int SetStretchBltMode(HDC hdc, int mode) {
  return SetMode(hdc, &DcState::stretch_mode, mode, BLACKONWHITE, HALFTONE, "SetStretchBltMode");
}
int GetStretchBltMode(HDC hdc) {
  return GetMode(hdc, &DcState::stretch_mode);
}
int SetPolyFillMode(HDC hdc, int mode) {
  return SetMode(hdc, &DcState::fill_mode, mode, ALTERNATE, WINDING, "SetPolyFillMode");
}
int GetPolyFillMode(HDC hdc) {
  return GetMode(hdc, &DcState::fill_mode);
}

UINT SetTextAlign(HDC hdc, UINT align) {
  // The three constants together cover the bits 0x1F, which also admits right and bottom
  // alignment; a flag above them, such as TA_RTLREADING, is refused.
  if (align & ~static_cast<UINT>(TA_UPDATECP | TA_CENTER | TA_BASELINE)) {
    std::lock_guard lock(Lock());
    Unsupported("SetTextAlign", "alignment", align);
    return GDI_ERROR;
  }
  // 0 is a valid alignment and the default, so failure needs GDI_ERROR instead.
  return Attribute<UINT>(hdc, GDI_ERROR,
                         [&](DcState& s) { return std::exchange(s.text_align, align); });
}
UINT GetTextAlign(HDC hdc) {
  return Attribute<UINT>(hdc, GDI_ERROR, [](DcState& s) { return s.text_align; });
}

namespace {

BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old, bool relative) {
  return Attribute<BOOL>(hdc, FALSE, [&](DcState& s) {
    // Written before the change, so the caller receives the point as it was and can pass it back
    // later to undo the call.
    if (old) *old = s.*field;
    if (relative) {
      (s.*field).x += x;
      (s.*field).y += y;
    } else {
      s.*field = POINT{x, y};
    }
    return TRUE;
  });
}

// FALSE, with nothing to write, when `out` is null.
BOOL GetPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
  return Attribute<BOOL>(hdc, FALSE, [&](DcState& s) {
    if (out) *out = s.*field;
    return out ? TRUE : FALSE;
  });
}

}  // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::viewport, x, y, old, false);
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  return SetPoint(hdc, &DcState::viewport, dx, dy, old, true);
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
  return GetPoint(hdc, &DcState::viewport, origin);
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::window_origin, x, y, old, false);
}
BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin) {
  return GetPoint(hdc, &DcState::window_origin, origin);
}
// The position is stored as given, without applying the origins, so later origin changes do not
// alter the value read back.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::position, x, y, old, false);
}
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT position) {
  return GetPoint(hdc, &DcState::position, position);
}

// Clipping: one rectangle in device coordinates.

namespace {

// Looks at the clip alone, not at the bitmap. A clip from 120 to 150 on a bitmap 100 wide counts
// as SIMPLEREGION here, while GetClipBox, which uses Bounds, answers NULLREGION.
int ClipResult(const Dc& dc) {
  if (!dc.state.clip) return SIMPLEREGION;
  const RECT& c = *dc.state.clip;
  return (c.left >= c.right || c.top >= c.bottom) ? NULLREGION : SIMPLEREGION;
}

}  // namespace

int SelectClipRgn(HDC hdc, HRGN region) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return RGN_ERROR;
  if (!region) {
    dc->state.clip.reset();
    return SIMPLEREGION;
  }
  auto r = FindAs<Region>(region, Kind::kRegion);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  // The rectangle is copied, so deleting the region afterwards leaves the clip in place.
  dc->state.clip = r->rect;  // region coordinates are device coordinates
  return ClipResult(*dc);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return RGN_ERROR;
  // Edges are converted once, with the origins of this moment; moving an origin later does not
  // move the clip.
  RECT r{dc->Dx(left), dc->Dy(top), dc->Dx(right), dc->Dy(bottom)};
  if (dc->state.clip) {
    const RECT& c = *dc->state.clip;
    r = {std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
         std::min(r.bottom, c.bottom)};
  }
  // A miss is stored with crossed edges: 0 to 50 cut with 60 to 80 gives 60 to 50. ClipResult
  // reports that as NULLREGION and Bounds turns it into an empty area.
  dc->state.clip = r;
  return ClipResult(*dc);
}

int GetClipBox(HDC hdc, LPRECT rect) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc || !rect) return RGN_ERROR;
  RECT b = dc->Bounds();
  // Dx(0) and Dy(0) are the whole logical-to-device offset, so subtracting them converts back.
  // With a viewport origin of 10, device 0 to 100 is reported as -10 to 90.
  int dx = dc->Dx(0), dy = dc->Dy(0);
  *rect = {b.left - dx, b.top - dy, b.right - dx, b.bottom - dy};
  return (b.left >= b.right || b.top >= b.bottom) ? NULLREGION : SIMPLEREGION;
}
