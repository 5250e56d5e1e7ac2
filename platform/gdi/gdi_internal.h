// Internals shared by the drawing area's sources: the object table, the object kinds, the device
// context state and the pixel helpers. Every function here expects the caller to hold Lock().
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/native_path.h"
#include "platform/gdi/gdi_types.h"

namespace platform::gdi {

// One lock for the whole area: the table, every object and pango.
std::recursive_mutex& Lock();

enum class Kind : std::uint32_t { kDc = 1, kBrush, kPen, kFont, kBitmap, kRegion, kIcon };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  std::uint32_t handle = 0;
  bool stock = false;
  int uses = 0;                 // references from device contexts (live and saved states)
  bool delete_pending = false;  // DeleteObject came while in use
};

// A counted reference from a device context; dropping the last one finishes a pending delete.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::shared_ptr<T> p) : p_(std::move(p)) {  // NOLINT: implicit on purpose
    if (p_) ++p_->uses;
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref& operator=(const Ref& o) {
    if (this != &o) {
      Ref copy(o);
      std::swap(p_, copy.p_);
    }
    return *this;
  }
  ~Ref() { Drop(); }
  T* operator->() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* get() const { return p_.get(); }
  const std::shared_ptr<T>& ptr() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void Drop();
  std::shared_ptr<T> p_;
};

