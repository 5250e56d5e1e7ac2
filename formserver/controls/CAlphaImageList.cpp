/*
 * Makes the image lists a toolbar draws from and fills them from strip bitmaps. Create picks the
 * colour depth, which then decides how AddBitmap treats every strip: straight into the normal list
 * at 4 bits, or read out as raw pixels from which the grey and dark copies are computed. AddCopy
 * puts each set of pixels into its list through a short-lived DIB section. LoadBitmap refuses to
 * work until Create has succeeded, which it reads from m_nWidth. The list handles belong to the
 * object and are destroyed by the next Create or the destructor.
 */
#include "formserver/controls/CAlphaImageList.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/framework/afx_base.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/module/aliases.h"
#include "platform/module/library.h"

namespace {

// 1/255, which scales a channel to the range 0 to 1 before a curve is applied.
constexpr double kOneOver255 = 0.00392156862745098;
constexpr COLORREF kSilver = RGB(192, 192, 192);

// 32 when the common controls draw alpha (version 6 on), else 24.
int AlphaDepth() {
  HMODULE comctl = ::LoadLibraryA("comctl32.dll");
  if (comctl == nullptr) return ILC_COLOR24;
  int depth = ILC_COLOR24;
  using GetVersionFn = HRESULT (*)(DLLVERSIONINFO*);
  // The export is looked up at run time; a missing library, a missing export or a failed call all
  // leave the depth at 24 bits.
  if (auto get = reinterpret_cast<GetVersionFn>(
          reinterpret_cast<void*>(::GetProcAddress(comctl, "DllGetVersion")));
      get != nullptr) {
    DLLVERSIONINFO info{};
    // DllGetVersion checks cbSize to know which structure it was given, so it is set before the
    // call.
    info.cbSize = sizeof(info);
    if (SUCCEEDED(get(&info)) && info.dwMajorVersion >= 6) depth = ILC_COLOR32;
  }
  ::FreeLibrary(comctl);
  return depth;
}

// The limits are tested before the cast, so the cast stays in range. Fractions are cut off, not
// rounded: 97.9 gives 97.
BYTE Clamp(double value) {
  if (value <= 0.0) return 0;
  if (value >= 255.0) return 255;
  return static_cast<BYTE>(std::trunc(value));
}

}  // namespace

CAlphaImageList::CAlphaImageList() = default;

CAlphaImageList::~CAlphaImageList() {
  DestroyLists();
}

// Each handle is nulled after its list is destroyed, so Create and the destructor can both call
// this whatever state the lists are in.
void CAlphaImageList::DestroyLists() {
  for (HIMAGELIST* list : {&m_hNormal, &m_hDark, &m_hGrey}) {
    if (*list != nullptr) ImageList_Destroy(*list);
    *list = nullptr;
  }
}

// The weighted brightness goes through a square root, which lifts the middle tones. Pure red (255,
// 0, 0) has luminance 76.2, or 0.299 of full; the root is 0.547, and the result is 139.
BYTE CAlphaImageList::GreyLevel(BYTE red, BYTE green, BYTE blue) {
  // Summed channel by channel in double: white stays 255.
  double luminance = 0.299 * red;
  luminance += 0.587 * green;
  luminance += 0.114 * blue;
  return Clamp(std::sqrt(luminance * kOneOver255) * 255.0);
}

// An exponent above 1 pulls middle tones down and leaves 0 at 0: 128 is 0.502 of full, 0.381 after
// the power, and comes out as 97.
BYTE CAlphaImageList::DarkChannel(BYTE value) {
  return Clamp(std::pow(value * kOneOver255, 1.4) * 255.0);
}

BOOL CAlphaImageList::Create(int width, int height, BOOL use_alpha, int initial_count) {
  // The size goes to -1 before anything can fail, so LoadBitmap refuses after a failed Create.
  m_nWidth = m_nHeight = -1;
  DestroyLists();
  m_nColorDepth = use_alpha ? AlphaDepth() : ILC_COLOR4;
  // ILC_MASK gives each list a mask, which ImageList_AddMasked needs to make silver pixels
  // transparent.
  const UINT flags = static_cast<UINT>(m_nColorDepth) | ILC_MASK;
  m_hNormal = ImageList_Create(width, height, flags, initial_count, 1);
  bool ok = m_hNormal != nullptr;
  // Without alpha only the normal list exists; GetImageList then returns null for the dark and
  // grey kinds.
  if (use_alpha) {
    m_hDark = ImageList_Create(width, height, flags, initial_count, 1);
    m_hGrey = ImageList_Create(width, height, flags, initial_count, 1);
    ok = ok && m_hDark != nullptr && m_hGrey != nullptr;
  }
  if (!ok) return FALSE;
  m_nWidth = width;
  m_nHeight = height;
  return TRUE;
}

