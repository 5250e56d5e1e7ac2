// The platform's own stock icons and cursors, drawn once with our drawing calls: the colour
// picture on a DIB section and the shape on a monochrome mask (the colour picture carries no
// alpha, so the mask decides what is transparent).
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"

namespace platform::gdi {
namespace {

// Draws the stock icons and cursors and keeps them for the life of the process. StockIcon and
// StockCursor hand their own cache and drawing function to Stock, which draws a number on first
// request, marks the result shared and returns the same handle afterwards. DrawIcon and DrawCursor
// choose a painter for the number, and Make runs it twice, first for the colours and then for the
// mask. On the mask pass a painter must cover in black whatever is to be seen.
constexpr int kSize = 32;

// Draws on both: `colour` on the picture DC, then the same calls on the mask DC in black.
using Painter = std::function<void(HDC dc, bool mask)>;

HICON Make(const Painter& paint, bool is_icon, DWORD hot_x, DWORD hot_y) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, colour);
  PatBlt(dc, 0, 0, kSize, kSize, BLACKNESS);
  paint(dc, false);
  SelectObject(dc, mask);
  // White in the mask is transparent, so the background shows wherever the painter draws nothing.
  PatBlt(dc, 0, 0, kSize, kSize, WHITENESS);
  paint(dc, true);
  // A bitmap should not be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteDC(dc);
  // No alpha: the mask decides.
  auto* pixels = static_cast<std::uint8_t*>(bits);
  // Drawing may have left something in the fourth byte of a pixel, which could be taken for alpha.
  // The last of the 1024 pixels has that byte at 1023 * 4 + 3 = 4095.
  for (int i = 0; i < kSize * kSize; ++i) pixels[i * 4 + 3] = 0;
  ICONINFO icon_info{is_icon ? TRUE : FALSE, hot_x, hot_y, mask, colour};
  HICON icon = CreateIconIndirect(&icon_info);
  // CreateIconIndirect makes its own copies, so both bitmaps are still ours to free.
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

// A filled shape with an outline: in the mask, black.
void Shape(HDC dc, bool mask, COLORREF fill, COLORREF line, const std::function<void(HDC)>& draw) {
  // Both brush and pen turn black for the mask, so the outline is as opaque as the fill.
  HBRUSH brush = CreateSolidBrush(mask ? RGB(0, 0, 0) : fill);
  HPEN pen = CreatePen(PS_SOLID, 1, mask ? RGB(0, 0, 0) : line);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  draw(dc);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void Glyph(HDC dc, bool mask, const char* text, COLORREF colour, int top = 0) {
  if (mask) return;  // inside the shape, which the mask already covers
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  // A larger top lowers the centred text: with 0 its middle is at 16, with 6 at (6 + 32) / 2 = 19.
  RECT r{0, top, kSize, kSize};
  DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old);
  DeleteObject(font);
}

void Disc(HDC dc, bool mask, COLORREF fill, const char* text) {
  Shape(dc, mask, fill, RGB(0, 0, 0), [](HDC d) { Ellipse(d, 1, 1, 31, 31); });
  Glyph(dc, mask, text, RGB(255, 255, 255));
}

HICON DrawIcon(WORD id) {
  switch (id) {
    case 32512:  // application: a window with its title bar
      return Make(
          [](HDC dc, bool mask) {
            Shape(dc, mask, RGB(255, 255, 255), RGB(0, 0, 0),
                  [](HDC d) { Rectangle(d, 2, 4, 30, 28); });
            if (!mask) {
              // Fits just inside the outline, which runs along x 2 and 29 and y 4 and 27: the bar
              // fills x 3 to 28 and y 5 to 9.
              RECT bar{3, 5, 29, 10};
              HBRUSH blue = CreateSolidBrush(RGB(0, 0, 128));
              FillRect(dc, &bar, blue);
              DeleteObject(blue);
            }
          },
          true, 16, 16);
    case 32513:  // error: a red disc with a white cross
      return Make(
          [](HDC dc, bool mask) {
            Shape(dc, mask, RGB(200, 30, 30), RGB(100, 0, 0),
                  [](HDC d) { Ellipse(d, 1, 1, 31, 31); });
            // White strokes on the mask would cut a transparent cross out of the disc.
            if (!mask) {
              HPEN pen = CreatePen(PS_SOLID, 4, RGB(255, 255, 255));
              HGDIOBJ old = SelectObject(dc, pen);
              MoveToEx(dc, 10, 10, nullptr);
              LineTo(dc, 22, 22);
              MoveToEx(dc, 22, 10, nullptr);
              LineTo(dc, 10, 22);
              SelectObject(dc, old);
              DeleteObject(pen);
            }
          },
          true, 16, 16);
    case 32514:  // question
      return Make([](HDC dc, bool mask) { Disc(dc, mask, RGB(30, 90, 200), "?"); }, true, 16, 16);
    case 32515:  // warning: a yellow triangle with "!"
      return Make(
          [](HDC dc, bool mask) {
            Shape(dc, mask, RGB(250, 210, 0), RGB(0, 0, 0), [](HDC d) {
              POINT points[] = {{16, 1}, {31, 29}, {1, 29}};
              Polygon(d, points, 3);
            });
            Glyph(dc, mask, "!", RGB(0, 0, 0), 6);
          },
          true, 16, 16);
    case 32516:  // information
      return Make([](HDC dc, bool mask) { Disc(dc, mask, RGB(30, 90, 200), "i"); }, true, 16, 16);
    case 32517:  // the platform's logo: four coloured tiles
      return Make(
          [](HDC dc, bool mask) {
            const COLORREF colours[] = {RGB(220, 60, 40), RGB(60, 170, 60), RGB(40, 100, 220),
                                        RGB(240, 190, 0)};
            for (int i = 0; i < 4; ++i) {
              // The remainder gives the column and the quotient the row: i = 2 lands at x 3, y 17.
              // Tiles are 12 wide on a step of 14, and the 2 pixel gaps stay transparent.
              const int x = 3 + (i % 2) * 14, y = 3 + (i / 2) * 14;
              Shape(dc, mask, colours[i], colours[i],
                    [x, y](HDC d) { Rectangle(d, x, y, x + 12, y + 12); });
            }
          },
          true, 16, 16);
    default:
      return nullptr;
  }
}

HCURSOR DrawCursor(WORD id) {
  switch (id) {
    case 32512:  // arrow
      // The hot spot 0, 0 is the tip, the first point of the outline.
      return Make(
          [](HDC dc, bool mask) {
            Shape(dc, mask, RGB(255, 255, 255), RGB(0, 0, 0), [](HDC d) {
              POINT points[] = {{0, 0}, {0, 17}, {4, 13}, {7, 20}, {10, 19}, {7, 12}, {12, 12}};
              Polygon(d, points, 7);
            });
          },
          false, 0, 0);
    case 32513:  // text beam
      return Make(
          [](HDC dc, bool mask) {
            Shape(dc, mask, RGB(0, 0, 0), RGB(0, 0, 0), [](HDC d) {
              Rectangle(d, 8, 4, 10, 22);
              Rectangle(d, 5, 3, 13, 5);
              Rectangle(d, 5, 21, 13, 23);
            });
          },
          false, 9, 12);
    case 32514:  // hourglass
      return Make(
          [](HDC dc, bool mask) {
            Shape(dc, mask, RGB(255, 255, 255), RGB(0, 0, 0), [](HDC d) {
              POINT points[] = {{6, 2}, {26, 2}, {17, 16}, {26, 30}, {6, 30}, {15, 16}};
              Polygon(d, points, 6);
            });
          },
          false, 16, 16);
    case 32649:  // pointing hand
      // The hot spot 11, 1 lies on the fingertip, the edge from x 10 to 13 at the top.
      return Make(
          [](HDC dc, bool mask) {
            Shape(dc, mask, RGB(255, 255, 255), RGB(0, 0, 0), [](HDC d) {
              POINT points[] = {{10, 1},  {13, 1},  {13, 11}, {16, 10}, {19, 11},
                                {22, 12}, {25, 14}, {25, 22}, {22, 28}, {12, 28},
                                {5, 20},  {4, 16},  {6, 15},  {10, 18}};
              Polygon(d, points, 14);
            });
          },
          false, 11, 1);
    default:
      return nullptr;
  }
}

std::mutex& StockLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

HICON Stock(std::map<WORD, HICON>& cache, WORD id, HICON (*draw)(WORD)) {
  // Held while drawing, so two threads asking for the same number cannot draw it twice. Lock() is
  // taken inside it; code that took the two in the other order could deadlock.
  std::lock_guard guard(StockLock());
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  HICON icon = draw(id);
  if (icon) {
    std::lock_guard lock(Lock());
    if (auto object = FindAs<Icon>(icon, Kind::kIcon)) object->shared = true;
  }
  // A null is stored too, so an unknown number goes through the drawing function only once.
  cache[id] = icon;
  return icon;
}

}  // namespace

HICON StockIcon(WORD id) {
  // Icons and cursors need separate caches because their numbers overlap: 32512 is the application
  // window here and the arrow in StockCursor.
  static auto* cache = new std::map<WORD, HICON>;
  return Stock(*cache, id, DrawIcon);
}

HCURSOR StockCursor(WORD id) {
  // DrawCursor fits Stock's function pointer only as long as HCURSOR and HICON are the same type.
  static auto* cache = new std::map<WORD, HICON>;
  return Stock(*cache, id, DrawCursor);
}

}  // namespace platform::gdi
