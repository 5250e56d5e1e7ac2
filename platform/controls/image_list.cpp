/*
 * Keeps lists of equally sized images in memory and cuts, draws and exports them. A handle is the
 * address of an ImageList and is honoured while that address is in a process-wide set, so calls
 * look it up there before touching the list. Bitmaps and icons are read as Pictures and cut into
 * tiles, with masks folded into the alpha byte at that moment, so no separate mask is stored.
 * Drawing blends the straight pixels, premultiplies them, and puts them on the target through a
 * temporary DIB section. The mutex guards the set of lists, not the contents of a list.
 */
#include "platform/controls/image_list.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/window/window.h"

namespace {

// Straight (not premultiplied) pixels 0xAARRGGBB, rows top to bottom.
struct Image {
  // Pixel (x, y) is at y * cx + x. The image does not record its own size, so it can be read only
  // with the cx and cy of the list that cut it.
  std::vector<std::uint32_t> pixels;
};

class ImageList {
 public:
  // Checks nothing itself: Cut divides by cx_, so the size must already be positive, which
  // ImageList_Create ensures.
  ImageList(int cx, int cy, UINT flags) : cx_(cx), cy_(cy), flags_(flags) {}

  int cx() const { return cx_; }
  int cy() const { return cy_; }
  bool masked() const { return (flags_ & ILC_MASK) != 0; }
  // Hands out the live vector. Adding or erasing through it can invalidate references to images
  // taken earlier.
  std::vector<Image>& images() { return images_; }
  COLORREF background = CLR_NONE;