// `pixels` must have exactly the layout `info` describes, row padding included, because it is
// copied into the DIB section in one block.
BOOL CAlphaImageList::AddCopy(HIMAGELIST list, const BITMAPINFO& info,
                              const std::vector<BYTE>& pixels, bool masked) {
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr || bits == nullptr) {
    if (dib != nullptr) ::DeleteObject(dib);
    return FALSE;
  }
  std::memcpy(bits, pixels.data(), pixels.size());
  // With 32-bit alpha pixels no mask is given, as the alpha channel carries the transparency;
  // otherwise silver becomes the mask. The list keeps its own copy of the image, so the DIB can be
  // deleted at once. Failure is index -1.
  const int index =
      masked ? ImageList_AddMasked(list, dib, kSilver) : ImageList_Add(list, dib, nullptr);
  ::DeleteObject(dib);
  return index >= 0;
}

BOOL CAlphaImageList::AddBitmap(HBITMAP bitmap) {
  if (m_hNormal == nullptr || bitmap == nullptr) return FALSE;
  if (m_nColorDepth == ILC_COLOR4) return ImageList_AddMasked(m_hNormal, bitmap, kSilver) >= 0;

  BITMAP bm{};
  if (::GetObjectA(bitmap, sizeof(bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight == 0)
    return FALSE;
  // Alpha needs both a 32-bit list and a 32-bit strip. A 24-bit strip in a 32-bit list still takes
  // the silver route.
  const bool alpha = m_nColorDepth == ILC_COLOR32 && bm.bmBitsPixel == 32;
  const int bpp = alpha ? 32 : 24;
  const int width = bm.bmWidth;
  const int height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
  // DIB rows are padded to a multiple of 4 bytes: 50 pixels at 24 bits are 150 bytes, and the
  // stride is 152.
  const size_t stride = ((static_cast<size_t>(width) * bpp / 8) + 3) & ~size_t{3};

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A positive height asks for bottom-up rows. AddCopy builds its DIB section from the same
  // header, so the row order matches there.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<BYTE> source(stride * height);
  HDC screen = ::GetDC(nullptr);
  const int lines = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), source.data(), &info,
                                DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  if (lines != height) return FALSE;

  // Both copies are made from the source pixels; a silver pixel of a 24-bit strip stays silver
  // so it stays transparent.
  std::vector<BYTE> grey = source, dark = source;
  const int step = bpp / 8;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = y * stride + static_cast<size_t>(x) * step;
      // DIB pixels are stored blue, green, red. A fourth byte, when there is one, is alpha; the
      // loop leaves it as copied from the source.
      const BYTE b = source[at], g = source[at + 1], r = source[at + 2];
      if (!alpha && r == 192 && g == 192 && b == 192) continue;
      const BYTE level = GreyLevel(r, g, b);
      grey[at] = grey[at + 1] = grey[at + 2] = level;
      dark[at] = DarkChannel(b);
      dark[at + 1] = DarkChannel(g);
      dark[at + 2] = DarkChannel(r);
    }
  }
  const bool masked = !alpha;
  // All three additions are tried before the results are combined; chaining the calls with &&
  // would skip the later lists after one failure.
  const bool normal_ok = AddCopy(m_hNormal, info, source, masked);
  const bool grey_ok = AddCopy(m_hGrey, info, grey, masked);
  const bool dark_ok = AddCopy(m_hDark, info, dark, masked);
  return normal_ok && grey_ok && dark_ok;
}

BOOL CAlphaImageList::LoadBitmap(UINT id) {
  if (m_nWidth <= 0) return FALSE;
  // LR_CREATEDIBSECTION keeps the resource's own bit depth instead of converting it to the
  // display's, so AddBitmap can recognise a 32-bit strip.
  HBITMAP bitmap =
      static_cast<HBITMAP>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_BITMAP,
                                        0, 0, LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
  if (bitmap == nullptr) return FALSE;
  const BOOL added = AddBitmap(bitmap);
  ::DeleteObject(bitmap);
  return added;
}

// The handle stays owned by this object: callers must not destroy it, and it is dead after the
// next Create.
HIMAGELIST CAlphaImageList::GetImageList(int kind) const {
  switch (kind) {
    case kNormal:
      return m_hNormal;
    case kDark:
      return m_hDark;
    case kGrey:
      return m_hGrey;
    default:
      return nullptr;
  }
}