// Pixels are 32-bit words 0xAARRGGBB (memory order blue, green, red, alpha), as 32 bpp DIBs.
inline std::uint32_t PixelFromColor(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ColorFromPixel(std::uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

struct Brush : Object {
  Brush() : Object(Kind::kBrush) {}
  LOGBRUSH log{};
  // The brush colour at a device pixel; empty where a hatch leaves the background.
  std::optional<std::uint32_t> At(int x, int y) const;
};

struct Pen : Object {
  Pen() : Object(Kind::kPen) {}
  LOGPEN log{};
  bool IsNull() const { return log.lopnStyle == PS_NULL; }
  int Width() const { return log.lopnWidth.x < 1 ? 1 : log.lopnWidth.x; }
};

struct FontFace;  // resolved pango description and metrics (text.cpp)
struct Font : Object {
  Font();
  ~Font() override;
  LOGFONTA log{};
  std::unique_ptr<FontFace> face;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::kBitmap) {}
  int width = 0;
  int height = 0;
  int bits_per_pixel = 32;  // reported depth; storage is always 32 bits
  bool dib = false;
  bool bottom_up = false;  // DIB rows are stored bottom row first
  std::vector<std::uint32_t> pixels;
  std::uint32_t selected_in = 0;  // the memory DC that holds it (not for stock bitmaps)
  // 24-bit DIB sections: the caller's bits in their own layout (bottom-up rows padded to 4
  // bytes). The 32-bit pixels are refreshed from them before each use and written back after.
  std::vector<std::uint8_t> packed;
  int packed_stride = 0;
  int sync_depth = 0;  // nested calls on the same DC sync once
  bool IsPacked() const { return !packed.empty(); }
  void Pull();
  void Push();
  std::uint32_t* Row(int y) {
    return pixels.data() + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * width;
  }
  bool IsMono() const { return bits_per_pixel == 1; }
};

struct Region : Object {
  Region() : Object(Kind::kRegion) {}
  RECT rect{};
};

struct Icon : Object {
  Icon() : Object(Kind::kIcon) {}
  int width = 0;
  int height = 0;
  bool is_icon = true;
  DWORD hot_x = 0, hot_y = 0;
  std::vector<std::uint32_t> premultiplied;  // top-down BGRA with premultiplied alpha
  bool shared = false;  // loaded with LR_SHARED or a stock picture: DestroyIcon leaves it
};

struct DcState {
  Ref<Brush> brush;
  Ref<Pen> pen;
  Ref<Font> font;
  Ref<Bitmap> bitmap;  // memory DCs
  COLORREF text_color = 0x000000;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  int fill_mode = ALTERNATE;
  UINT text_align = 0;
  POINT position{0, 0};
  std::optional<RECT> clip;  // device coordinates
  POINT viewport{0, 0};
  POINT window_origin{0, 0};
};

enum class DcKind { kMemory, kWindow, kPaint, kPrinter };

struct Dc : Object {
  Dc() : Object(Kind::kDc) {}
  ~Dc() override;
  DcKind dc_kind = DcKind::kMemory;
  HWND window = nullptr;
  std::shared_ptr<Bitmap> canvas;  // window DCs
  DcState state;
  std::vector<DcState> saved;
  Bitmap* Target() const { return dc_kind == DcKind::kMemory ? state.bitmap.get() : canvas.get(); }
  // A device other than the screen (a printer) answers its own capabilities; false: the screen's.
  virtual bool DeviceCaps(int index, int* value) const { return false; }
  // Logical to device coordinates.
  int Dx(int x) const { return x + state.viewport.x - state.window_origin.x; }
  int Dy(int y) const { return y + state.viewport.y - state.window_origin.y; }
  // The drawable device rectangle: the target bitmap cut by the clip.
  RECT Bounds() const;
};

// The table. Handles are (kind << 24 | serial), never 0.
std::uint32_t Register(std::shared_ptr<Object> object);
void Unregister(std::uint32_t handle);
std::shared_ptr<Object> Find(std::uint32_t handle);
template <class T>
std::shared_ptr<T> FindAs(const void* handle, Kind kind) {
  auto object = Find(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (!object || object->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
template <class H>
H ToHandle(std::uint32_t value) {
  return reinterpret_cast<H>(static_cast<std::uintptr_t>(value));
}
inline std::uint32_t HandleValue(const void* h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}
// A DC found for one call: a packed DIB selected into it is brought up to date for the call and
// written back when the call is done.
class DcRef {
 public:
  DcRef() = default;
  explicit DcRef(std::shared_ptr<Dc> dc);
  DcRef(DcRef&& other) noexcept = default;
  DcRef& operator=(DcRef&& other) noexcept;
  ~DcRef();
  Dc* operator->() const { return dc_.get(); }
  Dc& operator*() const { return *dc_; }
  Dc* get() const { return dc_.get(); }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  void Release();
  std::shared_ptr<Dc> dc_;
  std::shared_ptr<Bitmap> packed_;
};
DcRef FindDc(HDC hdc);                          // sets ERROR_INVALID_HANDLE when unknown
std::shared_ptr<Dc> NewDc(DcKind kind);         // default objects; not registered
std::shared_ptr<Bitmap> StockBitmap();          // the 1x1 monochrome bitmap of a fresh memory DC
std::shared_ptr<Brush> BrushFor(HBRUSH brush);  // a brush handle or a system colour index + 1
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bits_per_pixel);
std::shared_ptr<Bitmap> NewPackedBitmap(int width, int height);  // a 24-bit DIB section
std::shared_ptr<Object> StockObject(int index);
using platform::SystemColor;  // the classic scheme, shared with the window area

// Logs an unsupported request and sets the last error; callers then fail.
void Unsupported(const char* function, const char* what, unsigned long value);

// Coverage masks: shapes are drawn with cairo into an 8-bit mask, then painted with the
// DC's colours and mix mode by Paint().
struct Mask {
  int x = 0, y = 0, width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> alpha;
};
// Makes a mask covering a device rectangle (cut to the drawable area) and lets `draw` paint into
// it through a cairo context drawing opaque black at the mask's own origin (area.x, area.y are
// the device coordinates of its corner). An empty mask, without drawing, when nothing is left.
Mask RenderMask(const Dc& dc, RECT box,
                const std::function<void(cairo_t* cr, const Mask& area)>& draw);
struct Paint {
  std::optional<std::uint32_t> color;  // a solid colour, or
  const Brush* brush = nullptr;        // a brush (hatches)
  std::uint32_t background = 0;        // hatch gaps when opaque
  bool opaque = false;
  int rop2 = R2_COPYPEN;
  bool blend = false;  // antialiased coverage (text): mixes instead of the mix mode
};
void PaintMask(Dc& dc, const Mask& mask, const Paint& paint);
// Fills a device rectangle (already ordered) with a paint.
void PaintRect(Dc& dc, RECT device, const Paint& paint);
Paint BrushPaint(const Dc& dc, const Brush& brush);
Paint PenPaint(const Dc& dc, const Pen& pen);
// Combines source, pattern and destination by a ternary raster operation code.
std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d);
// Writes a pixel into a bitmap, keeping monochrome bitmaps black and white.
void StorePixel(Bitmap& bitmap, int x, int y, std::uint32_t value);

// windows-1252 to UTF-8, with the UTF-8 byte offset of each input character (plus the end).
std::string Utf8FromCp1252(const std::string& text, std::vector<int>* offsets = nullptr);
// A system path text (windows-1252, with '\\' or '/') for the file system.
inline std::string FileName(const std::string& name) {
  return ToNativePath(name.c_str());
}

// Text internals (text.cpp).
std::shared_ptr<Font> StockFont(int index);
const TEXTMETRICA& Metrics(Font& font);
// Width of a windows-1252 text in pixels; with extents, the right edge after each character.
int TextWidth(Font& font, const std::string& text, std::vector<int>* extents = nullptr);
// Draws one line of text with its top-left cell corner at the device point.
void DrawTextLine(Dc& dc, Font& font, int x, int y, const std::string& text, std::uint32_t color);
Font& CurrentFont(Dc& dc);

// Premultiplied-alpha composition of a 32-bit source onto a DC's target (icons); logical
// coordinates.
void BlendPremultiplied(Dc& dc, int x, int y, int width, int height,
                        const std::vector<std::uint32_t>& source, int source_width,
                        int source_height);

// A new icon object from straight-alpha BGRA pixels (top-down).
HICON MakeIcon(int width, int height, const std::uint32_t* straight_bgra, bool is_icon);

template <class T>
void Ref<T>::Drop() {
  if (!p_) return;
  if (--p_->uses == 0 && p_->delete_pending) Unregister(p_->handle);
  p_.reset();
}

}  // namespace platform::gdi
