// Pictures, sounds and clips: scaling, transparency, types, refused files, thumbnails, playing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "formserver/views/mms/tests/mms_test_util.h"
#include "platform/base/special_folders.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/shell_execute.h"

namespace {

using mms_test::Put;

// Tests that need files use this fixture for its sandbox_; the size table below needs none and is
// a plain TEST.
class MmsMediaTest : public platform::testing::SandboxTest {
 protected:
  // The shell record outlives a test, so it is emptied here; otherwise requests left by a playing
  // test would be counted by the next one that reads the record.
  void TearDown() override { platform::shell::ClearShellRecord(); }
};

TEST(MmsPictureSize, ScaledIntoTheBox) {
  const struct {
    int boxWidth, boxHeight, width, height, outWidth, outHeight;
  } cases[] = {
      {640, 480, 2000, 1000, 640, 320},  // factor 0.32
      {640, 480, 100, 100, 100, 100},    // fits: kept
      {0, 0, 5000, 5000, 5000, 5000},    // no limit: never scaled
      {640, 480, 10000, 10, 640, 1},     // a side never goes below one pixel
      {640, 0, 2000, 1000, 640, 320},    // the width alone limits
      {640, 0, 600, 9000, 600, 9000},   {0, 100, 50, 400, 12, 100}, {1, 1, 3, 100000, 1, 1},
  };
  for (const auto& c : cases) {
    // ScaledSize overwrites the width and height it is given, so it works on copies and the
    // failure messages can still show the original size.
    int width = c.width, height = c.height;
    MmsImageItem::ScaledSize(c.boxWidth, c.boxHeight, width, height);
    EXPECT_EQ(width, c.outWidth) << c.width << "x" << c.height << " in " << c.boxWidth << "x"
                                 << c.boxHeight;
    EXPECT_EQ(height, c.outHeight)
        << c.width << "x" << c.height << " in " << c.boxWidth << "x" << c.boxHeight;
  }
  EXPECT_FLOAT_EQ(MmsImageItem::GetScaleFactor(640, 480, 2000, 1000), 0.32f);
  // A picture that exactly fills the box must give exactly 1, hence the strict comparison; 0.32
  // has no exact float form and is compared with tolerance.
  EXPECT_EQ(MmsImageItem::GetScaleFactor(640, 480, 640, 480), 1.0f);
}

TEST_F(MmsMediaTest, PicturesShrinkAndLeaveAsJpeg) {
  MmsSlide slide;
  slide.SetImageOptions(70, 640, 480, false);
  // The file holds JPEG bytes under a .gif name. The Content-ID comes from the second argument and
  // the format the picture leaves in, so it is big.jpg whatever the file is called.
  ASSERT_TRUE(slide.SetImageFromFile(mms_test::JpegFile(sandbox_, "big.gif", 2000, 1000), "big"));
  const MmsImageItem* image = slide.GetImage();
  EXPECT_EQ(image->GetContentId(), "big.jpg");
  EXPECT_EQ(image->GetContentType(), "image/jpeg");
  EXPECT_EQ(image->GetSourcePicture()->width(), 2000) << "the source stays as loaded";
  EXPECT_EQ(image->GetWorkingPicture()->width(), 640);
  EXPECT_EQ(image->GetWorkingPicture()->height(), 320);
  EXPECT_EQ(image->GetWorkingPicture()->format(), "jpeg") << "what the recipient sees";
  // The size of an item is that of its whole MIME part as written, not of the picture bytes alone,
  // so page and list sizes reflect what is sent.
  EXPECT_EQ(image->GetSize(),
            static_cast<double>(image->WriteMimePart(Mm7Writer::kSoapBoundary).size()));

  // New options take effect when the page is measured again.
  const std::string before = image->GetEncodedData();
  // A 0 x 0 box lifts the limit. The width returns to 2000 because the working picture is made
  // again from the untouched source, not from the 640-pixel version.
  slide.SetImageOptions(70, 0, 0, true);
  EXPECT_EQ(slide.GetImage()->GetWorkingPicture()->width(), 2000);
  EXPECT_NE(slide.GetImage()->GetEncodedData(), before);

  // A failed load leaves the page without its picture (and without a clip).
  EXPECT_FALSE(slide.SetImageFromFile(Put(sandbox_, "junk.jpg", "not a picture"), "junk"));
  EXPECT_FALSE(slide.HasImage());
}

// The loaded picture keeps its transparency; the item flattens it onto white, since JPEG has no
// alpha channel.
TEST_F(MmsMediaTest, TransparentPixelsBecomeWhite) {
  // A 2 x 1 GIF: a transparent pixel, then a red one.
  const unsigned char gif[] = {'G', 'I',  'F', '8', '9',  'a',  2, 0, 1, 0,    0x80, 0, 0,    0, 0,
                               0,   0xFF, 0,   0,   0x21, 0xF9, 4, 1, 0, 0,    0,    0, 0x2C, 0, 0,
                               0,   0,    2,   0,   1,    0,    0, 2, 2, 0x44, 0x0A, 0, 0x3B};
  // The length is passed along because the data holds zero bytes, at which a string built from the
  // pointer alone would end.
  const std::string path =
      Put(sandbox_, "clear.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  auto loaded = platform::Picture::LoadFile(path);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->rgba()[3], 0) << "the first pixel is transparent as loaded";
  MmsImageItem item(100, 0, 0);
  ASSERT_TRUE(item.LoadFromFile(path, "clear"));
  const auto& source = item.GetSourcePicture()->rgba();
  // The source has not been through JPEG, so its two pixels can be compared exactly: opaque white,
  // then the red one unchanged.
  EXPECT_EQ(std::vector<std::uint8_t>(source.begin(), source.begin() + 8),
            (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 0, 0, 255}));
  const auto& working = item.GetWorkingPicture()->rgba();
  // The working picture has been through JPEG, where neighbouring pixels affect each other. Even
  // at quality 100 the white beside the red is only required to stay above 200.
  EXPECT_GT(working[0], 200);
  EXPECT_GT(working[1], 200);
  EXPECT_GT(working[2], 200);
}

TEST_F(MmsMediaTest, SoundAndClipTypes) {
  const std::string bytes = mms_test::SoundBytes(100);
  MmsSlide slide;
  // The extension is matched ignoring case but goes into the Content-ID as given, hence song.MID.
  ASSERT_TRUE(slide.SetAudioFromFile(Put(sandbox_, "song.MID", bytes), "song", "MID"));
  EXPECT_EQ(slide.GetAudio()->GetContentType(), "audio/midi");
  EXPECT_EQ(slide.GetAudioContentId(), "song.MID");
  EXPECT_EQ(std::string(slide.GetAudio()->GetData().begin(), slide.GetAudio()->GetData().end()),
            bytes);

  // A null type marks a load that must be refused: an unsupported extension, an empty file, a
  // sound extension offered as a clip, or a clip extension offered as a sound.
  const struct {
    const char* file;
    std::string bytes;
    const char* extension;
    bool video;
    const char* type;
  } cases[] = {
      {"a.amr", bytes, "amr", false, "audio/amr"}, {"a.wav", bytes, "Wav", false, "audio/x-wav"},
      {"c.3gp", bytes, "3GP", true, "video/3gpp"}, {"song.mp3", bytes, "mp3", false, nullptr},
      {"empty.wav", "", "wav", false, nullptr},    {"clip.wav", bytes, "wav", true, nullptr},
      {"sound.3gp", bytes, "3gp", false, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh page for each case, so that an item left by an earlier case cannot satisfy or spoil
    // the checks.
    MmsSlide page;
    const std::string path = Put(sandbox_, c.file, c.bytes);
    const bool ok = c.video ? page.SetVideoFromFile(path, "n", c.extension)
                            : page.SetAudioFromFile(path, "n", c.extension);
    EXPECT_EQ(ok, c.type != nullptr) << c.file;
    if (c.type) {
      // The cast gives both branches of the conditional one type: the clip becomes a base pointer,
      // and the sound then converts by itself.
      const MmsMediaItem* item =
          c.video ? static_cast<const MmsMediaItem*>(page.GetVideo()) : page.GetAudio();
      EXPECT_EQ(item->GetContentType(), c.type) << c.file;
    } else {
      EXPECT_FALSE(page.HasAudio() || page.HasVideo()) << c.file;
    }
  }
  // The page still holds song.MID from above, so this also shows that a failed load drops the
  // sound it was meant to replace.
  EXPECT_FALSE(slide.SetAudioFromFile(sandbox_.Path("missing.wav"), "missing", "wav"));
  EXPECT_FALSE(slide.HasAudio());

  // A sound of 4 GB or more does not fit the 32-bit length (a sparse file takes no room).
  const std::string huge = Put(sandbox_, "huge.wav", "");
  // One byte past 4 GiB is chosen because 4294967297 cut to 32 bits is 1, which would pass for a
  // valid short length.
  std::filesystem::resize_file(huge, (std::uintmax_t{1} << 32) + 1);
  EXPECT_FALSE(slide.SetAudioFromFile(huge, "huge", "wav"));
  EXPECT_FALSE(slide.HasAudio());
}

// The steps build on each other: each load starts from what the previous one left on the page, so
// their order matters.
TEST_F(MmsMediaTest, ClipsAndPicturesExcludeEachOther) {
  MmsSlide slide;
  const std::string clip = Put(sandbox_, "c.3gp", "clip bytes");
  const std::string jpeg = mms_test::JpegFile(sandbox_, "p.jpg", 4, 4);
  const std::string sound = Put(sandbox_, "s.wav", "sound");
  ASSERT_TRUE(slide.SetVideoFromFile(clip, "c", "3gp"));
  ASSERT_TRUE(slide.SetImageFromFile(jpeg, "p"));
  EXPECT_FALSE(slide.HasVideo()) << "a picture removes the clip";
  ASSERT_TRUE(slide.SetAudioFromFile(sound, "s", "wav"));
  // The page holds a picture and a sound at this point, so one clip has to remove both.
  ASSERT_TRUE(slide.SetVideoFromFile(clip, "c", "3gp"));
  EXPECT_FALSE(slide.HasImage() || slide.HasAudio()) << "a clip removes picture and sound";
  ASSERT_TRUE(slide.SetAudioFromFile(sound, "s", "wav"));
  EXPECT_FALSE(slide.HasVideo());
  slide.SetText("words", "text0.txt");
  ASSERT_TRUE(slide.SetImageFromFile(jpeg, "p"));
  // Picture, sound and text are all present here. The refused clip still clears the media, so a
  // caller cannot count on the old picture after a failure.
  EXPECT_FALSE(slide.SetVideoFromFile(Put(sandbox_, "bad.avi", "x"), "bad", "avi"));
  EXPECT_FALSE(slide.HasImage() || slide.HasAudio() || slide.HasVideo());
  EXPECT_EQ(slide.GetText(), "words") << "a failed clip leaves the text only";
  EXPECT_FALSE(slide.PlayVideo());
}

TEST_F(MmsMediaTest, PlayingAsksTheShellThenForAChoiceOfProgram) {
  // Without a desktop session the shell opens no document and offers no program chooser: each
  // request is recorded, and playing reports that nothing started.
  platform::shell::ClearShellRecord();
  MmsSlide slide;
  const std::string bytes = mms_test::SoundBytes(64);
  ASSERT_TRUE(slide.SetAudioFromFile(Put(sandbox_, "t.wav", bytes), "t", "wav"));
  // False means that neither the open request nor the program chooser started anything.
  EXPECT_FALSE(slide.GetAudio()->Play());
  auto requests = platform::shell::ReadShellRecord();
  ASSERT_EQ(requests.size(), 2u);
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string file = requests[0].file;
  EXPECT_EQ(requests[0].verb, "open");
  EXPECT_EQ(requests[0].kind, "document");
  // This result, no program for the file type, is what leads to the second request.
  EXPECT_EQ(requests[0].result, SE_ERR_NOASSOC);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(file.rfind(std::string(folder) + "TFR", 0), 0u) << file;
  // The extension follows the temporary name's own .tmp because the shell picks the program by the
  // last extension.
  EXPECT_EQ(file.substr(file.size() - 8), ".tmp.wav") << file;
  EXPECT_EQ(platform::testing::ReadFile(file), bytes) << "the file stays for the player";
  char system[MAX_PATH + 1] = {};
  GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(requests[1].file, "RUNDLL32.EXE");
  EXPECT_EQ(requests[1].kind, "open-with");
  EXPECT_EQ(requests[1].parameters, "shell32.dll,OpenAs_RunDLL " + file);
  EXPECT_EQ(requests[1].directory, system);

  // A clip goes the same way under its own type's name.
  platform::shell::ClearShellRecord();
  ASSERT_TRUE(slide.SetVideoFromFile(Put(sandbox_, "c.3gp", "clip"), "c", "3gp"));
  EXPECT_FALSE(slide.PlayVideo());
  requests = platform::shell::ReadShellRecord();
  // Two again, as the record was cleared after the sound; without that there would be four.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target.substr(requests[0].target.size() - 8), ".tmp.3gp");
  EXPECT_EQ(platform::testing::ReadFile(requests[0].target), "clip");
}

TEST_F(MmsMediaTest, Thumbnails) {
  MmsImageItem item(90, 0, 0);
  EXPECT_EQ(item.CreateThumbnail(50, 50, RGB(255, 255, 255)), nullptr)
      << "no picture, no thumbnail";
  std::vector<std::uint8_t> blue(100 * 50 * 4);
  // Pixels are RGBA bytes: offset 2 is blue and offset 3 alpha, giving opaque blue.
  for (std::size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  ASSERT_TRUE(item.SetPicture(platform::Picture(100, 50, blue), "b.jpg"));
  // The 100 x 50 picture is halved to 50 x 25 and centred, leaving about 12 rows of background
  // above and below. Row 5 therefore shows background and row 25 the picture.
  HBITMAP thumbnail = item.CreateThumbnail(50, 50, RGB(255, 255, 255));
  ASSERT_NE(thumbnail, nullptr);
  auto pixels = platform::Picture::FromBitmap(thumbnail);
  // The caller owns the thumbnail and deletes it; the pixels read from it above are a separate
  // copy and stay usable.
  DeleteObject(thumbnail);
  ASSERT_TRUE(pixels);
  // The lookup below assumes rows of 50 pixels, so the width is settled first. Pixel (25, 5), for
  // example, starts at byte (5 * 50 + 25) * 4 = 1100.
  ASSERT_EQ(pixels->width(), 50);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &pixels->rgba()[(static_cast<std::size_t>(y) * 50 + x) * 4];
    return RGB(p[0], p[1], p[2]);
  };
  EXPECT_EQ(at(0, 0), RGB(0x80, 0x80, 0x80)) << "grey frame";
  EXPECT_EQ(at(49, 49), RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(at(25, 5), RGB(255, 255, 255)) << "background above the 50 x 25 picture";
  EXPECT_EQ(at(25, 25), RGB(0, 0, 255)) << "the picture in the middle";
  // A person can look at it: KR_SAVE_THUMBNAIL names where the picture goes.
  if (const char* path = std::getenv("KR_SAVE_THUMBNAIL")) EXPECT_TRUE(pixels->SavePng(path));
}

}  // namespace
