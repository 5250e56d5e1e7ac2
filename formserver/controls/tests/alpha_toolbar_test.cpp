/*
 * Exercises the alpha image list and the toolbar built on it by loading test strips and reading
 * the results back as pixels, image counts and control messages. Pixel checks go through Drawn,
 * which paints one image onto a plain background and keeps a copy of the result, so transparency
 * shows up as background colour. The fixture supplies a parent window and sets the common controls
 * version, which decides the colour depth the lists are created with. A test that needs the older
 * version must switch before it calls Create.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formserver/controls/CAlphaToolBar.h"
#include "formserver/controls/tests/test_resource_ids.h"
#include "platform/controls/control_base.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/window_surface.h"
#include "platform/module/aliases.h"
#include "platform/testing/sandbox.h"

namespace {

struct Px {
  int r, g, b;
};

// One image of a list drawn transparently on a plain background, as a toolbar draws it.
class Drawn {
 public:
  // Everything happens here: the image is drawn into a temporary bitmap, the pixels are copied
  // out, and the GDI objects are released, so a Drawn stays usable after the image list is gone.
  Drawn(HIMAGELIST list, int index, COLORREF background, int width = 16, int height = 15)
      : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // 24 bits, bottom-up: no alpha of its own
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, dib);
    RECT all{0, 0, width, height};
    HBRUSH brush = ::CreateSolidBrush(background);
    ::FillRect(dc, &all, brush);
    ::DeleteObject(brush);
    ok_ = ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT) != FALSE;
    // DIB rows are padded to a multiple of 4 bytes. A width of 16 gives 48 bytes and needs no
    // padding; a width of 15 gives 45, which rounds up to 48.
    stride_ = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    // The bits belong to the DIB section, so they must be copied before the bitmap is deleted
    // below.
    pixels_.assign(static_cast<const BYTE*>(bits),
                   static_cast<const BYTE*>(bits) + stride_ * height);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(dib);
  }
  bool ok() const { return ok_; }
  Px At(int x, int y) const {
    // Row 0 of the picture is the last row in memory: at height 15 and stride 48, At(0, 0) starts
    // at byte 14 * 48 = 672. The bytes of a pixel lie in the order blue, green, red, hence the
    // reversed indices.
    const BYTE* p = pixels_.data() + (height_ - 1 - y) * stride_ + static_cast<size_t>(x) * 3;
    return {p[2], p[1], p[0]};
  }

 private:
  int width_, height_;
  size_t stride_ = 0;
  bool ok_ = false;
  std::vector<BYTE> pixels_;
};

class AlphaToolBarTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    platform::SetCommonControlsVersionForTesting(6, 0);
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, "Frame", WS_POPUP | WS_VISIBLE, 0, 0, 320, 60, nullptr,
                                nullptr));
  }
  // The version outlives a single test, so the one that lowers it to 5.82 must not pass that on to
  // the next.
  void TearDown() override { platform::SetCommonControlsVersionForTesting(6, 0); }
  CWnd frame_;
};

TEST_F(AlphaToolBarTest, PixelRulesOfTheCopies) {
  EXPECT_EQ(CAlphaImageList::GreyLevel(128, 128, 128), 180);
  EXPECT_EQ(CAlphaImageList::DarkChannel(128), 97);
  EXPECT_EQ(CAlphaImageList::GreyLevel(255, 255, 255), 255);  // the folded sum would give 254
  EXPECT_EQ(CAlphaImageList::DarkChannel(255), 255);
  EXPECT_EQ(CAlphaImageList::GreyLevel(0, 0, 0), 0);
  EXPECT_EQ(CAlphaImageList::DarkChannel(0), 0);
}

TEST_F(AlphaToolBarTest, AlphaStripGivesGreyAndDarkCopiesWithTheirAlpha) {
  CAlphaImageList images;
  EXPECT_FALSE(images.LoadBitmap(IDR_TEST_ALPHA));  // before Create: nothing loaded
  ASSERT_TRUE(images.Create(16, 15, TRUE, 3));
  EXPECT_EQ(images.GetColorDepth(), ILC_COLOR32);
  ASSERT_TRUE(images.LoadBitmap(IDR_TEST_ALPHA));
  // A button uses the same image index in whichever list is drawn, so the copies need as many
  // images as the normal list.
  for (int kind = 0; kind < 3; ++kind)
    EXPECT_EQ(ImageList_GetImageCount(images.GetImageList(kind)), 3) << kind;
  EXPECT_EQ(images.GetImageList(3), nullptr);

  // Image 0 is (128, 128, 128) at alpha 200. 32-bit pixels are premultiplied, as the platform's
  // DIB sections are: on black a channel shows c, on white c + (255 - 200).
  struct Case {
    int kind, value;
  };
  for (const Case c :
       {Case{0, 128}, Case{CAlphaImageList::kGrey, 180}, Case{CAlphaImageList::kDark, 97}}) {
    SCOPED_TRACE(c.kind);
    Drawn on_black(images.GetImageList(c.kind), 0, RGB(0, 0, 0));
    Drawn on_white(images.GetImageList(c.kind), 0, RGB(255, 255, 255));
    ASSERT_TRUE(on_black.ok());
    EXPECT_NEAR(on_black.At(8, 7).r, c.value, 1);
    // With alpha 200 a white background adds 55, giving 183, 235 and 152 for the three lists. A
    // copy that had lost its alpha would show the same value on white as on black. The tolerance
    // of 1 absorbs rounding in the blend.
    EXPECT_NEAR(on_white.At(8, 7).g, c.value + 55, 1);
  }
  // White stays white in both copies; the transparent corner of image 2 shows the background.
  for (int kind = 0; kind < 3; ++kind) {
    Drawn white(images.GetImageList(kind), 1, RGB(0, 0, 0));
    EXPECT_EQ(white.At(3, 3).r, 255) << kind;
    EXPECT_EQ(white.At(3, 3).b, 255) << kind;
    // Green 200 occurs only in the background, so finding it at the corner proves that nothing was
    // painted there.
    Drawn corner(images.GetImageList(kind), 2, RGB(0, 200, 0));
    EXPECT_EQ(corner.At(0, 0).g, 200) << kind;
  }
}

TEST_F(AlphaToolBarTest, OldCommonControlsTakeTheSilverPathAndKeepItTransparent) {
  // Must come before Create, which settles the colour depth: 24 bits here, against 32 under
  // version 6.0.
  platform::SetCommonControlsVersionForTesting(5, 82);
  CAlphaImageList images;
  ASSERT_TRUE(images.Create(16, 15, TRUE, 3));
  EXPECT_EQ(images.GetColorDepth(), ILC_COLOR24);
  ASSERT_TRUE(images.LoadBitmap(IDR_TEST_SILVER));
  for (int kind = 0; kind < 3; ++kind) {
    Drawn d(images.GetImageList(kind), 2, RGB(0, 200, 0));
    EXPECT_EQ(d.At(0, 0).g, 200) << kind;  // silver background: transparent
    EXPECT_EQ(d.At(0, 0).r, 0) << kind;
  }
  // No blending takes place on this path, so the values are compared exactly. The background 0 is
  // black.
  EXPECT_EQ(Drawn(images.GetImageList(CAlphaImageList::kGrey), 2, 0).At(8, 7).r, 180);
  EXPECT_EQ(Drawn(images.GetImageList(CAlphaImageList::kDark), 2, 0).At(8, 7).r, 97);
  EXPECT_EQ(Drawn(images.GetImageList(CAlphaImageList::kNormal), 2, 0).At(8, 7).r, 128);

  // Without alpha: 16 colours, one list, no copies.
  CAlphaImageList plain;
  ASSERT_TRUE(plain.Create(16, 15, FALSE, 3));
  EXPECT_EQ(plain.GetColorDepth(), ILC_COLOR4);
  EXPECT_EQ(plain.GetImageList(CAlphaImageList::kGrey), nullptr);
  ASSERT_TRUE(plain.LoadBitmap(IDR_TEST_SILVER));
  EXPECT_EQ(ImageList_GetImageCount(plain.GetImageList(0)), 3);
}

TEST_F(AlphaToolBarTest, ToolbarTakesButtonsSizesAndTheNormalAndGreyLists) {
  CAlphaToolBar bar;
  ASSERT_TRUE(bar.Create(&frame_, 0xE800));
  // The three style bits are 0x0800, 0x1000 and 0x8000, together 0x9800; the mask hides the other
  // styles of the window.
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongA(bar.m_hWnd, GWL_STYLE)) &
                (TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT),
            0x9800u);
  ASSERT_TRUE(bar.LoadToolBar(IDR_TEST_ALPHA, TRUE, FALSE));
  EXPECT_EQ(bar.GetToolBarCtrl().GetButtonCount(), 3);
  // The answer packs the width into the low word and the height into the high word.
  const LRESULT size = bar.SendMessage(TB_GETBUTTONSIZE);
  EXPECT_EQ(LOWORD(size), 24);
  EXPECT_EQ(HIWORD(size), 22);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(bar.SendMessage(TB_GETIMAGELIST)),
            bar.GetAlphaImageList().GetImageList(CAlphaImageList::kNormal));
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(bar.SendMessage(TB_GETDISABLEDIMAGELIST)),
            bar.GetAlphaImageList().GetImageList(CAlphaImageList::kGrey));

  CAlphaToolBar missing;
  ASSERT_TRUE(missing.Create(&frame_, 0xE801));
  EXPECT_FALSE(missing.LoadToolBar(IDR_TEST_MISSING, TRUE, FALSE));  // no bitmap of that id
  // A load that fails for want of a bitmap must leave the control without an image list.
  EXPECT_EQ(missing.SendMessage(TB_GETIMAGELIST), 0);
  EXPECT_FALSE(missing.LoadToolBar(999, TRUE, FALSE));  // no toolbar of that id

  // Images skipped: the caller fills the lists, the toolbar still gets them.
  CAlphaToolBar skipped;
  ASSERT_TRUE(skipped.Create(&frame_, 0xE802));
  ASSERT_TRUE(skipped.LoadToolBar(IDR_TEST_ALPHA, TRUE, TRUE));
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(skipped.SendMessage(TB_GETIMAGELIST)),
            skipped.GetAlphaImageList().GetImageList(CAlphaImageList::kNormal));
}

TEST_F(AlphaToolBarTest, ComposerToolbarWithADisabledButtonRenders) {
  CAlphaToolBar bar;
  ASSERT_TRUE(bar.Create(&frame_, 0xE800));
  ASSERT_TRUE(bar.LoadToolBar(IDR_TEST_SMS, TRUE, FALSE));
  bar.MoveWindow(0, 0, 320, 30);
  // Disabling one button brings the disabled image list into the picture. Only the success of the
  // rendering is asserted; the look itself is left to the saved file.
  bar.GetToolBarCtrl().EnableButton(ID_TEST_CHECK, FALSE);
  EXPECT_TRUE(platform::RenderWindowToPng(
      frame_.m_hWnd, platform::testing::ScopedSandbox::ArtefactPath("composer_toolbar.png")));
}

}  // namespace
