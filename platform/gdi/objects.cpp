// The object table, stock objects and the calls that create, select, describe and delete objects.
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/paint.h"

namespace platform::gdi {
namespace {

// The map holds one reference to each registered object, and DCs or local variables may hold more,
// so an object can outlive its entry. Register, Find and Unregister take no lock themselves, so
// their callers must already hold Lock().
struct Table {
  std::unordered_map<std::uint32_t, std::shared_ptr<Object>> objects;
  // Last number handed out, shared by all kinds. It only moves forward, so the value of a freed
  // handle is not used again until the 24-bit count wraps.
  std::uint32_t serial = 0;
};
Table& TheTable() {
  static Table* table = new Table;  // lives to the end of the process, like the handles
  return *table;
}

}  // namespace

// Guards the object table, the objects in it and the window canvases. It is recursive, so a
// function that holds it can call another one that takes it. The mutex is never destroyed, which
// keeps it usable while other statics are being torn down.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

// Reports a refused value on stderr in hex and sets ERROR_NOT_SUPPORTED. It does not end the call:
// the caller still has to return its own failure value.
void Unsupported(const char* function, const char* what, unsigned long value) {
  std::fprintf(stderr, "gdi: %s: unsupported %s 0x%lx\n", function, what, value);
  SetLastError(ERROR_NOT_SUPPORTED);
}

// Gives the object a handle made of its kind in the top byte and a serial in the low 24 bits. A
// kind numbered 2 with serial 5 would get 0x02000005. The table takes over the reference passed
// in.
std::uint32_t Register(std::shared_ptr<Object> object) {
  Table& t = TheTable();
  std::uint32_t handle;
  do {
    // After 0xFFFFFF the mask brings the serial to 0, which the loop condition rejects, so
    // counting goes on at 1. Handles still in the table are skipped as well, which keeps a
    // long-lived object's handle from being given out twice.
    t.serial = (t.serial + 1) & 0xFFFFFF;
    handle = (static_cast<std::uint32_t>(object->kind) << 24) | t.serial;
  } while (t.serial == 0 || t.objects.count(handle) != 0);
  // The object must learn its own handle before the next line moves the pointer away.
  object->handle = handle;
  t.objects.emplace(handle, std::move(object));
  return handle;
}

// Takes the object out of the table, so its handle stops resolving at once. The object itself is
// destroyed here only if nobody else holds a reference. An unknown handle is ignored.
void Unregister(std::uint32_t handle) {
  // Move the object out first: its destructor may drop references that unregister others.
  std::shared_ptr<Object> doomed;
  auto& objects = TheTable().objects;
  auto it = objects.find(handle);
  if (it == objects.end()) return;
  doomed = std::move(it->second);
  objects.erase(it);
}

// Returns a counted reference, so the object stays alive for the caller even if it is unregistered
// meanwhile. An unknown handle gives null without setting an error, which leaves the choice of
// error code to the caller.
std::shared_ptr<Object> Find(std::uint32_t handle) {
  auto& objects = TheTable().objects;
  auto it = objects.find(handle);
  return it == objects.end() ? nullptr : it->second;
}

// Looks up a DC and wraps it in a DcRef, which keeps a packed bitmap's two pixel copies in step
// while the DC is in use. On failure the result is empty and the last error is already set.
DcRef FindDc(HDC hdc) {
  auto dc = FindAs<Dc>(hdc, Kind::kDc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return DcRef(std::move(dc));
}

// A 24-bit DIB section has packed bytes that the caller can write and 32-bit pixels that drawing
// uses. While a DcRef on its memory DC lives, the pixels are the current copy.
DcRef::DcRef(std::shared_ptr<Dc> dc) : dc_(std::move(dc)) {
  if (dc_ && dc_->dc_kind == DcKind::kMemory && dc_->state.bitmap->IsPacked()) {
    packed_ = dc_->state.bitmap.ptr();
    // Only the outermost DcRef loads the pixels. A nested one, made while an outer call is
    // drawing, must not, because Pull would overwrite changes not yet pushed.
    if (packed_->sync_depth++ == 0) packed_->Pull();
  }
}
// Releases the current hold before taking over the other one, so sync_depth stays balanced. The
// moved-from DcRef is left with null pointers and its destructor then does nothing.
DcRef& DcRef::operator=(DcRef&& other) noexcept {
  if (this != &other) {
    Release();
    dc_ = std::move(other.dc_);
    packed_ = std::move(other.packed_);
  }
  return *this;
}
DcRef::~DcRef() {
  Release();
}
void DcRef::Release() {
  // The last DcRef to go writes the pixels back to the packed bytes. It uses its own pointer to
  // the bitmap, so the right one is pushed even if another was selected into the DC in between, as
  // SelectObject does.
  if (packed_ && --packed_->sync_depth == 0) packed_->Push();
  packed_.reset();
  dc_.reset();
}

// Fills the 32-bit pixels from the packed bytes; a bitmap without packed bytes is left alone.
// Packed rows run from the bottom up and pixel rows from the top down, so with height 10 pixel row
// 0 comes from packed row 9.
void Bitmap::Pull() {
  if (!IsPacked()) return;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in =
        packed.data() + static_cast<std::size_t>(height - 1 - y) * packed_stride;
    std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * width;
    // Three bytes become one value, lowest byte first: 0x10, 0x20, 0x30 gives 0x00302010. The top
    // byte ends up zero.
    for (int x = 0; x < width; ++x)
      out[x] = in[x * 3] | (in[x * 3 + 1] << 8) | (static_cast<std::uint32_t>(in[x * 3 + 2]) << 16);
  }
}

// The reverse of Pull, with the same row flip. The top byte of each pixel is dropped and the
// padding at the end of a packed row is not touched.
void Bitmap::Push() {
  if (!IsPacked()) return;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = packed.data() + static_cast<std::size_t>(height - 1 - y) * packed_stride;
    const std::uint32_t* in = pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      out[x * 3] = in[x] & 0xFF;
      out[x * 3 + 1] = (in[x] >> 8) & 0xFF;
      out[x * 3 + 2] = (in[x] >> 16) & 0xFF;
    }
  }
}

