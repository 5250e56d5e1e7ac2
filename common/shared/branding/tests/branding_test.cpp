/*
 * Checks how CBranding finds texts and pictures below an installation folder named in the
 * registry. The usual order is Install, which writes a language file and stores InstallRoot, then
 * Initialised, then lookups on the object it returns; tests that skip Install work from default
 * texts. The picture test puts a recording function in place of the static loader, so paths, flags
 * and the order of attempts are checked without loading an image.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/shared/Utils/ProductKey.h"
#include "common/shared/branding/CBranding.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::WriteFile;

class BrandingTest : public platform::testing::SandboxTest {
 protected:
  void TearDown() override { CBranding::SetPictureLoader(nullptr); }
  void SetValue(const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, ProductKey::kAddinKey, &key), ERROR_SUCCESS);
    // The size counts the terminating null, which belongs to a REG_SZ value.
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // An installation folder with a language file.
  void Install(const std::string& labels, const std::string& rootSuffix = "") {
    root_ = sandbox_.Path("install");
    ASSERT_TRUE(platform::CreateDirectories(root_));
    // The same key stands in [Other] first, so a lookup that ignored sections would return "Wrong
    // section".
    WriteFile(root_ + "/zu.lang",
              "[Other]\nMain.txtApplicationName=Wrong section\n[Labels]\n" + labels);
    SetValue("InstallRoot", root_ + rootSuffix);
  }
  CBranding Initialised() {
    CBranding branding;
    // EXPECT is used because ASSERT returns without a value, which a function returning CBranding
    // does not allow.
    EXPECT_EQ(branding.Initialize("zu.lang", "MedioraOutlook", "4.6.0"), 0);
    return branding;
  }
  std::string root_;
};

TEST_F(BrandingTest, WithoutALanguageFileTheDefaultsAreFilledIn) {
  CBranding branding = Initialised();
  EXPECT_EQ(branding.GetLanguageFile(), "");
  EXPECT_EQ(branding.GetText("Main.txtApplicationName", "<appname>"), "MedioraOutlook");
  EXPECT_EQ(branding.GetText("About.title", "About <appname>"), "About MedioraOutlook");
  EXPECT_EQ(branding.GetText("About.version", "Version: <version>"), "Version: 4.6.0");
  // A ProductName in the registry takes the place of the name passed to Initialize, as the object
  // initialised after this line shows.
  SetValue("ProductName", "Renamed");
  CBranding renamed = Initialised();
  EXPECT_EQ(renamed.GetText("Main.txtApplicationName", "<appname>"), "Renamed");
}

TEST_F(BrandingTest, PlaceholderRulesAndOrder) {
  CBranding branding = Initialised();
  // For the name and the version the lower-case spelling wins: where both occur, the upper-case
  // one stays as it is, even when it comes first. "<APPNAME>" is replaced when it stands alone.
  // Both spellings of the newline placeholder are replaced in one text.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"<appname> and <APPNAME>", "MedioraOutlook and <APPNAME>"},
      {"<APPNAME> alone", "MedioraOutlook alone"},
      {"<VERSION>/<version>", "<VERSION>/4.6.0"},
      {"one<newline>two<NEWLINE>three", "one\ntwo\nthree"},
      {"100% %s %n %d", "100% %s %n %d"},  // never a format
      {"<N> of <M>", "<N> of <M>"},
      {"<AppName>", "<AppName>"},  // only the two spellings count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(branding.GetText("Missing.key", c.text), c.expected) << c.text;
  }
  // The value placeholders come after the others, every occurrence of each.
  EXPECT_EQ(branding.GetTextWithValue("Missing.key", "<count>,<COUNT>,<value>,<VALUE>,<count>", -5),
            "-5,-5,-5,-5,-5");
  EXPECT_EQ(branding.GetTextWithValue("Missing.key", "<appname>: <value><newline>%d", 7),
            "MedioraOutlook: 7\n%d");
}

TEST_F(BrandingTest, FileTextsWinAndAreNeverFormats) {
  Install(
      "Main.txtApplicationName=<appname> Pro\n"
      "main.txtinformation =  spaced out  \n"
      "Main.txtInformation=second one loses\n"
      "Msg.empty=\n"
      "Msg.percent=50% %s%s%n <count> items\n");
  CBranding branding = Initialised();
  EXPECT_EQ(branding.GetLanguageFile(), root_ + "/zu.lang");
  EXPECT_EQ(branding.GetText("Main.txtApplicationName", "<appname>"), "MedioraOutlook Pro");
  // Three rules meet here: keys match whatever their case, the first of two equal keys wins, and
  // the blanks around a value are dropped.
  EXPECT_EQ(branding.GetText("Main.txtInformation", "default"), "spaced out");
  // An empty value counts as found, so the default is not used.
  EXPECT_EQ(branding.GetText("Msg.empty", "default"), "");
  EXPECT_EQ(branding.GetText("Msg.absent", "default"), "default");
  EXPECT_EQ(branding.GetTextWithValue("Msg.percent", "x", 3), "50% %s%s%n 3 items");
}

TEST_F(BrandingTest, TextsAreCutAt1023Characters) {
  const std::string longText(1500, 'f');
  Install("Long.text=" + longText + "\n");
  CBranding branding = Initialised();
  EXPECT_EQ(branding.GetText("Long.text", "d"), longText.substr(0, 1023));
  const std::string longDefault(1400, 'd');
  // The limit holds for defaults as well as for file texts: 1400 characters come back as the first
  // 1023.
  EXPECT_EQ(branding.GetText("Long.absent", longDefault), longDefault.substr(0, 1023));
  CBranding bare;  // not initialised: no file, the same cut
  EXPECT_EQ(bare.GetText("Long.absent", longDefault).size(), 1023u);
}

TEST_F(BrandingTest, PictureFoldersAndTheResourceFallback) {
  // The stored root ends in a slash here, and the folder names must still have a single one before
  // Icons and Bitmaps.
  Install("", "/");
  CBranding branding = Initialised();
  EXPECT_EQ(branding.GetIconsFolder(), root_ + "/Icons/");
  EXPECT_EQ(branding.GetBitmapsFolder(), root_ + "/Bitmaps/");

  std::vector<CBranding::PictureRequest> seen;
  // Made-up handles that are only compared, to tell which of the two requests supplied the
  // picture.
  HANDLE fromFile = reinterpret_cast<HANDLE>(0x1111);
  HANDLE fromResource = reinterpret_cast<HANDLE>(0x2222);
  // The function captures locals by reference, so it must not be called once this test has ended;
  // the reset below and the one in TearDown see to that.
  CBranding::SetPictureLoader([&](const CBranding::PictureRequest& request) -> HANDLE {
    seen.push_back(request);
    if (request.fromFile)
      return request.path.find("Present") != std::string::npos ? fromFile : nullptr;
    return fromResource;
  });

  EXPECT_EQ(branding.LoadPicture("Present.ico", 265, CBranding::kImageIcon, 32, 32), fromFile);
  // One request means that a file that loads ends the search before the resource is tried.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, root_ + "/Icons/Present.ico");
  EXPECT_EQ(seen[0].flags, CBranding::kLoadFromFile | CBranding::kLoadDefaultColor);
  EXPECT_EQ(seen[0].cx, 32);

  seen.clear();
  // The file is asked for first, then resource 130 with the same flags except kLoadFromFile.
  // Bitmaps carry kLoadMap3DColors where icons carry kLoadDefaultColor.
  EXPECT_EQ(branding.LoadPicture("Missing.bmp", 130, CBranding::kImageBitmap, 0, 0), fromResource);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, root_ + "/Bitmaps/Missing.bmp");
  EXPECT_EQ(seen[0].flags, CBranding::kLoadFromFile | CBranding::kLoadMap3DColors);
  EXPECT_FALSE(seen[1].fromFile);
  EXPECT_EQ(seen[1].resourceId, 130);
  EXPECT_EQ(seen[1].flags, CBranding::kLoadMap3DColors);

  // A name that leaves the picture folder is not looked up as a file.
  seen.clear();
  EXPECT_EQ(branding.LoadPicture("../secret.ico", 7, CBranding::kImageIcon, 0, 0), fromResource);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].fromFile);

  // With no loader set, even the name that loaded above gives null.
  CBranding::SetPictureLoader(nullptr);
  EXPECT_EQ(branding.LoadPicture("Present.ico", 265, CBranding::kImageIcon, 0, 0), nullptr);
}

// The labels are kept between lookups, yet a language file that appears, changes in place (even to
// the same size), is replaced or goes shows at the next lookup. Files are dated an hour back so
// that what was read counts as settled and is kept.
TEST_F(BrandingTest, TheLanguageFileIsReadAgainWhenItAppearsChangesOrGoes) {
  Install("");
  const std::string file = root_ + "/zu.lang";
  // Install is needed for the InstallRoot value; its language file is removed so that the object
  // starts without one.
  ASSERT_EQ(std::remove(file.c_str()), 0);
  CBranding branding = Initialised();
  // Taken once, so that every settled file carries exactly the same dates.
  const time_t anHourAgo = time(nullptr) - 3600;
  auto settle = [&](const std::string& path) {
    const timespec times[2] = {{anHourAgo, 0}, {anHourAgo, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  auto text = [&] { return branding.GetText("Main.txtApplicationName", "default"); };
  EXPECT_EQ(text(), "default");
  EXPECT_EQ(text(), "default") << "still missing";

  WriteFile(file, "[Labels]\nMain.txtApplicationName=One\n");
  settle(file);
  EXPECT_EQ(text(), "One") << "appeared";
  EXPECT_EQ(text(), "One") << "kept";

  WriteFile(file, "[Labels]\nMain.txtApplicationName=Two\n");  // same size, same file
  EXPECT_EQ(text(), "Two") << "changed in place";
  // Dated back, the file has the size and modification time it had while it said "One", so a stale
  // text would show here.
  settle(file);
  EXPECT_EQ(text(), "Two");

  const std::string next = root_ + "/zu.lang.new";
  WriteFile(next, "[Labels]\nMain.txtApplicationName=Six\n");  // same size and dates
  settle(next);
  // The new file has the old one's size and modification time and takes over its name, so neither
  // can reveal the change.
  ASSERT_EQ(std::rename(next.c_str(), file.c_str()), 0);
  EXPECT_EQ(text(), "Six") << "replaced";

  ASSERT_EQ(std::remove(file.c_str()), 0);
  EXPECT_EQ(text(), "default") << "gone";
}

TEST_F(BrandingTest, ARelativeInstallRootCountsAsMissing) {
  // A relative root gives neither a language file nor an icons folder, yet default texts still get
  // their placeholders filled in.
  SetValue("InstallRoot", "relative");
  CBranding branding = Initialised();
  EXPECT_EQ(branding.GetLanguageFile(), "");
  EXPECT_EQ(branding.GetIconsFolder(), "");
  EXPECT_EQ(branding.GetText("Main.txtApplicationName", "<appname>"), "MedioraOutlook");
}

}  // namespace
