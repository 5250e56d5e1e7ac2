// What the GDI+ tests share: a started library in a sandbox, pictures to draw and the encoders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gdi/picture.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/testing/sandbox.h"

namespace gdiplus_test {

class GdiplusTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

  static std::u16string Wide(const std::string& path) { return platform::Cp1252ToUtf16(path); }

  // A picture with a red left half and a blue right half.
  static platform::Picture Halves(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        auto* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = x < width / 2 ? 255 : 0;
        p[2] = x < width / 2 ? 0 : 255;
        p[3] = 255;
      }
    return platform::Picture(width, height, std::move(rgba));
  }

  // Saves a small picture for a person to look at, each pixel a square of `zoom` pixels.
  static void SaveForViewing(const platform::Picture& picture, const std::string& name,
                             int zoom = 8) {
    const int w = picture.width() * zoom, h = picture.height() * zoom;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          rgba[(static_cast<size_t>(y) * w + x) * 4 + c] =
              picture.rgba()[(static_cast<size_t>(y / zoom) * picture.width() + x / zoom) * 4 + c];
    EXPECT_TRUE(platform::Picture(w, h, std::move(rgba))
                    .SavePng(platform::testing::ScopedSandbox::ArtefactPath(name)));
  }

  static CLSID Encoder(const std::u16string& mime) {
    UINT count = 0, size = 0;
    EXPECT_EQ(Gdiplus::GetImageEncodersSize(&count, &size), Gdiplus::Ok);
    std::vector<BYTE> buffer(size);
    auto* info = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    EXPECT_EQ(Gdiplus::GetImageEncoders(count, size, info), Gdiplus::Ok);
    for (UINT i = 0; i < count; ++i)
      if (mime == info[i].MimeType) return info[i].Clsid;
    ADD_FAILURE() << "no encoder";
    return CLSID{};
  }

  ULONG_PTR token_ = 0;
};

}  // namespace gdiplus_test