// Makes a 24-bit DIB that has both copies of its pixels, each starting at zero. The caller still
// has to register it.
std::shared_ptr<Bitmap> NewPackedBitmap(int width, int height) {
  auto b = NewBitmap(width, height, 24);
  b->dib = true;
  // Rows are padded to a multiple of 4 bytes. A width of 3 needs 72 bits, and (72 + 31) / 32 is 3
  // units of 4 bytes, so 12 bytes hold 9 bytes of color and 3 of padding.
  b->packed_stride = ((width * 24 + 31) / 32) * 4;
  b->packed.assign(static_cast<std::size_t>(b->packed_stride) * height, 0);
  return b;
}

// Every depth is stored as one 32-bit value per pixel, in rows from the top without padding;
// bits_per_pixel only records what the bitmap claims to be. The result is black and has no handle
// until it is registered. Sizes are not checked here, so callers reject negative ones first.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bits_per_pixel) {
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits_per_pixel = bits_per_pixel;
  bitmap->pixels.assign(static_cast<std::size_t>(width) * height, 0);
  return bitmap;
}

// The single 1x1 monochrome bitmap, white, made and registered on first use. The create calls
// return it for a zero width or height. Its stock flag keeps DeleteObject from freeing it and lets
// several memory DCs hold it at once.
std::shared_ptr<Bitmap> StockBitmap() {
  static std::shared_ptr<Bitmap> stock = [] {
    auto b = NewBitmap(1, 1, 1);
    b->stock = true;
    b->pixels[0] = 0x00FFFFFF;
    Register(b);
    return b;
  }();
  return stock;
}

namespace {

// Builds an unregistered brush. The mask keeps the 24 color bits and drops whatever flags the
// caller left in the top byte.
std::shared_ptr<Brush> MakeBrush(UINT style, COLORREF color, ULONG_PTR hatch) {
  auto b = std::make_shared<Brush>();
  b->log = {style, color & 0xFFFFFF, hatch};
  return b;
}
// Builds an unregistered pen. A negative width becomes 0, and only the x part of the width carries
// a value.
std::shared_ptr<Pen> MakePen(UINT style, int width, COLORREF color) {
  auto p = std::make_shared<Pen>();
  p->log.lopnStyle = style;
  p->log.lopnWidth = {width < 0 ? 0 : width, 0};
  p->log.lopnColor = color & 0xFFFFFF;
  return p;
}

}  // namespace

