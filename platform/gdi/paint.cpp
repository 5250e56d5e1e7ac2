// Window DCs over per-window canvases, the window-drawing helpers and rendering to PNG.
#include <cairo.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/window_surface.h"

using namespace platform::gdi;

namespace {

// Separate from Lock() and held only while the provider is copied or replaced, never while one of
// its callbacks runs.
std::mutex& ProviderLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// The callbacks that tell this code about windows. Reach it only under ProviderLock(); other code
// works on the copy from CurrentProvider.
platform::WindowSurfaceProvider& ProviderSlot() {
  static auto* provider = new platform::WindowSurfaceProvider;
  return *provider;
}
// A copy, so the provider runs without any of this area's locks held.
platform::WindowSurfaceProvider CurrentProvider() {
  std::lock_guard lock(ProviderLock());
  return ProviderSlot();
}

// One canvas per window, kept between DCs so that drawing survives ReleaseDC. Guarded by Lock().
// An open DC holds its own reference, so replacing or erasing an entry does not pull the bitmap
// away from it.
std::map<HWND, std::shared_ptr<Bitmap>>& Canvases() {
  static auto* canvases = new std::map<HWND, std::shared_ptr<Bitmap>>;
  return *canvases;
}

// The window's size from the provider: 1x1 without one; false for a window it does not know.
bool QuerySize(HWND window, SIZE* size) {
  *size = {1, 1};
  if (!window) return true;
  auto provider = CurrentProvider();
  if (!provider.client_size) return true;
  if (!provider.client_size(window, size)) return false;
  // A collapsed window can report a zero size; at least one pixel keeps the canvas from being
  // empty.
  size->cx = std::max<LONG>(size->cx, 1);
  size->cy = std::max<LONG>(size->cy, 1);
  return true;
}

// Where a child window lies over its parent (from the provider; no parent for a top-level one).
struct Under {
  HWND parent = nullptr;
  POINT origin{0, 0};
};

// Calls the provider, so it has to run before Lock() is taken; the callers then pass the result on
// to CanvasFor.
Under QueryUnder(HWND window) {
  Under under;
  if (!window) return under;
  auto provider = CurrentProvider();
  // The callback may have written a parent before it returned false, so the field is cleared
  // again.
  if (!provider.parent_area || !provider.parent_area(window, &under.parent, &under.origin))
    under.parent = nullptr;
  return under;
}

// The window's canvas at the given size; a resize keeps the pixels that still fit. A new canvas
// (or the new part of a larger one) starts as what lies under it: the parent's pixels for a
// child, white for a top-level window.
std::shared_ptr<Bitmap> CanvasFor(HWND window, SIZE size, const Under& under = {}) {
  // Without a window the DC draws on a throwaway pixel that is not kept in the map.
  if (!window) return NewBitmap(1, 1, 32);
  auto& canvas = Canvases()[window];
  if (canvas && canvas->width == size.cx && canvas->height == size.cy) return canvas;
  auto fresh = NewBitmap(size.cx, size.cy, 32);
  std::fill(fresh->pixels.begin(), fresh->pixels.end(), 0x00FFFFFF);
  // A window named as its own parent is ignored. A parent that has no canvas yet leaves the new
  // one white.
  if (under.parent && under.parent != window) {
    auto parent = Canvases().find(under.parent);
    if (parent != Canvases().end() && parent->second) {
      Bitmap& from = *parent->second;
      for (int y = 0; y < fresh->height; ++y) {
        // For a child at (20, 30), its pixel (0, 0) starts as the parent's pixel (20, 30). Parts
        // that hang over the parent's edge stay white.
        const int py = under.origin.y + y;
        if (py < 0 || py >= from.height) continue;
        for (int x = 0; x < fresh->width; ++x) {
          const int px = under.origin.x + x;
          if (px >= 0 && px < from.width) fresh->Row(y)[x] = from.Row(py)[px];
        }
      }
    }
  }
  // Copied last, so the window's own earlier drawing wins over the backdrop. A canvas growing from
  // 100 to 150 wide keeps columns 0 to 99 and shows the backdrop in the rest.
  if (canvas)
    for (int y = 0; y < std::min(canvas->height, fresh->height); ++y)
      std::copy_n(canvas->Row(y), std::min(canvas->width, fresh->width), fresh->Row(y));
  canvas = fresh;
  return canvas;
}

// Needs Lock() held, and takes size and under as arguments because the provider must be asked
// before locking. The object table keeps the DC alive until ReleaseDC or EndPaint unregisters it.
HDC NewWindowDc(HWND window, DcKind kind, const SIZE& size, const Under& under) {
  auto dc = NewDc(kind);
  dc->window = window;
  dc->canvas = CanvasFor(window, size, under);
  return ToHandle<HDC>(Register(dc));
}

// Copies the pixels into a cairo surface row by row, since cairo chooses its own stride. On
// failure it sets ERROR_WRITE_FAULT.
bool WritePng(const Bitmap& source, const std::string& path) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, source.width, source.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  Bitmap& b = const_cast<Bitmap&>(source);
  for (int y = 0; y < b.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < b.width; ++x) row[x] = b.Row(y)[x] | 0xFF000000u;
  }
  // Cairo has to be told that its memory was written directly, or it may use stale contents.
  cairo_surface_mark_dirty(surface);
  cairo_status_t status = cairo_surface_write_to_png(surface, FileName(path).c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// Paints a window and its children into one picture.
std::shared_ptr<Bitmap> Compose(const platform::WindowSurfaceProvider& provider, HWND window,
                                int depth, bool paint = true) {
  // Painting comes first and outside the lock, because the callback draws through the public calls
  // and its result should be in the picture.
  if (paint && provider.paint) provider.paint(window);
  SIZE size;
  if (!QuerySize(window, &size)) return nullptr;
  const Under under = QueryUnder(window);
  std::shared_ptr<Bitmap> picture;
  {
    std::lock_guard lock(Lock());
    // A full copy, so that drawing the children into it does not change the live canvas, and the
    // rest can run without the lock.
    picture = std::make_shared<Bitmap>(*CanvasFor(window, size, under));
  }
  // The depth limit ends the recursion if the provider reports windows that contain each other.
  if (!provider.children || depth > 32) return picture;
  for (const auto& child : provider.children(window)) {
    auto part = Compose(provider, child.window, depth + 1, paint);
    if (!part) continue;
    for (int y = 0; y < part->height; ++y) {
      int ty = child.rect.top + y;
      // Each child is cut to its own rectangle and to the picture. With a top of -5, its first
      // five rows are skipped. Later children overwrite earlier ones, so the provider's order
      // decides which lies on top.
      if (ty < 0 || ty >= picture->height || y >= child.rect.bottom - child.rect.top) continue;
      for (int x = 0; x < part->width; ++x) {
        int tx = child.rect.left + x;
        if (tx < 0 || tx >= picture->width || x >= child.rect.right - child.rect.left) continue;
        picture->Row(ty)[tx] = part->Row(y)[x];
      }
    }
  }
  return picture;
}

// Converts both corners from logical to device coordinates. It does not sort them, so callers
// check for an empty result.
RECT DeviceRect(Dc& dc, const RECT& r) {
  return {dc.Dx(r.left), dc.Dy(r.top), dc.Dx(r.right), dc.Dy(r.bottom)};
}

Paint SolidPaint(COLORREF color) {
  Paint p;
  p.color = PixelFromColor(color);
  return p;
}

}  // namespace

