// Feeds arbitrary bytes to Picture::LoadMemory and, as a file, to LoadImageA's BMP and icon
// readers. The first byte picks the path and the next two the asked size. A decoded picture
// must hold exactly its pixels, no more than its bytes can describe; every handle made is
// destroyed again. An allocation beyond 2 GiB is a finding (libFuzzer's malloc limit, and the
// replay's own, see common/replay_main.cpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/common/fuzz_root.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = kr_fuzz::ScratchRoot() + "/picture";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int mode = data[0] % 4;
  const int cx = data[1] % 65, cy = data[2] % 65;
  data += 3;
  size -= 3;
  if (mode == 0) {
    auto picture = platform::Picture::LoadMemory(data, size);
    if (!picture) return 0;
    const auto pixels = static_cast<std::size_t>(picture->width()) * picture->height();
    if (picture->empty() || picture->rgba().size() != pixels * 4) __builtin_trap();
    // A BMP holds at most 8 pixels a byte, or 255 a run of two bytes when run-length coded (a
    // run-length picture of up to 65,536 pixels may end early, whatever its bytes).
    if (picture->format() == "bmp" && pixels > std::max<std::size_t>(size * 256, 1u << 16))
      __builtin_trap();
    if (cx && cy) {
      auto scaled = picture->Scaled(cx, cy);
      if (!scaled || scaled->width() != cx || scaled->height() != cy) __builtin_trap();
    }
    return 0;
  }
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const UINT type = mode == 1 ? IMAGE_BITMAP : mode == 2 ? IMAGE_ICON : IMAGE_CURSOR;
  HANDLE image = LoadImageA(nullptr, g_file.c_str(), type, cx, cy, LR_LOADFROMFILE);
  if (!image) return 0;
  if (type == IMAGE_BITMAP) {
    const auto bitmap = static_cast<HBITMAP>(image);
    BITMAP bm{};
    if (GetObjectA(bitmap, sizeof bm, &bm) != static_cast<int>(sizeof bm)) __builtin_trap();
    if ((cx && bm.bmWidth != cx) || (cy && bm.bmHeight != cy)) __builtin_trap();
    DeleteObject(bitmap);
  } else {
    ICONINFO info{};
    if (GetIconInfo(static_cast<HICON>(image), &info)) {
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    DestroyIcon(static_cast<HICON>(image));
  }
  return 0;
}