// Fills the list on the first call and registers each entry, so stock handles stay the same for
// the whole process. The check for the first call is not synchronized, so callers must hold
// Lock(). Slots that nothing fills stay null and give the same result as an index out of range.
std::shared_ptr<Object> StockObject(int index) {
  static std::vector<std::shared_ptr<Object>>* stock = nullptr;
  if (!stock) {
    stock = new std::vector<std::shared_ptr<Object>>(18);
    auto& s = *stock;
    s[WHITE_BRUSH] = MakeBrush(BS_SOLID, 0xFFFFFF, 0);
    s[LTGRAY_BRUSH] = MakeBrush(BS_SOLID, 0xC0C0C0, 0);
    s[GRAY_BRUSH] = MakeBrush(BS_SOLID, 0x808080, 0);
    s[DKGRAY_BRUSH] = MakeBrush(BS_SOLID, 0x404040, 0);
    s[BLACK_BRUSH] = MakeBrush(BS_SOLID, 0x000000, 0);
    s[NULL_BRUSH] = MakeBrush(BS_NULL, 0, 0);
    s[WHITE_PEN] = MakePen(PS_SOLID, 0, 0xFFFFFF);
    s[BLACK_PEN] = MakePen(PS_SOLID, 0, 0x000000);
    s[NULL_PEN] = MakePen(PS_NULL, 0, 0);
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                  SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
      s[i] = StockFont(i);
    for (auto& o : s)
      if (o) {
        // Marked as stock before the handle exists, so DeleteObject can never free one.
        o->stock = true;
        Register(o);
      }
  }
  if (index < 0 || index >= static_cast<int>(stock->size())) return nullptr;
  return (*stock)[index];
}

// Accepts the Windows convention of passing a system color index plus one in place of a brush
// handle. COLOR_WINDOW is 5, so the value 6 leads to GetSysColorBrush(5). The added one keeps
// index 0 apart from a null brush.
std::shared_ptr<Brush> BrushFor(HBRUSH brush) {
  std::uintptr_t value = reinterpret_cast<std::uintptr_t>(brush);
  if (value >= 1 && value <= COLOR_MENUBAR + 1)
    return FindAs<Brush>(GetSysColorBrush(static_cast<int>(value - 1)), Kind::kBrush);
  return FindAs<Brush>(brush, Kind::kBrush);
}

}  // namespace platform::gdi

using namespace platform::gdi;

namespace {

template <class H>
H Add(std::shared_ptr<Object> object) {
  return ToHandle<H>(Register(std::move(object)));
}

}  // namespace

HGDIOBJ GetStockObject(int index) {
  std::lock_guard lock(Lock());
  auto object = StockObject(index);
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ToHandle<HGDIOBJ>(object->handle);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard lock(Lock());
  return Add<HBRUSH>(MakeBrush(BS_SOLID, color, 0));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH lb{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
  return CreateBrushIndirect(&lb);
}

// Refuses what the painting code cannot draw instead of replacing it with something else.
// CreateHatchBrush comes through here as well, so its hatch index gets the same check.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  std::lock_guard lock(Lock());
  if (!brush) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (brush->lbStyle == BS_HATCHED && brush->lbHatch > HS_DIAGCROSS) {
    Unsupported("CreateBrushIndirect", "hatch", brush->lbHatch);
    return nullptr;
  }
  if (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL && brush->lbStyle != BS_HATCHED) {
    Unsupported("CreateBrushIndirect", "style", brush->lbStyle);
    return nullptr;
  }
  // A hatch value is kept only for hatched brushes, so stray data in the caller's struct does not
  // show up later in GetObjectA.
  return Add<HBRUSH>(
      MakeBrush(brush->lbStyle, brush->lbColor, brush->lbStyle == BS_HATCHED ? brush->lbHatch : 0));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  std::lock_guard lock(Lock());
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    Unsupported("CreatePen", "style", static_cast<unsigned long>(style));
    return nullptr;
  }
  return Add<HPEN>(MakePen(static_cast<UINT>(style), width, color));
}

