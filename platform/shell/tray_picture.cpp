/*
 * Converts tray icons to pixels and text and back, and paints a taskbar picture from them.
 * TrayIconPixels recovers RGBA from an icon handle, PixelsToText and PixelsFromText carry those
 * bytes through a text form, and DrawTray blends the stored pixels into its slots. DrawTray first
 * measures the balloon, then sizes the canvas from it, paints from back to front and saves a PNG.
 * Canvas and Font tie GDI objects to scopes, so early returns release them too.
 */
#include "platform/shell/tray_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/base/system_colors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"
#include "platform/gdi/window_surface.h"
#include "platform/shell/notify_icon.h"

namespace platform::shell {
namespace {

// 16 * 16 pixels of 4 bytes give 1024 bytes, which is 2048 characters in text form.
constexpr std::size_t kIconBytes = static_cast<std::size_t>(kTrayIconSize) * kTrayIconSize * 4;

// A 32-bit top-down DIB section and a memory DC holding it; everything goes on destruction.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The negative height puts the top row first in memory, so pixel i lies at byte i * 4 in
    // reading order.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The pixel memory belongs to the bitmap, so bits_ is valid only while bitmap_ exists and is
    // not freed separately.
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    // GDI does not delete a bitmap that is still selected into a DC, so the original one goes back
    // first.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  bool ok() const { return bitmap_ && dc_ && bits_; }
  HDC dc() const { return dc_; }
  // Memory order blue, green, red, reserved.
  const std::uint8_t* bits() const { return static_cast<const std::uint8_t*>(bits_); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  void* bits_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

class Font {
 public:
  // A negative height asks for a character height of 12 pixels rather than a cell height.
  explicit Font(int weight)
      : font_(CreateFontA(-12, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma")) {}
  ~Font() { DeleteObject(font_); }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  HFONT get() const { return font_; }

 private:
  HFONT font_;
};

// The rectangle a text needs, word-wrapped at `width` (or on one line when width is 0).
SIZE Measure(HDC dc, HFONT font, const std::string& text, int width) {
  HGDIOBJ old = SelectObject(dc, font);
  // With DT_CALCRECT nothing is drawn; the rectangle is only resized. The 10000 stands in for
  // unlimited room when the text stays on one line.
  RECT r{0, 0, width ? width : 10000, 0};
  DrawTextA(dc, text.c_str(), -1, &r,
            DT_CALCRECT | DT_NOPREFIX | (width ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  return {r.right - r.left, r.bottom - r.top};
}

void Fill(HDC dc, RECT r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A stored icon onto the DC with its transparency.
void DrawStoredIcon(HDC dc, int x, int y, const std::vector<std::uint8_t>& rgba) {
  // Pixels of any other size, including the empty result of PixelsFromText, leave the slot blank.
  if (rgba.size() != kIconBytes) return;
  Picture picture(kTrayIconSize, kTrayIconSize, rgba);
  HBITMAP bitmap = picture.CreateBitmap();
  if (!bitmap) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, kTrayIconSize, kTrayIconSize, source, 0, 0, kTrayIconSize, kTrayIconSize,
             blend);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(bitmap);
}

LPCSTR BalloonIcon(DWORD flags) {
  // The low four bits hold the icon kind; masking ignores option flags above them.
  switch (flags & 0x0F) {
    case NIIF_INFO:
      return IDI_INFORMATION;
    case NIIF_WARNING:
      return IDI_WARNING;
    case NIIF_ERROR:
      return IDI_ERROR;
    default:
      return nullptr;
  }
}

}  // namespace

std::vector<std::uint8_t> TrayIconPixels(HICON icon) {
  // Drawn once over black and once over white: the difference gives each pixel's coverage.
  Canvas black(kTrayIconSize, kTrayIconSize), white(kTrayIconSize, kTrayIconSize);
  if (!black.ok() || !white.ok()) return {};
  PatBlt(black.dc(), 0, 0, kTrayIconSize, kTrayIconSize, BLACKNESS);
  PatBlt(white.dc(), 0, 0, kTrayIconSize, kTrayIconSize, WHITENESS);
  if (!DrawIconEx(black.dc(), 0, 0, icon, kTrayIconSize, kTrayIconSize, 0, nullptr, DI_NORMAL) ||
      !DrawIconEx(white.dc(), 0, 0, icon, kTrayIconSize, kTrayIconSize, 0, nullptr, DI_NORMAL))
    return {};
  std::vector<std::uint8_t> rgba(kIconBytes);
  for (std::size_t i = 0; i < kIconBytes / 4; ++i) {
    const std::uint8_t* b = black.bits() + i * 4;
    const std::uint8_t* w = white.bits() + i * 4;
    // Over black a channel shows c * a / 255, over white the same plus 255 - a, so the difference
    // is 255 - a. For half-covered red, green reads 0 and 127, which gives alpha 128. The clamp
    // absorbs drawing that breaks this relation.
    int alpha = 255 - std::clamp(w[1] - b[1], 0, 255);
    // Divides the coverage back out, with alpha / 2 added for rounding: red 128 at alpha 128
    // returns to 255. Zero alpha yields 0 instead of dividing by zero.
    auto un = [&](int c) {
      return static_cast<std::uint8_t>(alpha ? std::min(255, (c * 255 + alpha / 2) / alpha) : 0);
    };
    // Swaps the DIB's blue, green, red order into red, green, blue.
    rgba[i * 4 + 0] = un(b[2]);
    rgba[i * 4 + 1] = un(b[1]);
    rgba[i * 4 + 2] = un(b[0]);
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
  }
  return rgba;
}

std::string PixelsToText(const std::vector<std::uint8_t>& rgba) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(rgba.size() * 2);
  for (std::uint8_t byte : rgba) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

std::vector<std::uint8_t> PixelsFromText(const std::string& text) {
  // The length is checked first so that the loop's indexing stays inside the text.
  if (text.size() != kIconBytes * 2) return {};
  auto nibble = [](char c) -> int {
    // Accepts only the lower-case digits PixelsToText writes; one other character rejects the
    // whole picture.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> rgba(kIconBytes);
  for (std::size_t i = 0; i < kIconBytes; ++i) {
    int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return {};
    rgba[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return rgba;
}

bool DrawTray(const std::vector<TrayIcon>& all, const std::string& path) {
  std::vector<const TrayIcon*> shown;
  for (const auto& icon : all)
    if (!(icon.state & NIS_HIDDEN)) shown.push_back(&icon);
  const TrayIcon* balloon = nullptr;
  // The highest serial wins among visible icons that have balloon text; on a tie the earlier icon
  // stays.
  for (const TrayIcon* icon : shown)
    if (!icon->balloon_text.empty() && (!balloon || icon->balloon_serial > balloon->balloon_serial))
      balloon = icon;

  // Geometry: the taskbar along the bottom, the tray at its right end, the balloon above.
  constexpr int kTaskbar = 30, kSlot = 22, kPad = 10, kStem = 16, kTextWidth = 260;
  Font title_font(FW_BOLD), text_font(FW_NORMAL);
  // Text must be measured before the final size is known, so a one-pixel canvas supplies the DC.
  Canvas scratch(1, 1);
  SIZE title{0, 0}, text{0, 0};
  LPCSTR kind = nullptr;
  int balloon_w = 0, balloon_h = 0;
  if (balloon) {
    kind = BalloonIcon(balloon->balloon_flags);
    title = Measure(scratch.dc(), title_font.get(), balloon->balloon_title, 0);
    text = Measure(scratch.dc(), text_font.get(), balloon->balloon_text, kTextWidth);
    int head_w = (kind ? 22 : 0) + title.cx + 24;  // icon, title, close box
    // The content width is held between 160 and 520. A 120-pixel head over 260-pixel text gives
    // 260 + 20 = 280.
    balloon_w = std::clamp(std::max<int>(head_w, text.cx), 160, 2 * kTextWidth) + 2 * kPad;
    balloon_h = kPad + std::max<int>(16, title.cy) + 8 + text.cy + kPad;
  }
  int tray_w = std::max<int>(40, 12 + kSlot * static_cast<int>(shown.size()));
  // With a 280-pixel balloon and one icon, tray_w is 40 and the width is the largest of 300, 320
  // and 160, so 320.
  int width = std::max({300, balloon_w + 40, tray_w + 120});
  int top_room = balloon ? 12 + balloon_h + kStem : 12;
  int height = top_room + kTaskbar;
  Canvas canvas(width, height);
  if (!canvas.ok()) return false;
  HDC dc = canvas.dc();

  Fill(dc, {0, 0, width, height - kTaskbar}, SystemColor(COLOR_BACKGROUND));
  RECT bar{0, height - kTaskbar, width, height};
  Fill(dc, bar, SystemColor(COLOR_BTNFACE));
  DrawEdge(dc, &bar, BDR_RAISEDINNER, BF_TOP);
  RECT tray{width - tray_w - 4, bar.top + 4, width - 4, height - 3};
  DrawEdge(dc, &tray, BDR_SUNKENOUTER, BF_RECT);
  int balloon_x = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    int x = tray.left + 8 + kSlot * static_cast<int>(i), y = tray.top + 3;
    DrawStoredIcon(dc, x, y, shown[i]->icon_rgba);
    if (shown[i] == balloon) balloon_x = x + kTrayIconSize / 2;
  }
  if (!balloon) return SaveDCToPng(dc, path);

  // The balloon: a rounded box with a stem down to its icon.
  int right = std::min(width - 8, balloon_x + 48);
  RECT box{right - balloon_w, 12, right, 12 + balloon_h};
  HPEN pen = CreatePen(PS_SOLID, 1, SystemColor(COLOR_INFOTEXT));
  HBRUSH brush = CreateSolidBrush(SystemColor(COLOR_INFOBK));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  RoundRect(dc, box.left, box.top, box.right, box.bottom, 14, 14);
  // The 16-pixel stem base stays at least 8 pixels from either side of the box, clear of the
  // rounded corners, while its tip still points at the icon.
  int stem_left =
      std::clamp(balloon_x - 4, static_cast<int>(box.left) + 8, static_cast<int>(box.right) - 24);
  POINT stem[] = {{stem_left, box.bottom - 1},
                  {balloon_x, box.bottom + kStem - 2},
                  {stem_left + 16, box.bottom - 1}};
  Polygon(dc, stem, 3);
  // Pen and brush must leave the DC before they are deleted.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  DeleteObject(brush);
  // Paints over the outline between box and stem so that they read as one shape.
  Fill(dc, {stem_left + 1, box.bottom - 1, stem_left + 16, box.bottom}, SystemColor(COLOR_INFOBK));

  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, SystemColor(COLOR_INFOTEXT));
  int x = box.left + kPad, y = box.top + kPad;
  if (kind) {
    if (HICON icon = LoadIconA(nullptr, kind))
      DrawIconEx(dc, x, y, icon, 16, 16, 0, nullptr, DI_NORMAL);
    // Moves on even if the icon fails to load, matching the 22 pixels reserved in head_w.
    x += 22;
  }
  HGDIOBJ old_font = SelectObject(dc, title_font.get());
  // Centres a title lower than the 16-pixel icon beside it, and leaves 20 pixels on the right for
  // the close box.
  RECT title_rect{x, y + std::max<int>(0, (16 - title.cy) / 2), box.right - kPad - 20, y + 18};
  DrawTextA(dc, balloon->balloon_title.c_str(), -1, &title_rect,
            DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  // The close box in the corner.
  RECT close{box.right - kPad - 14, y, box.right - kPad, y + 14};
  DrawEdge(dc, &close, BDR_RAISEDINNER, BF_RECT);
  // The second pass is shifted by one pixel to thicken the cross.
  for (int i = 0; i < 2; ++i) {
    MoveToEx(dc, close.left + 4 + i, close.top + 4, nullptr);
    LineTo(dc, close.right - 4 + i, close.bottom - 4);
    MoveToEx(dc, close.right - 5 + i, close.top + 4, nullptr);
    LineTo(dc, close.left + 3 + i, close.bottom - 4);
  }
  SelectObject(dc, text_font.get());
  // Uses the same offsets as balloon_h, so the measured text fits exactly above the bottom
  // padding.
  RECT text_rect{box.left + kPad, y + std::max<int>(16, title.cy) + 8, box.right - kPad,
                 box.bottom - kPad};
  DrawTextA(dc, balloon->balloon_text.c_str(), -1, &text_rect, DT_WORDBREAK | DT_NOPREFIX);
  // old_font is the DC's original font, from before the title font, so neither Font is still
  // selected when it is deleted.
  SelectObject(dc, old_font);
  return SaveDCToPng(dc, path);
}

}  // namespace platform::shell
