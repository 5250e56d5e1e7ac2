/*
 * Loads pictures through the installed loader from a sandboxed installation folder and judges the
 * result by the width of what comes back. SetUp installs the loader, creates the folders, stores
 * InstallRoot and then initialises the branding object. The test passes each case to LoadPicture
 * and reads the width from the returned handle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/shared/Utils/ProductKey.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "platform/base/paths.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

class BrandingPicturesTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    InstallBrandingPictureLoader();
    root_ = sandbox_.Path("install");
    ASSERT_TRUE(platform::CreateDirectories(root_ + "/Icons"));
    ASSERT_TRUE(platform::CreateDirectories(root_ + "/Bitmaps"));
    // Present.ico is the one picture on disk, so the cases naming another file must end at the
    // resource or at nothing.
    std::filesystem::copy_file(std::string(KR_PICTURES_DIR) + "/Icons/Question.ico",
                               root_ + "/Icons/Present.ico");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, ProductKey::kAddinKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExA(key, "InstallRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(root_.c_str()),
                       static_cast<DWORD>(root_.size() + 1)),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(branding_.Initialize("zu.lang", "MedioraOutlook", "4.6.0"), 0);
  }
  // The loader is static and outlives the fixture, so it is cleared for the next test.
  void TearDown() override { CBranding::SetPictureLoader(nullptr); }

  static int Width(HANDLE picture, UINT type) {
    BITMAP info{};
    if (type == CBranding::kImageBitmap) {
      GetObjectA(static_cast<HBITMAP>(picture), sizeof info, &info);
      return info.bmWidth;
    }
    ICONINFO icon{};
    if (!GetIconInfo(static_cast<HICON>(picture), &icon)) return 0;
    GetObjectA(icon.hbmColor, sizeof info, &info);
    // GetIconInfo creates both bitmaps for its caller, who has to delete them; info keeps the
    // width it was given.
    DeleteObject(icon.hbmColor);
    DeleteObject(icon.hbmMask);
    return info.bmWidth;
  }

  std::string root_;
  CBranding branding_;
};

TEST_F(BrandingPicturesTest, FileElseOwnResourceElseNothing) {
  struct Case {
    const char* what;
    const char* file;
    WORD id;
    UINT type;
    int size;
    int width;  // 0: nothing loads
  } cases[] = {
      {"the file", "Present.ico", 265, CBranding::kImageIcon, 16, 16},
      {"the resource when the file is missing", "Missing.ico", 265, CBranding::kImageIcon, 32, 32},
      {"a bitmap resource at its own size", "Missing.bmp", 130, CBranding::kImageBitmap, 0, 48},
      {"neither", "Missing.ico", 999, CBranding::kImageIcon, 32, 0},
      {"no resource number", "Missing.ico", 0, CBranding::kImageIcon, 32, 0},
  };
  for (const auto& c : cases) {
    // The size serves as width and height: the file case asks for 16 and gets 16, while the bitmap
    // asks for 0 and keeps its 48.
    HANDLE picture = branding_.LoadPicture(c.file, c.id, c.type, c.size, c.size);
    if (c.width == 0) {
      EXPECT_EQ(picture, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(picture, nullptr) << c.what;
    EXPECT_EQ(Width(picture, c.type), c.width) << c.what;
  }
}

}  // namespace