namespace platform {

void SetWindowSurfaceProvider(WindowSurfaceProvider provider) {
  std::lock_guard lock(ProviderLock());
  ProviderSlot() = std::move(provider);
}

// Drops the stored canvas. If the window is drawn on again, CanvasFor starts a new one.
void ForgetWindowSurface(HWND window) {
  std::lock_guard lock(Lock());
  Canvases().erase(window);
}

// Saves what the DC currently draws on, holding the lock through the write so the pixels cannot
// change halfway.
bool SaveDCToPng(HDC hdc, const std::string& path) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc || !dc->Target()) return false;
  return WritePng(*dc->Target(), path);
}

bool RenderWindowToPng(HWND window, const std::string& path) {
  // Compose runs without Lock() because it calls the provider's callbacks.
  auto picture = Compose(CurrentProvider(), window, 0);
  if (!picture) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard lock(Lock());
  return WritePng(*picture, path);
}

namespace {
// Delivers the picture as rows from the top with no padding, so pixel (x, y) is at y * width + x.
// For an unknown window the image is left as it was and no error is set here.
bool ComposeImage(HWND window, WindowImage* image, bool paint) {
  auto picture = Compose(CurrentProvider(), window, 0, paint);
  if (!picture) return false;
  image->width = picture->width;
  image->height = picture->height;
  image->pixels.resize(static_cast<std::size_t>(picture->width) * picture->height);
  for (int y = 0; y < picture->height; ++y)
    std::copy_n(picture->Row(y), picture->width,
                image->pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture->width);
  return true;
}
}  // namespace

