// Bitmaps from streams and resources, and saving to streams.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/global_memory.h"
#include "platform/com/hglobal_stream.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/tests/gdiplus_fixture.h"
#include "platform/module/library.h"

namespace {

using namespace Gdiplus;
using gdiplus_test::GdiplusTest;

// Hands back a stream rewound to its start, which the caller must release. The TRUE makes the
// stream free its memory block on the last release.
IStream* StreamWith(const std::string& bytes) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
  LARGE_INTEGER start{};
  EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  return stream;
}

TEST_F(GdiplusTest, StreamsDecodeFromTheirPositionOnlyTheKnownFormats) {
  auto png = Halves(6, 4).EncodePng();
  ASSERT_TRUE(png);
  const std::string picture(png->begin(), png->end());
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 24;
  // The length is given because the text starts with zero bytes; without it the string would end
  // at the first one and add nothing.
  tga += std::string("\x00\x00\xff", 3);
  struct Case {
    const char* name;
    std::string bytes;
    // How far to seek before the load: 4 steps over "HEAD", while 0 leaves those letters in front
    // of the picture and decoding must fail.
    LONGLONG skip;
    Status status;
  } cases[] = {
      {"png", picture, 0, Ok},
      {"png after a header of the caller's", "HEAD" + picture, 4, Ok},
      {"png, read from the wrong place", "HEAD" + picture, 0, UnknownImageFormat},
      {"tga", tga, 0, UnknownImageFormat},
      {"empty", "", 0, UnknownImageFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IStream* stream = StreamWith(c.bytes);
    LARGE_INTEGER skip;
    skip.QuadPart = c.skip;
    ASSERT_EQ(stream->Seek(skip, STREAM_SEEK_SET, nullptr), S_OK);
    // A marker that is not null, so finding null after a failure proves that the call cleared it.
    // It is never followed.
    GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(0x1);
    EXPECT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), c.status);
    if (c.status == Ok) {
      UINT w = 0;
      EXPECT_EQ(GdipGetImageWidth(bitmap, &w), Ok);
      EXPECT_EQ(w, 6u);
      GdipDisposeImage(bitmap);
    } else {
      EXPECT_EQ(bitmap, nullptr);
    }
    stream->Release();
  }
  GpImage* image = nullptr;
  EXPECT_EQ(GdipLoadImageFromStream(nullptr, &image), InvalidParameter);
}

TEST_F(GdiplusTest, SavingToAStreamWritesAtItsPositionAndFailsWhenItIsFull) {
  Bitmap bitmap(8, 8, PixelFormat32bppARGB);
  CLSID png = Encoder(u"image/png");
  IStream* stream = StreamWith("KEEP");
  LARGE_INTEGER end{};
  // StreamWith leaves the position at 0, so without this seek the picture would overwrite "KEEP"
  // instead of following it.
  ASSERT_EQ(stream->Seek(end, STREAM_SEEK_END, nullptr), S_OK);
  ASSERT_EQ(bitmap.Save(stream, &png), Ok);
  LARGE_INTEGER after_header;
  // The length of "KEEP". Decoding from here succeeds only if the save began at the stream's
  // position.
  after_header.QuadPart = 4;
  ASSERT_EQ(stream->Seek(after_header, STREAM_SEEK_SET, nullptr), S_OK);
  auto back = Bitmap::FromStream(stream);
  EXPECT_EQ(back->GetLastStatus(), Ok);
  EXPECT_EQ(back->GetWidth(), 8u);
  stream->Release();

  // A fixed block cannot grow: the save reports the failure instead of a cut picture.
  HGLOBAL small = GlobalAlloc(GMEM_FIXED, 16);
  // The stream takes over the block and frees it when released. Sixteen bytes cannot hold even a
  // PNG's signature and header chunk, which take 8 + 25 = 33.
  ASSERT_EQ(CreateStreamOnHGlobal(small, TRUE, &stream), S_OK);
  EXPECT_EQ(bitmap.Save(stream, &png), Win32Error);
  stream->Release();

  // PNG takes no quality; JPEG a quality in range only.
  long quality = 80;
  EncoderParameters parameters{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
  // Both refused saves share this fresh stream, so its size at the end covers the two of them.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  EXPECT_EQ(bitmap.Save(stream, &png, &parameters), InvalidParameter);
  quality = 101;
  CLSID jpeg = Encoder(u"image/jpeg");
  EXPECT_EQ(bitmap.Save(stream, &jpeg, &parameters), InvalidParameter);
  STATSTG st{};
  ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 0u);  // nothing written by a refused save
  stream->Release();
}

TEST_F(GdiplusTest, ABitmapResourceBecomesABitmapOfItsSize) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  // Loaded through GDI first to learn the expected size, which keeps the test free of fixed
  // dimensions.
  HBITMAP plain = LoadBitmapA(self, MAKEINTRESOURCEA(286));
  ASSERT_NE(plain, nullptr);
  BITMAP info{};
  ASSERT_NE(GetObjectA(plain, sizeof(info), &info), 0);
  DeleteObject(plain);

  Bitmap preview(self, MAKEINTRESOURCEW(286));
  ASSERT_EQ(preview.GetLastStatus(), Ok);
  EXPECT_EQ(static_cast<LONG>(preview.GetWidth()), info.bmWidth);
  EXPECT_EQ(static_cast<LONG>(preview.GetHeight()), info.bmHeight);

  auto missing = Bitmap::FromResource(self, MAKEINTRESOURCEW(287));
  EXPECT_EQ(missing->GetLastStatus(), InvalidParameter);
  // A name in text takes the other path through GdipCreateBitmapFromResource, where it is
  // converted before the lookup. A missing name must fail just as a missing number does.
  auto by_name = Bitmap::FromResource(self, u"NOSUCHBITMAP");
  EXPECT_EQ(by_name->GetLastStatus(), InvalidParameter);
}

}  // namespace