// Takes no lock of its own, since it touches no shared state before CreatePen, which checks the
// style and locks.
HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

DWORD GetObjectType(HGDIOBJ object) {
  std::lock_guard lock(Lock());
  auto o = Find(HandleValue(object));
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case Kind::kDc:
      // The two DC types share one kind in the table, so the answer comes from dc_kind: memory DCs
      // are told apart from window and paint DCs.
      return static_cast<Dc&>(*o).dc_kind == DcKind::kMemory ? OBJ_MEMDC : OBJ_DC;
    case Kind::kBrush:
      return OBJ_BRUSH;
    case Kind::kPen:
      return OBJ_PEN;
    case Kind::kFont:
      return OBJ_FONT;
    case Kind::kBitmap:
      return OBJ_BITMAP;
    case Kind::kRegion:
      return OBJ_REGION;
    // Icons live in the same table but are not GDI objects to the caller, so they end in the
    // invalid handle error below.
    case Kind::kIcon:
      break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

// Puts the object into the DC and returns the handle it replaces, which callers pass back later to
// restore the DC. Regions are the exception: they return a region type instead of a handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  auto o = Find(HandleValue(object));
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DcState& s = dc->state;
  switch (o->kind) {
    case Kind::kBrush: {
      // The old handle is read before the assignment, because the DC's reference may be the last
      // one keeping a brush with a pending delete alive.
      HGDIOBJ old = ToHandle<HGDIOBJ>(s.brush->handle);
      s.brush = std::static_pointer_cast<Brush>(o);
      return old;
    }
    case Kind::kPen: {
      HGDIOBJ old = ToHandle<HGDIOBJ>(s.pen->handle);
      s.pen = std::static_pointer_cast<Pen>(o);
      return old;
    }
    case Kind::kFont: {
      HGDIOBJ old = ToHandle<HGDIOBJ>(s.font->handle);
      s.font = std::static_pointer_cast<Font>(o);
      return old;
    }
    case Kind::kBitmap: {
      auto bitmap = std::static_pointer_cast<Bitmap>(o);
      if (dc->dc_kind != DcKind::kMemory) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only memory DCs take bitmaps
        return nullptr;
      }
      // Must come before the next check: the bitmap's selected_in already names this DC, and
      // selecting it again would otherwise be refused.
      if (bitmap.get() == s.bitmap.get()) return object;
      // A bitmap can be selected into one memory DC at a time.
      if (!bitmap->stock && bitmap->selected_in != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      HGDIOBJ old = ToHandle<HGDIOBJ>(s.bitmap->handle);
      // The old bitmap is freed for other DCs and the new one is marked as taken. DeleteObject
      // relies on this mark to refuse a bitmap in use. Stock bitmaps are never marked, as many DCs
      // can share one.
      s.bitmap->selected_in = 0;
      if (!bitmap->stock) bitmap->selected_in = dc->handle;
      s.bitmap = bitmap;
      return old;
    }
    case Kind::kRegion: {
      int result = SelectClipRgn(hdc, reinterpret_cast<HRGN>(object));
      // SelectClipRgn reports failure as 0, while SelectObject has to report it as GDI_ERROR for
      // regions, so that one value is translated.
      return reinterpret_cast<HGDIOBJ>(
          static_cast<std::uintptr_t>(result == 0 ? GDI_ERROR : result));
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
}

// The order of the checks decides the result. Stock objects succeed without effect, a bitmap in a
// memory DC is refused, and another object still in use is only marked for later. Only what is
// left is unregistered now.
BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(Lock());
  auto o = Find(HandleValue(object));
  if (!o || o->kind == Kind::kDc || o->kind == Kind::kIcon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;  // stock objects are never freed
  if (o->kind == Kind::kBitmap && static_cast<Bitmap&>(*o).selected_in != 0) {
    // A bitmap selected into a memory DC stays; the caller must deselect it first.
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  if (o->uses > 0) {
    // The handle stays in the table until then, so the DC can keep drawing with the object.
    o->delete_pending = true;  // freed when the last DC lets go of it
    return TRUE;
  }
  // The local reference o keeps the object alive past this call. It is destroyed on return, before
  // the lock is released, since the lock was declared first.
  Unregister(o->handle);
  return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard lock(Lock());
  auto o = Find(HandleValue(object));
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null buffer asks for the size needed. Otherwise at most size bytes are copied, so a short
  // buffer gets the start of the struct, and the count returned says how much was written.
  auto copy = [&](const void* data, int full) {
    if (!buffer) return full;
    int n = size < full ? size : full;
    if (n <= 0) return 0;
    std::memcpy(buffer, data, static_cast<std::size_t>(n));
    return n;
  };
  switch (o->kind) {
    case Kind::kBrush:
      return copy(&static_cast<Brush&>(*o).log, sizeof(LOGBRUSH));
    case Kind::kPen:
      return copy(&static_cast<Pen&>(*o).log, sizeof(LOGPEN));
    case Kind::kFont:
      return copy(&static_cast<Font&>(*o).log, sizeof(LOGFONTA));
    case Kind::kBitmap: {
      auto& b = static_cast<Bitmap&>(*o);
      DIBSECTION ds{};
      ds.dsBm.bmType = 0;
      ds.dsBm.bmWidth = b.width;
      ds.dsBm.bmHeight = b.height;
      // Rows of a device-dependent bitmap are padded to 2 bytes: a monochrome width of 17 gives
      // (17 + 15) / 16 = 2 words, so 4 bytes. DIBs replace this below with 4-byte padding.
      ds.dsBm.bmWidthBytes = ((b.width * b.bits_per_pixel + 15) / 16) * 2;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = static_cast<WORD>(b.bits_per_pixel);
      if (b.dib) {
        // A picture loaded from a file reports the file's depth; only 32-bit pixels are
        // handed out directly (others through GetDIBits).
        ds.dsBm.bmWidthBytes = ((b.width * b.bits_per_pixel + 31) / 32) * 4;
        ds.dsBm.bmBits = b.IsPacked()             ? static_cast<void*>(b.packed.data())
                         : b.bits_per_pixel == 32 ? static_cast<void*>(b.pixels.data())
                                                  : nullptr;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = b.width;
        // In a DIB header a positive height means rows run from the bottom up, and a negative one
        // from the top down.
        ds.dsBmih.biHeight = b.bottom_up ? b.height : -b.height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = static_cast<WORD>(b.bits_per_pixel);
        ds.dsBmih.biCompression = BI_RGB;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(ds.dsBm.bmWidthBytes * b.height);
        // The full DIBSECTION goes only to a buffer large enough for it. A smaller or null buffer
        // is treated as a request for the plain BITMAP at its start.
        if (buffer && static_cast<std::size_t>(size) >= sizeof(DIBSECTION))
          return copy(&ds, sizeof(DIBSECTION));
      }
      return copy(&ds.dsBm, sizeof(BITMAP));
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

// Returns the handle without adding a use, so it stays valid only as long as the object does.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return nullptr;
  Object* o = nullptr;
  switch (type) {
    case OBJ_PEN:
      o = dc->state.pen.get();
      break;
    case OBJ_BRUSH:
      o = dc->state.brush.get();
      break;
    case OBJ_FONT:
      o = dc->state.font.get();
      break;
    case OBJ_BITMAP:
      o = dc->state.bitmap.get();
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  return o ? ToHandle<HGDIOBJ>(o->handle) : nullptr;
}

// Bitmaps.

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return nullptr;
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty size is not an error: the caller gets the shared 1x1 stock bitmap, which is safe to
  // pass to DeleteObject.
  if (width == 0 || height == 0) return ToHandle<HBITMAP>(StockBitmap()->handle);
  Bitmap* target = dc->Target();
  // Only a memory DC that holds a monochrome bitmap gives a monochrome result. A fresh memory DC
  // may hold such a bitmap, so callers wanting color pass a window DC.
  int depth = target && target->IsMono() && dc->dc_kind == DcKind::kMemory ? 1 : 32;
  return Add<HBITMAP>(NewBitmap(width, height, depth));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  std::lock_guard lock(Lock());
  if (width < 0 || height < 0 || planes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bits_per_pixel != 1 && bits_per_pixel != 32) {
    Unsupported("CreateBitmap", "depth", bits_per_pixel);
    return nullptr;
  }
  if (width == 0 || height == 0) return ToHandle<HBITMAP>(StockBitmap()->handle);
  auto b = NewBitmap(width, height, static_cast<int>(bits_per_pixel));
  if (bits) {
    auto* in = static_cast<const std::uint8_t*>(bits);
    if (bits_per_pixel == 1) {
      int row_bytes = ((width + 15) / 16) * 2;  // device-dependent rows are word aligned
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // The leftmost pixel is the highest bit of its byte. For x = 10 that is byte 1, shifted
          // right by 7 - 2 = 5. A set bit becomes white and a clear one black.
          bool set = (in[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
          b->pixels[static_cast<std::size_t>(y) * width + x] = set ? 0x00FFFFFF : 0;
        }
    } else {
      // 32-bit rows have no padding and run from the top down, just like the stored pixels, so a
      // single copy does it.
      std::memcpy(b->pixels.data(), in, b->pixels.size() * 4);
    }
  }
  return Add<HBITMAP>(b);
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  std::lock_guard lock(Lock());
  // Cleared first, so that each failure below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biCompression != BI_RGB ||
      usage != DIB_RGB_COLORS || section) {
    Unsupported("CreateDIBSection", "format (depth)", h.biBitCount);
    return nullptr;
  }
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Multiplied in 64 bits so that large sides cannot overflow. The limit is 2^28 pixels: 32768 by
  // 8192 just passes, and one more row is refused.
  if (static_cast<long long>(h.biWidth) * height > (1LL << 28)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (h.biBitCount == 24) {
    if (h.biHeight < 0) {
      Unsupported("CreateDIBSection", "top-down 24-bit rows", 24);
      return nullptr;
    }
    auto b = NewPackedBitmap(h.biWidth, height);
    // The caller gets the packed bytes, and DcRef, GetDIBits and SetDIBits carry changes between
    // them and the pixels.
    if (bits) *bits = b->packed.data();
    return Add<HBITMAP>(b);
  }
  auto b = NewBitmap(h.biWidth, height, 32);
  b->dib = true;
  b->bottom_up = h.biHeight > 0;
  // Here the caller's pointer leads straight into the pixels that drawing uses, so nothing is
  // copied either way. The vector must not be resized while the bitmap lives, or that pointer
  // would dangle.
  if (bits) *bits = b->pixels.data();
  return Add<HBITMAP>(b);
}

namespace {

// Accepts only uncompressed 24-bit and 32-bit layouts, the two that the row loops below can read
// and write. A null info counts as unsupported.
bool CheckDibHeader(const BITMAPINFO* info) {
  if (!info) return false;
  const auto& h = info->bmiHeader;
  return (h.biBitCount == 32 || h.biBitCount == 24) && h.biCompression == BI_RGB;
}

}  // namespace

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) {
  std::lock_guard lock(Lock());
  auto b = FindAs<Bitmap>(bitmap, Kind::kBitmap);
  if (!b || !info || usage != DIB_RGB_COLORS) {
    SetLastError(b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  // Without a buffer nothing is copied. A depth of 0 asks for the whole header; any other depth
  // asks only for the image size at that depth. For a 5 by 2 bitmap at 24 bits that is 16 bytes a
  // row, so 32.
  if (!bits) {
    // Describe the bitmap.
    if (h.biBitCount == 0) {
      h.biWidth = b->width;
      h.biHeight = b->height;
      h.biPlanes = 1;
      h.biBitCount = static_cast<WORD>(b->bits_per_pixel);
      h.biCompression = BI_RGB;
      h.biSizeImage =
          static_cast<DWORD>(((b->width * b->bits_per_pixel + 31) / 32) * 4 * b->height);
      return 1;
    }
    h.biSizeImage = static_cast<DWORD>(((b->width * h.biBitCount + 31) / 32) * 4 * b->height);
    return 1;
  }
  if (!CheckDibHeader(info) || h.biWidth != b->width) {
    Unsupported("GetDIBits", "format (depth)", h.biBitCount);
    return 0;
  }
  // If a DcRef is active the pixels are already newer than the packed bytes, and loading them
  // again would lose that drawing.
  if (b->sync_depth == 0) b->Pull();
  int out_height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  bool top_down = h.biHeight < 0;
  int bpp = h.biBitCount;
  int stride = ((b->width * bpp + 31) / 32) * 4;
  auto* out = static_cast<std::uint8_t*>(bits);
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    // Bottom-up buffers count scan lines from the bottom row, top-down ones from the top.
    int scan = static_cast<int>(start + i);
    if (scan >= out_height || scan >= b->height) break;
    int src_row = top_down ? scan : b->height - 1 - scan;
    int dst_row = static_cast<int>(i);
    std::uint8_t* o = out + static_cast<std::size_t>(dst_row) * stride;
    const std::uint32_t* r = b->Row(src_row);
    for (int x = 0; x < b->width; ++x) {
      if (bpp == 32) {
        std::memcpy(o + x * 4, &r[x], 4);
      } else {
        o[x * 3] = r[x] & 0xFF;
        o[x * 3 + 1] = (r[x] >> 8) & 0xFF;
        o[x * 3 + 2] = (r[x] >> 16) & 0xFF;
      }
    }
    ++copied;
  }
  return copied;
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
  std::lock_guard lock(Lock());
  auto b = FindAs<Bitmap>(bitmap, Kind::kBitmap);
  if (!b || !bits || usage != DIB_RGB_COLORS) {
    SetLastError(b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!CheckDibHeader(info) || info->bmiHeader.biWidth != b->width) {
    Unsupported("SetDIBits", "format (depth)", info ? info->bmiHeader.biBitCount : 0);
    return 0;
  }
  // Push below rewrites every packed row, so rows outside the requested range have to be loaded
  // first or they would go back with old contents.
  b->Pull();
  const auto& h = info->bmiHeader;
  bool top_down = h.biHeight < 0;
  int in_height = top_down ? -h.biHeight : h.biHeight;
  int bpp = h.biBitCount;
  int stride = ((b->width * bpp + 31) / 32) * 4;
  auto* in = static_cast<const std::uint8_t*>(bits);
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    int scan = static_cast<int>(start + i);
    // Stops at the end of the source image or of the bitmap, whichever is first, so asking for too
    // many lines copies fewer and the return value says how many.
    if (scan >= in_height || scan >= b->height) break;
    int dst_row = top_down ? scan : b->height - 1 - scan;
    int src_row = static_cast<int>(i);
    const std::uint8_t* r = in + static_cast<std::size_t>(src_row) * stride;
    for (int x = 0; x < b->width; ++x) {
      std::uint32_t p;
      if (bpp == 32) {
        std::memcpy(&p, r + x * 4, 4);
      } else {
        p = r[x * 3] | (r[x * 3 + 1] << 8) | (static_cast<std::uint32_t>(r[x * 3 + 2]) << 16);
      }
      // A monochrome bitmap holds only black and white, so any color other than pure black turns
      // white. The top byte is ignored in that test.
      b->Row(dst_row)[x] = b->IsMono() ? ((p & 0xFFFFFF) ? 0xFFFFFF : 0) : p;
    }
    ++copied;
  }
  b->Push();
  return copied;
}

// Regions (rectangles only).

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto r = std::make_shared<Region>();
  // Corners may come in any order and are sorted here: (10, 5, 2, 8) is stored as (2, 5, 10, 8).
  // Later code can then count on left <= right and top <= bottom.
  r->rect = {left < right ? left : right, top < bottom ? top : bottom, left < right ? right : left,
             top < bottom ? bottom : top};
  return Add<HRGN>(r);
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int GetRgnBox(HRGN region, LPRECT rect) {
  std::lock_guard lock(Lock());
  auto r = FindAs<Region>(region, Kind::kRegion);
  if (!r || !rect) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  *rect = r->rect;
  // A region without width or height is still valid: its box is returned and the result is
  // NULLREGION, not an error.
  return (r->rect.left >= r->rect.right || r->rect.top >= r->rect.bottom) ? NULLREGION
                                                                          : SIMPLEREGION;
}

namespace platform::gdi {

// Counts the DCs still in the table, so a test can tell whether each DC it got was also released.
int LiveDeviceContextsForTesting() {
  std::lock_guard guard(Lock());
  int count = 0;
  for (const auto& entry : TheTable().objects)
    if (entry.second->kind == Kind::kDc) ++count;
  return count;
}

}  // namespace platform::gdi