// Asks the provider to paint the windows first, while ComposeWindowImage below only collects what
// their canvases already hold.
bool RenderWindowImage(HWND window, WindowImage* image) {
  return ComposeImage(window, image, true);
}

bool ComposeWindowImage(HWND window, WindowImage* image) {
  return ComposeImage(window, image, false);
}

}  // namespace platform

HDC GetDC(HWND window) {
  SIZE size;
  if (!QuerySize(window, &size)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const Under under = QueryUnder(window);
  std::lock_guard lock(Lock());
  return NewWindowDc(window, DcKind::kWindow, size, under);
}

// Ends a DC from GetDC only; a paint DC gives 0 and stays open for EndPaint. The window reported
// as painted is the one stored in the DC, not the argument.
int ReleaseDC(HWND window, HDC hdc) {
  HWND drawn = nullptr;
  RECT whole{};
  {
    std::lock_guard lock(Lock());
    auto dc = FindAs<Dc>(hdc, Kind::kDc);
    if (!dc || dc->dc_kind != DcKind::kWindow) return 0;
    drawn = dc->window;
    // What was drawn is not tracked, so the whole canvas is reported. The values are copied while
    // the lock is held, as the callback runs after it is released.
    if (dc->canvas) whole = {0, 0, dc->canvas->width, dc->canvas->height};
    Unregister(dc->handle);
  }
  if (drawn) {
    auto provider = CurrentProvider();
    if (provider.painted) provider.painted(drawn, whole);
  }
  return 1;
}

// Opens a paint DC in two locked steps with the provider's begin_paint between them, unlocked,
// since that callback may draw with the new DC. Without the callback the whole window is the
// update area and erasing is requested.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *paint = PAINTSTRUCT{};
  SIZE size;
  if (!window || !QuerySize(window, &size)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const Under under = QueryUnder(window);
  HDC hdc;
  {
    std::lock_guard lock(Lock());
    hdc = NewWindowDc(window, DcKind::kPaint, size, under);
  }
  RECT update{0, 0, size.cx, size.cy};
  BOOL erase = TRUE;
  auto provider = CurrentProvider();
  if (provider.begin_paint) erase = provider.begin_paint(window, hdc, &update);
  {
    std::lock_guard lock(Lock());
    // Looked up again because the callback ran without the lock and the DC may be gone by now.
    if (auto dc = FindDc(hdc)) dc->state.clip = update;  // painting stays inside the update area
  }
  paint->hdc = hdc;
  paint->fErase = erase;
  paint->rcPaint = update;
  return hdc;
}

// Reports the update area as painted only if the DC was really an open paint DC, so a second call
// with the same struct has no further effect. It still returns TRUE then.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  bool painted = false;
  {
    std::lock_guard lock(Lock());
    auto dc = FindAs<Dc>(paint->hdc, Kind::kDc);
    if (dc && dc->dc_kind == DcKind::kPaint) {
      Unregister(dc->handle);
      painted = true;
    }
  }
  if (painted && window) {
    auto provider = CurrentProvider();
    if (provider.painted) provider.painted(window, paint->rcPaint);
  }
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  auto b = BrushFor(brush);
  if (!dc || !b || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A null brush is a valid request to draw nothing, so it counts as success.
  if (b->log.lbStyle == BS_NULL) return 1;
  Paint p = BrushPaint(*dc, *b);
  p.rop2 = R2_COPYPEN;  // filling copies the pattern whatever the mix mode
  p.opaque = true;
  PaintRect(*dc, DeviceRect(*dc, *rect), p);
  return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  auto b = BrushFor(brush);
  if (!dc || !b || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RECT r = DeviceRect(*dc, *rect);
  if (r.right <= r.left || r.bottom <= r.top || b->log.lbStyle == BS_NULL) return 1;
  Paint p = BrushPaint(*dc, *b);
  p.rop2 = R2_COPYPEN;
  p.opaque = true;
  PaintRect(*dc, {r.left, r.top, r.right, r.top + 1}, p);
  PaintRect(*dc, {r.left, r.bottom - 1, r.right, r.bottom}, p);
  // The sides leave out the corner pixels that the top and bottom rows already cover. In a box 5
  // high, those are rows 0 and 4, and the sides fill rows 1 to 3.
  PaintRect(*dc, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, p);
  PaintRect(*dc, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, p);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                DSTINVERT);
}

// Inverts a dotted outline one pixel wide, so drawing the same rectangle twice restores the
// pixels. Every pixel must therefore be flipped at most once per call.
BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc || !rect || !dc->Target()) return FALSE;
  RECT r = DeviceRect(*dc, *rect);
  RECT bounds = dc->Bounds();
  Bitmap& b = *dc->Target();
  auto flip = [&](int x, int y) {
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom) return;
    // The pattern depends on the device position and not on the rectangle's corner, so a second
    // call hits exactly the same pixels.
    if (((x + y) & 1) != 0) return;  // every other pixel: a dotted line
    StorePixel(b, x, y, b.Row(y)[x] ^ 0x00FFFFFF);
  };
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  for (int x = r.left; x < r.right; ++x) {
    flip(x, r.top);
    // In a rectangle one row high, top and bottom are the same row, and a second flip would undo
    // the first.
    if (r.bottom - 1 != r.top) flip(x, r.bottom - 1);
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    flip(r.left, y);
    if (r.right - 1 != r.left) flip(r.right - 1, y);
  }
  return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc || !rect) return FALSE;
  if (flags & BF_DIAGONAL) {
    Unsupported("DrawEdge", "flags", flags);
    return FALSE;
  }
  RECT r = DeviceRect(*dc, *rect);
  // System color indexes for one ring of the edge: the top and left sides share one color, the
  // bottom and right sides the other.
  struct Layer {
    UINT raised, sunken;
    int raised_tl, raised_br, sunken_tl, sunken_br;
  };
  const Layer layers[2] = {{BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW,
                            COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
                           {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW,
                            COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
  // The outer ring is drawn first, then the inner one inside it. A ring that edge does not ask for
  // takes up no space. With both rings and all four sides, a 20 by 20 box keeps a 16 by 16 middle.
  for (int i = 0; i < 2; ++i) {
    const Layer& layer = layers[i];
    if (!(edge & (layer.raised | layer.sunken))) continue;
    COLORREF tl, br;
    if (flags & BF_MONO) {
      tl = br = SystemColor(i == 0 ? COLOR_WINDOWFRAME : COLOR_WINDOW);
    } else if (flags & BF_FLAT) {
      tl = br = SystemColor(i == 0 ? COLOR_BTNSHADOW : COLOR_BTNFACE);
    } else if (edge & layer.raised) {
      tl = SystemColor(layer.raised_tl);
      br = SystemColor(layer.raised_br);
    } else {
      tl = SystemColor(layer.sunken_tl);
      br = SystemColor(layer.sunken_br);
    }
    if (r.right <= r.left || r.bottom <= r.top) break;
    // The top and left lines stop one pixel short, leaving those corners to the bottom and right
    // color. In a box 10 wide, the top line covers columns 0 to 8.
    if (flags & BF_TOP) PaintRect(*dc, {r.left, r.top, r.right - 1, r.top + 1}, SolidPaint(tl));
    if (flags & BF_LEFT) PaintRect(*dc, {r.left, r.top, r.left + 1, r.bottom - 1}, SolidPaint(tl));
    if (flags & BF_BOTTOM)
      PaintRect(*dc, {r.left, r.bottom - 1, r.right, r.bottom}, SolidPaint(br));
    if (flags & BF_RIGHT) PaintRect(*dc, {r.right - 1, r.top, r.right, r.bottom}, SolidPaint(br));
    // Only the sides that were drawn move inward, so a missing side leaves its space to the
    // middle.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top)
    PaintRect(*dc, r, SolidPaint(SystemColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE)));
  if (flags & BF_ADJUST) {
    // Subtracting where logical zero lies on the device takes out the offset added by DeviceRect.
    // With an offset of 5, an inner left edge at 12 is returned as 7.
    int dx = dc->Dx(0), dy = dc->Dy(0);
    *rect = {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
  }
  return TRUE;
}