  // Images cut from a strip; each pixel goes through `transparent` (x, y within the strip).
  template <class Transparent>
  std::vector<Image> Cut(const platform::Picture& strip, Transparent transparent) const {
    std::vector<Image> out;
    // Whole images only: a strip 70 wide with cx_ 16 gives 4 images, and its last 6 columns are
    // left out.
    const int n = strip.width() / cx_;
    for (int i = 0; i < n; ++i) {
      Image image;
      // Starts as transparent black, so the rows that a strip lower than cy_ cannot fill stay
      // invisible.
      image.pixels.assign(static_cast<std::size_t>(cx_) * cy_, 0);
      for (int y = 0; y < cy_ && y < strip.height(); ++y)
        for (int x = 0; x < cx_; ++x) {
          const int sx = i * cx_ + x;
          const std::uint8_t* p =
              &strip.rgba()[(static_cast<std::size_t>(y) * strip.width() + sx) * 4];
          std::uint32_t alpha = p[3];
          // Only the alpha is cleared. The colour stays in the pixel, which lets ILD_IMAGE show it
          // later.
          if (transparent(sx, y, p)) alpha = 0;
          image.pixels[static_cast<std::size_t>(y) * cx_ + x] =
              (alpha << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
      out.push_back(std::move(image));
    }
    return out;
  }

 private:
  int cx_, cy_;
  UINT flags_;
  std::vector<Image> images_;
};

std::mutex g_lists_lock;
// Owns the lists in it: ImageList_Create gives up its pointer to the set and ImageList_Destroy
// takes it back.
std::set<ImageList*> g_lists;

// The list behind a handle, or null (ERROR_INVALID_HANDLE) for an unknown one.
ImageList* Find(HIMAGELIST handle) {
  // The handle is compared as an address and not dereferenced, so a stale or made-up one is
  // refused without reading its memory. The lock ends on return; the pointer is good until the
  // list is destroyed.
  std::lock_guard lock(g_lists_lock);
  auto* list = reinterpret_cast<ImageList*>(handle);
  if (!g_lists.count(list)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return list;
}

// Refuses -1 as well, so functions that give -1 a meaning must test for it before calling this.
bool ValidIndex(ImageList& list, int index) {
  if (index >= 0 && index < static_cast<int>(list.images().size())) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Common to ImageList_Add and ImageList_Replace. A strip that cannot be read or is narrower than
// one image gives no result, so a result holds at least one image.
std::optional<std::vector<Image>> CutWithMask(ImageList& list, HBITMAP image, HBITMAP mask) {
  auto strip = platform::Picture::FromBitmap(image);
  if (!strip || strip->width() < list.cx()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::optional<platform::Picture> mask_picture;
  if (mask && list.masked()) mask_picture = platform::Picture::FromBitmap(mask);
  return list.Cut(*strip, [&](int x, int y, const std::uint8_t*) {
    // Pixels beyond the edge of a smaller mask keep the alpha of the strip, as they do when there
    // is no mask.
    if (!mask_picture || x >= mask_picture->width() || y >= mask_picture->height()) return false;
    const std::uint8_t* m =
        &mask_picture->rgba()[(static_cast<std::size_t>(y) * mask_picture->width() + x) * 4];
    // White means that all three channels are above 127: grey 128 is transparent, while pure red
    // (255, 0, 0) is not.
    return m[0] > 127 && m[1] > 127 && m[2] > 127;
  });
}

// A 32-bit top-down DIB section of premultiplied pixels (the caller deletes it).
HBITMAP MakeBitmap(int width, int height, const std::vector<std::uint32_t>& premultiplied) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // The negative height makes the rows run top to bottom, the order of the pixel vector, so one
  // straight copy fills the bitmap. The vector must hold exactly width * height entries.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits)
    std::copy(premultiplied.begin(), premultiplied.end(), static_cast<std::uint32_t*>(bits));
  return bitmap;
}

std::uint32_t Premultiply(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  // Adding 127 rounds to the nearest value: channel 100 at alpha 128 gives (12800 + 127) / 255 =
  // 50.
  auto c = [&](int shift) { return (((p >> shift) & 0xFF) * a + 127) / 255; };
  return (a << 24) | (c(16) << 16) | (c(8) << 8) | c(0);
}

// Works on straight pixels and keeps their alpha, so it must run before Premultiply. At 25
// percent, a channel of 200 mixed with 0 becomes 150.
std::uint32_t Mix(std::uint32_t p, COLORREF with, int percent) {
  const std::uint32_t r = GetRValue(with), g = GetGValue(with), b = GetBValue(with);
  auto m = [&](int shift, std::uint32_t other) {
    return (((p >> shift) & 0xFF) * (100 - percent) + other * percent) / 100;
  };
  return (p & 0xFF000000u) | (m(16, r) << 16) | (m(8, g) << 8) | m(0, b);
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  if (cx <= 0 || cy <= 0 || initial < 0 || grow < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto list = std::make_unique<ImageList>(cx, cy, flags);
  std::lock_guard lock(g_lists_lock);
  // Inserted before release(), so that the list is still freed if the insertion throws.
  g_lists.insert(list.get());
  return reinterpret_cast<HIMAGELIST>(list.release());
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  std::lock_guard lock(g_lists_lock);
  auto* list = reinterpret_cast<ImageList*>(handle);
  // The erase is both the check and the claim: a second call with the same handle finds nothing
  // and fails instead of deleting twice.
  if (!g_lists.erase(list)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::unique_ptr<ImageList> gone(list);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  auto* list = Find(handle);
  return list ? static_cast<int>(list->images().size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
  auto* list = Find(handle);
  if (!list || !cx || !cy) return FALSE;
  *cx = list->cx();
  *cy = list->cy();
  return TRUE;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
  auto* list = Find(handle);
  if (!list) return -1;
  auto images = CutWithMask(*list, image, mask);
  if (!images) return -1;
  // Taken before appending: a list of 3 images that gains 4 answers 3, and the new ones are 3 to
  // 6.
  const int first = static_cast<int>(list->images().size());
  for (auto& i : *images) list->images().push_back(std::move(i));
  return first;
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask_color) {
  auto* list = Find(handle);
  if (!list) return -1;
  auto strip = platform::Picture::FromBitmap(image);
  if (!strip || strip->width() < list->cx()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const bool masked = list->masked() && mask_color != CLR_NONE;
  // The match is exact on red, green and blue; a shade one step away stays visible. Pixels that do
  // not match keep the alpha of the bitmap.
  auto images = list->Cut(*strip, [&](int, int, const std::uint8_t* p) {
    return masked && RGB(p[0], p[1], p[2]) == mask_color;
  });
  const int first = static_cast<int>(list->images().size());
  for (auto& i : images) list->images().push_back(std::move(i));
  return first;
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
  auto* list = Find(handle);
  if (!list) return -1;
  if (index != -1 && !ValidIndex(*list, index)) return -1;
  // The icon drawn at the list's size onto a transparent canvas gives its pixels and alpha.
  std::vector<std::uint32_t> blank(static_cast<std::size_t>(list->cx()) * list->cy(), 0);
  HBITMAP canvas = MakeBitmap(list->cx(), list->cy(), blank);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, canvas);
  const BOOL drawn = DrawIconEx(dc, 0, 0, icon, list->cx(), list->cy(), 0, nullptr, DI_NORMAL);
  // GDI does not delete a bitmap that is selected into a DC, so the canvas is taken out before it
  // is read and deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  std::optional<platform::Picture> picture;
  if (drawn) picture = platform::Picture::FromBitmap(canvas);
  DeleteObject(canvas);
  if (!picture) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // The canvas has the size of one image, so the cut gives one. The test answers false throughout
  // because the drawn alpha already holds the transparency.
  auto images = list->Cut(*picture, [](int, int, const std::uint8_t*) { return false; });
  if (images.empty()) return -1;
  if (index == -1) {
    list->images().push_back(std::move(images.front()));
    return static_cast<int>(list->images().size()) - 1;
  }
  list->images()[static_cast<std::size_t>(index)] = std::move(images.front());
  return index;
}

BOOL ImageList_Replace(HIMAGELIST handle, int index, HBITMAP image, HBITMAP mask) {
  auto* list = Find(handle);
  if (!list || !ValidIndex(*list, index)) return FALSE;
  auto images = CutWithMask(*list, image, mask);
  if (!images || images->empty()) return FALSE;
  list->images()[static_cast<std::size_t>(index)] = std::move(images->front());
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
  auto* list = Find(handle);
  if (!list) return FALSE;
  if (index == -1) {
    list->images().clear();
    return TRUE;
  }
  if (!ValidIndex(*list, index)) return FALSE;
  // Later images move down by one: after removing 1 of four images, the former 2 and 3 are 1 and
  // 2, so indexes held by callers shift.
  list->images().erase(list->images().begin() + index);
  return TRUE;
}

HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT flags) {
  auto* list = Find(handle);
  if (!list || !ValidIndex(*list, index)) return nullptr;
  const Image& image = list->images()[static_cast<std::size_t>(index)];
  std::vector<std::uint32_t> colour = image.pixels;
  bool any_alpha = false;
  for (auto p : colour) any_alpha = any_alpha || (p >> 24) != 0;
  HBITMAP colour_bitmap = MakeBitmap(list->cx(), list->cy(), colour);
  // The mask marks transparent pixels white, for a list whose pixels are all transparent.
  std::vector<std::uint32_t> mask(colour.size());
  for (std::size_t i = 0; i < colour.size(); ++i)
    mask[i] = (colour[i] >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
  HBITMAP mask_bitmap = MakeBitmap(list->cx(), list->cy(), mask);
  // TRUE makes it an icon rather than a cursor. CreateIconIndirect copies both bitmaps, which is
  // why they are deleted below.
  ICONINFO info{TRUE, 0, 0, mask_bitmap, colour_bitmap};
  HICON icon = any_alpha ? CreateIconIndirect(&info) : nullptr;
  // Where the mask is white, a masked icon combines its colour with the background by XOR. Colours
  // left under zero alpha would then show, whereas black changes nothing.
  if (!any_alpha) {
    // Wholly transparent: an icon without visible pixels.
    for (auto& p : colour) p = 0;
    DeleteObject(colour_bitmap);
    colour_bitmap = MakeBitmap(list->cx(), list->cy(), colour);
    info.hbmColor = colour_bitmap;
    icon = CreateIconIndirect(&info);
  }
  DeleteObject(colour_bitmap);
  DeleteObject(mask_bitmap);
  return icon;
}

BOOL ImageList_DrawEx(HIMAGELIST handle, int index, HDC dc, int x, int y, int dx, int dy,
                      COLORREF background, COLORREF foreground, UINT style) {
  auto* list = Find(handle);
  if (!list || !ValidIndex(*list, index) || !dc) return FALSE;
  // Zero or a negative value means the full size, and a larger one is cut down: dx 40 on a list 16
  // wide draws 16. A smaller one draws the top left part, unscaled.
  const int w = dx > 0 ? std::min(dx, list->cx()) : list->cx();
  const int h = dy > 0 ? std::min(dy, list->cy()) : list->cy();
  const Image& image = list->images()[static_cast<std::size_t>(index)];
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  auto source = [&](int px, int py) {
    return image.pixels[static_cast<std::size_t>(py) * list->cx() + px];
  };

  // Handled first and returns, so the background and blend styles have no effect with it. Alpha of
  // 128 or more counts as opaque and becomes black.
  if (style & ILD_MASK) {
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px)
        out[static_cast<std::size_t>(py) * w + px] =
            (source(px, py) >> 24) >= 128 ? 0xFF000000u : 0xFFFFFFFFu;
    HBITMAP bitmap = MakeBitmap(w, h, out);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return TRUE;
  }

  // The order matters: the list's colour is filled in first, then ILD_TRANSPARENT drops whatever
  // background was chosen, even an explicit one.
  if (background == CLR_DEFAULT) background = list->background;
  if (style & ILD_TRANSPARENT) background = CLR_NONE;
  COLORREF blend_colour = (foreground == CLR_DEFAULT || foreground == CLR_NONE)
                              ? GetSysColor(COLOR_HIGHLIGHT)
                              : foreground;
  // The 50 percent blend wins when both bits are set.
  const int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      std::uint32_t p = source(px, py);
      // The alpha is forced before premultiplying; done afterwards, a hidden pixel would already
      // have lost its colour.
      if (style & ILD_IMAGE) p |= 0xFF000000u;
      if (blend) p = Mix(p, blend_colour, blend);
      out[static_cast<std::size_t>(py) * w + px] = Premultiply(p);
    }
  if (background != CLR_NONE) {
    RECT area{x, y, x + w, y + h};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
  }
  HBITMAP bitmap = MakeBitmap(w, h, out);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The constant 255 leaves the alpha of the pixels alone, and equal source and target sizes avoid
  // stretching.
  const BOOL ok = AlphaBlend(dc, x, y, w, h, memory, 0, 0, w, h,
                             BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return ok;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF color) {
  auto* list = Find(handle);
  if (!list) return CLR_NONE;
  const COLORREF previous = list->background;
  list->background = color;
  return previous;
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
  auto* list = Find(handle);
  return list ? list->background : CLR_NONE;
}
