// Reading requests back: the writer's own output, the reader's edge cases and hostile input.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>

#include "formserver/views/mms/Mm7Reader.h"
#include "formserver/views/mms/tests/Mm7Checker.h"
#include "formserver/views/mms/tests/mms_test_util.h"
#include "platform/base/debug_output.h"
#include "platform/base/native_path.h"
#include "platform/base/special_folders.h"
#include "platform/gdi/gdi.h"

namespace {

using mms_test::Put;

std::string Base64(const std::string& bytes) {
  std::string out;
  EXPECT_TRUE(MmsMediaItem::EncodeBase64(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size(), out));
  return out;
}

struct Part {
  std::string id;
  std::string body;  // as written after the headers
};

// A request in the writer's layout around the given SubmitReq content, SMIL body and parts.
std::string HandRequest(const std::string& submitReq, const std::string& smil,
                        const std::vector<Part>& parts) {
  std::string out = "--_next_mm7_part_\n<SubmitReq>" + submitReq +
                    "</SubmitReq>\n--_next_mm7_part_\n\n--_next_soap_part_\n"
                    "Content-ID: smilblock.smil\n\n<smil><body>" +
                    smil + "</body></smil>\n";
  for (const auto& part : parts)
    out += "--_next_soap_part_\nContent-ID: " + part.id +
           "\nContent-Transfer-Encoding: base64\n\n" + part.body + "\n";
  return out + "--_next_soap_part_--\n\n--_next_mm7_part_--\n";
}

int TempFiles() {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  DIR* dir = opendir(platform::ToNativePath(folder).c_str());
  int n = 0;
  while (dirent* entry = dir ? readdir(dir) : nullptr)
    if (entry->d_name[0] != '.') ++n;
  if (dir) closedir(dir);
  return n;
}

class Mm7ReaderTest : public platform::testing::SandboxTest {
 protected:
  // Reads the text into a fresh list as the composer does (quality 60, no size limit).
  MmsSlideList Read(const std::string& text, Mm7Reader reader = Mm7Reader()) {
    return ReadWith(reader, text);
  }
  MmsSlideList ReadWith(Mm7Reader& reader, const std::string& text) {
    MmsSlideList list;
    list.Reset();
    list.SetImageOptions(60, 0, 0, true);
    result_ = reader.Parse(text, Mm7Writer::kSoapBoundary, list);
    return list;
  }
  int result_ = -1;
};

TEST_F(Mm7ReaderTest, WhatTheWriterBuiltReadsBack) {
  MmsSlideList list;
  list.SetAdvancedMode(true);
  list.SetSubject("Fish & \"chips\" <today>");
  list.SetPriority(2);
  list.AddRecipient("+4917012345", MmsSlideList::kTo);
  list.AddRecipient("+4917012346", MmsSlideList::kTo);
  list.AddRecipient("+4917098765", MmsSlideList::kCc);
  list.AddRecipient("+4915111111", MmsSlideList::kBcc);
  list.GetSlide(list.AddSlide()).SetDuration(3);
  ASSERT_TRUE(
      list.GetSlide(0).SetImageFromFile(mms_test::JpegFile(sandbox_, "p.jpg", 30, 20), "sea"));
  list.GetSlide(0).SetText("first page", "text0.txt");
  list.GetSlide(list.AddSlide()).SetDuration(8);
  ASSERT_TRUE(list.GetSlide(1).SetAudioFromFile(Put(sandbox_, "a.amr", mms_test::SoundBytes(300)),
                                                "voice", "amr"));
  Mm7Writer writer;
  ASSERT_TRUE(writer.LoadTemplate(mms_test::TemplatePath()));
  const std::string request = writer.Build(list);
  ASSERT_TRUE(CheckMm7Request(request, list));

  MmsSlideList back = Read(request);
  EXPECT_EQ(result_, 1);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_TRUE(back.IsAdvanced());
  EXPECT_EQ(back.GetCurrentIndex(), 0);
  EXPECT_EQ(back.GetSubject(), list.GetSubject());
  EXPECT_EQ(back.GetPriority(), 2);
  EXPECT_EQ(back.GetRecipients(MmsSlideList::kTo), "+4917012345;+4917012346;");
  EXPECT_EQ(back.GetRecipients(MmsSlideList::kCc), "+4917098765;");
  EXPECT_EQ(back.GetRecipients(MmsSlideList::kBcc), "+4915111111;");
  const MmsSlide& first = back.GetSlide(0);
  EXPECT_EQ(first.GetDuration(), 3);
  EXPECT_EQ(first.GetText(), "first page");
  EXPECT_EQ(first.GetTextItem().GetContentId(), "text0.txt");
  ASSERT_TRUE(first.HasImage());
  EXPECT_EQ(first.GetImage()->GetContentId(), "sea.jpg");
  EXPECT_EQ(first.GetImage()->GetQuality(), 60)
      << "the picture takes the list's quality for its next encoding";
  EXPECT_EQ(first.GetImage()->GetSourcePicture()->width(), 30);
  EXPECT_FALSE(first.GetImage()->GetEncodedData().empty());
  const MmsSlide& second = back.GetSlide(1);
  EXPECT_EQ(second.GetDuration(), 8);
  ASSERT_TRUE(second.HasAudio());
  EXPECT_EQ(second.GetAudioContentId(), "voice.amr");
  EXPECT_EQ(second.GetAudio()->GetContentType(), "audio/amr");
  EXPECT_EQ(second.GetAudio()->GetData(), list.GetSlide(1).GetAudio()->GetData());
  EXPECT_EQ(TempFiles(), 0) << "reading leaves no file behind";
  EXPECT_TRUE(CheckMm7Request(writer.Build(back), back)) << "and it builds again";
}

// A stored message is read without redoing its media: a JPEG leaves again byte for byte (not
// decoded whole, not encoded anew) until the picture options are applied to it, and sounds load
// from the request itself, so reading needs no temporary folder.
TEST_F(Mm7ReaderTest, StoredMediaLeaveAsTheyCame) {
  MmsSlideList list;
  list.SetAdvancedMode(true);
  list.AddRecipient("+4917012345", MmsSlideList::kTo);
  MmsSlide& page = list.GetSlide(list.AddSlide());
  page.SetImageOptions(90, 0, 0, false);
  ASSERT_TRUE(page.SetImageFromFile(mms_test::JpegFile(sandbox_, "big.jpg", 1200, 900), "big"));
  ASSERT_TRUE(
      page.SetAudioFromFile(Put(sandbox_, "a.amr", mms_test::SoundBytes(3000)), "voice", "amr"));
  Mm7Writer writer;
  ASSERT_TRUE(writer.LoadTemplate(mms_test::TemplatePath()));
  const std::string request = writer.Build(list);
  const std::string picture = page.GetImage()->GetEncodedData();

  // No temporary folder can be made: its place is taken by a file.
  char folder[MAX_PATH + 1] = {};
  ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
  const std::string temp = platform::ToNativePath(folder);
  std::filesystem::remove_all(temp);
  platform::testing::WriteFile(temp.substr(0, temp.find_last_not_of('/') + 1), "not a folder");
  ASSERT_EQ(GetTempPathA(sizeof folder, folder), 0u);

  MmsSlideList back = Read(request);
  ASSERT_EQ(back.GetCount(), 1);
  const MmsSlide& read = back.GetSlide(0);
  ASSERT_TRUE(read.HasAudio());
  EXPECT_EQ(read.GetAudio()->GetData(), page.GetAudio()->GetData());
  ASSERT_TRUE(read.HasImage());
  const MmsImageItem& image = *read.GetImage();
  EXPECT_EQ(image.GetEncodedData(), picture) << "the stored JPEG is kept as it is";
  EXPECT_EQ(image.GetSize(), page.GetImage()->GetSize());
  EXPECT_EQ(image.GetWidth(), 1200);
  EXPECT_EQ(image.GetHeight(), 900);
  ASSERT_NE(image.GetPreviewPicture(), nullptr);
  EXPECT_LE(image.GetPreviewPicture()->width(), MmsImageItem::kPreviewWidth);
  EXPECT_LE(image.GetPreviewPicture()->height(), MmsImageItem::kPreviewHeight);
  HBITMAP thumbnail = image.CreateThumbnail(50, 50, RGB(255, 255, 255));
  EXPECT_NE(thumbnail, nullptr);
  DeleteObject(thumbnail);
  EXPECT_EQ(writer.Build(back), request) << "the same request again";
  // Asked for, the whole picture is decoded from the stored bytes.
  ASSERT_TRUE(image.GetSourcePicture());
  EXPECT_EQ(image.GetSourcePicture()->width(), 1200);
  EXPECT_EQ(image.GetWorkingPicture()->height(), 900);
  // New options apply to the picture: it is encoded anew.
  back.SetImageOptions(20, 600, 450, true);
  EXPECT_NE(read.GetImage()->GetEncodedData(), picture);
  EXPECT_EQ(read.GetImage()->GetWorkingPicture()->width(), 600);
  EXPECT_LT(read.GetImage()->GetSize(), page.GetImage()->GetSize());
}

TEST_F(Mm7ReaderTest, EdgeCases) {
  const std::string text = Base64("words");
  auto pars = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<par dur=\"2s\"></par>";
    return out;
  };
  MmsSlideList one = Read(HandRequest("", pars(1), {}));
  EXPECT_EQ(one.GetCount(), 1);
  EXPECT_FALSE(one.IsAdvanced());
  EXPECT_EQ(one.GetCurrentIndex(), 0);
  MmsSlideList three = Read(HandRequest("", pars(3), {}));
  EXPECT_EQ(three.GetCount(), 3);
  EXPECT_TRUE(three.IsAdvanced());
  EXPECT_EQ(three.GetCurrentIndex(), 0);

  MmsSlideList durations = Read(HandRequest(
      "", "<par></par><par dur=\"0s\"></par><par dur=\"10s\"></par><par dur=\"-4s\"></par>", {}));
  ASSERT_EQ(durations.GetCount(), 4);
  EXPECT_EQ(durations.GetSlide(0).GetDuration(), 0);
  EXPECT_EQ(durations.GetSlide(1).GetDuration(), 0);
  EXPECT_EQ(durations.GetSlide(2).GetDuration(), 10);
  EXPECT_EQ(durations.GetSlide(3).GetDuration(), 0);

  MmsSlideList numbers = Read(
      HandRequest("<Recipients><To><Numbers>x</Numbers><Number> 1 </Number><Number>2</Number></To>"
                  "<Bcc><Number>3</Number></Bcc></Recipients><Priority>LOW</Priority>",
                  "", {}));
  EXPECT_EQ(numbers.GetRecipients(MmsSlideList::kTo), "1;2;");
  EXPECT_EQ(numbers.GetRecipients(MmsSlideList::kBcc), "3;");
  EXPECT_EQ(numbers.GetPriority(), 0);
  EXPECT_EQ(numbers.GetCount(), 0) << "no par, no page";

  const std::string jpeg = [] {
    auto bytes = mms_test::Noise(4, 4).EncodeJpeg(90);
    return std::string(bytes->begin(), bytes->end());
  }();
  MmsSlideList refs = Read(HandRequest(
      "",
      "<par><text src=\"cid:Words.TXT\" region=\"text\" /><img src=\"cid:abc.jpg\" /></par>"
      "<par><video src=\"cid:clip\" /><text src=\"twice.txt\" /></par>",
      {{"words.txt", text},
       {"abc.jpg", Base64(jpeg)},
       {"clip", Base64("3gp bytes")},
       {"twice.txt", Base64("first")},
       {"twice.txt", Base64("second")}}));
  ASSERT_EQ(refs.GetCount(), 2);
  EXPECT_EQ(refs.GetSlide(0).GetText(), "words") << "ids match ignoring case";
  EXPECT_EQ(refs.GetSlide(0).GetTextItem().GetContentId(), "Words.TXT");
  ASSERT_TRUE(refs.GetSlide(0).HasImage());
  EXPECT_EQ(refs.GetSlide(0).GetImage()->GetContentId(), "abc.jpg");
  EXPECT_FALSE(refs.GetSlide(1).HasVideo()) << "a clip's id needs an extension";
  EXPECT_EQ(refs.GetSlide(1).GetText(), "first") << "the first part of an id is used";

  // Without a SMIL part, or without a smil element in it: no pages.
  EXPECT_EQ(Read("--_next_soap_part_\nContent-ID: other\n\nx\n--_next_soap_part_--\n").GetCount(),
            0);
  EXPECT_EQ(Read("--_next_soap_part_\nContent-ID: smilblock.smil\n\n<par></par>\n"
                 "--_next_soap_part_--\n")
                .GetCount(),
            0);
}

TEST_F(Mm7ReaderTest, HostileInput) {
  const std::string text = Base64("t");
  // A subject holding the attachment delimiter reads back whole.
  {
    MmsSlideList list;
    list.SetSubject("a --_next_soap_part_ b\n--_next_soap_part_--");
    list.GetSlide(list.AddSlide()).SetText("kept", "text0.txt");
    Mm7Writer writer;
    ASSERT_TRUE(writer.LoadTemplate(mms_test::TemplatePath()));
    const std::string request = writer.Build(list);
    EXPECT_TRUE(CheckMm7Request(request, list));
    MmsSlideList back = Read(request);
    EXPECT_EQ(back.GetSubject(), "a --_next_soap_part_ b --_next_soap_part_--");
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetSlide(0).GetText(), "kept");
  }
  // Quotes that never close find nothing; huge durations are cut to the longest page.
  {
    MmsSlideList list = Read(HandRequest(
        "", "<par dur=\"5s><text src=\"cid:t.txt /></par><par dur=\"99999999999s\"></par>",
        {{"t.txt", text}}));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetSlide(0).GetDuration(), 0);
    EXPECT_EQ(list.GetSlide(0).GetText(), "");
    EXPECT_EQ(list.GetSlide(1).GetDuration(), 999);
  }
  // Many pages end (the work grows with the text, not with its square).
  {
    std::string pars;
    for (int i = 0; i < 100000; ++i) pars += "<par></par>";
    EXPECT_EQ(Read(HandRequest("", pars, {})).GetCount(), 100000);
  }
  // Pictures: a small file claiming 70 megapixels, TGA bytes, a picture too wide to encode as
  // JPEG, and a CTE header without its line end are all left out; the page keeps its text.
  {
    std::string rle = "BM";
    auto le = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) rle += static_cast<char>(v >> (8 * i));
    };
    le(14 + 40 + 8 + 4, 4), le(0, 4), le(14 + 40 + 8, 4), le(40, 4), le(8400, 4), le(8400, 4);
    le(1, 2), le(8, 2), le(1, 4), le(4, 4), le(0, 4), le(0, 4), le(2, 4), le(0, 4);
    rle += std::string("\0\0\xff\0\0\xff\0\0\x02\x01\x00\x01", 12);
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 1, tga[14] = 1, tga[16] = 24;
    tga += std::string("\0\0\xff", 3);
    auto wide = platform::Picture(70000, 1, std::vector<std::uint8_t>(70000 * 4, 255)).EncodePng();
    ASSERT_TRUE(wide);
    const std::string bodies[] = {Base64(rle), Base64(tga),
                                  Base64(std::string(wide->begin(), wide->end()))};
    for (const auto& body : bodies) {
      MmsSlideList list =
          Read(HandRequest("", "<par><img src=\"cid:p.jpg\" /><text src=\"cid:t.txt\" /></par>",
                           {{"p.jpg", body}, {"t.txt", text}}));
      ASSERT_EQ(list.GetCount(), 1);
      EXPECT_FALSE(list.GetSlide(0).HasImage());
      EXPECT_EQ(list.GetSlide(0).GetText(), "t");
    }
    MmsSlideList cut = Read(
        "--_next_soap_part_\nContent-ID: smilblock.smil\n\n<smil><par><text src=\"x.txt\" />"
        "</par></smil>\n--_next_soap_part_\nContent-ID: x.txt\nContent-Transfer-Encoding: base64"
        "\n--_next_soap_part_--\n");
    ASSERT_EQ(cut.GetCount(), 1);
    EXPECT_EQ(cut.GetSlide(0).GetText(), "");
  }
  // The pictures of one request share one pixel budget.
  {
    auto jpeg = mms_test::Noise(8, 8).EncodeJpeg(90);
    const std::string body = Base64(std::string(jpeg->begin(), jpeg->end()));
    MmsSlideList list = Read(
        HandRequest("", "<par><img src=\"cid:a.jpg\" /></par><par><img src=\"cid:b.jpg\" /></par>",
                    {{"a.jpg", body}, {"b.jpg", body}}),
        Mm7Reader(100));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.GetSlide(0).HasImage());
    EXPECT_FALSE(list.GetSlide(1).HasImage());
  }
  // A text over the limit is refused whole: 1 (as always), no pages, and a trace line says why.
  {
    std::vector<std::string> lines;
    platform::SetDebugOutputSink([&](const std::string& line) { lines.push_back(line); });
    std::string huge = HandRequest("<Subject>s</Subject>", "<par></par>", {});
    huge += std::string(Mm7Reader::kMaxRequestBytes + 1 - huge.size(), ' ');
    MmsSlideList list = Read(huge);
    platform::SetDebugOutputSink(nullptr);
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetSubject(), "");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find("too large to read") != std::string::npos;
                            }),
              1);
  }
  EXPECT_EQ(TempFiles(), 0);
}

// A stored request that names its parts over and over: each part is decoded once, references
// under element names the reader ignores cost nothing, and what the pages take is bounded by the
// request's budgets (each reference over them is left out and traced).
TEST_F(Mm7ReaderTest, RepeatedReferencesDecodeEachPartOnce) {
  std::vector<std::string> lines;
  platform::SetDebugOutputSink([&](const std::string& line) { lines.push_back(line); });
  auto traced = [&](const std::string& id) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("too large; " + id + " is left out") != std::string::npos;
    });
  };
  const std::string sound = Base64(mms_test::SoundBytes(64 * 1024));
  auto jpeg = mms_test::Noise(8, 8).EncodeJpeg(90);
  const std::string picture = Base64(std::string(jpeg->begin(), jpeg->end()));
  const std::string text = Base64(std::string(1000, 'x'));

  struct Case {
    const char* what;
    std::string smilPar;  // repeated 40 times
    int decodes;
    int withSound, withPicture, withText;  // pages holding each
    const char* tracedId;                  // the reference left out over the budget
    int traces;
  };
  const Case cases[] = {
      // 64 KiB sound, 256 KiB budget: four pages take it, the other 36 are traced.
      {"sound", "<par><audio src=\"cid:s.wav\" /></par>", 1, 4, 0, 0, "s.wav", 36},
      // Another spelling of the same id is the same part.
      {"sound and its spelling",
       "<par><audio src=\"cid:s.wav\" /></par><par><audio src=\"cid:S.WAV\" /></par>", 1, 4, 0, 0,
       "S.WAV", 38},
      // 8 by 8 pixels, 640 pixels of budget: ten pages.
      {"picture", "<par><img src=\"cid:p.jpg\" /></par>", 1, 0, 10, 0, "p.jpg", 30},
      // 1,000 bytes of text against the same byte budget: every page.
      {"text", "<par><text src=\"cid:t.txt\" /></par>", 1, 0, 0, 40, "t.txt", 0},
      // Ignored names decode nothing.
      {"ignored names",
       "<par><ref src=\"cid:s.wav\" /><animation src=\"cid:p.jpg\" />"
       "<textstream src=\"cid:t.txt\" /></par>",
       0, 0, 0, 0, "s.wav", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    std::string smil;
    for (int i = 0; i < 40; ++i) smil += c.smilPar;
    Mm7Reader reader(640, 256 * 1024);
    MmsSlideList list = ReadWith(
        reader, HandRequest("", smil, {{"s.wav", sound}, {"p.jpg", picture}, {"t.txt", text}}));
    EXPECT_EQ(reader.GetDecodeCount(), c.decodes);
    int withSound = 0, withPicture = 0, withText = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
      withSound += list.GetSlide(i).HasAudio();
      withPicture += list.GetSlide(i).HasImage();
      withText += list.GetSlide(i).GetText().size() == 1000;
    }
    EXPECT_EQ(withSound, c.withSound);
    EXPECT_EQ(withPicture, c.withPicture);
    EXPECT_EQ(withText, c.withText);
    EXPECT_EQ(traced(c.tracedId), c.traces);
  }
  platform::SetDebugOutputSink(nullptr);

  // Pages that did take a repeated sound each hold their own full copy under the reference's
  // own name; the first page's copy is the part's bytes.
  Mm7Reader reader;
  MmsSlideList list = ReadWith(
      reader,
      HandRequest("", "<par><audio src=\"cid:s.wav\" /></par><par><audio src=\"S.wav\" /></par>",
                  {{"s.wav", sound}}));
  ASSERT_EQ(list.GetCount(), 2);
  ASSERT_TRUE(list.GetSlide(0).HasAudio() && list.GetSlide(1).HasAudio());
  EXPECT_EQ(list.GetSlide(0).GetAudioContentId(), "s.wav");
  EXPECT_EQ(list.GetSlide(1).GetAudioContentId(), "S.wav");
  EXPECT_EQ(list.GetSlide(1).GetAudio()->GetData(), list.GetSlide(0).GetAudio()->GetData());
  EXPECT_EQ(list.GetSlide(0).GetAudio()->GetDataLength(), 64u * 1024);
  EXPECT_EQ(reader.GetDecodeCount(), 1);
  EXPECT_EQ(TempFiles(), 0);
}

TEST(Mm7ReaderScanner, ElementsTagsAndAttributes) {
  std::string source = "<a><Numbers>1</Numbers><Number x=\"1\" >2</Number ><Number>3</Number></a>";
  std::string inner, opening;
  ASSERT_EQ(Mm7Reader::FindElement(source, "Number", &inner, &opening), 1);
  EXPECT_EQ(inner, "2");
  EXPECT_EQ(opening, "x=\"1\"");
  ASSERT_EQ(Mm7Reader::FindElement(source, "Number", &inner, nullptr), 1);
  EXPECT_EQ(inner, "3");
  EXPECT_EQ(Mm7Reader::FindElement(source, "Number", &inner, nullptr), 0);
  EXPECT_EQ(source, "<a><Numbers>1</Numbers></a>");

  std::string tags = "x< img src=\"cid:a\"/></par>";
  std::string tag, name;
  ASSERT_EQ(Mm7Reader::NextChildElement(tags, &tag, &name), 1);
  EXPECT_EQ(tag, "< img src=\"cid:a\"/>");
  EXPECT_EQ(name, "img");
  ASSERT_EQ(Mm7Reader::NextChildElement(tags, &tag, &name), 1);
  EXPECT_EQ(name, "/par");
  EXPECT_EQ(Mm7Reader::NextChildElement(tags, &tag, &name), 0);

  std::string value;
  const struct {
    const char* tag;
    const char* name;
    int found;
    const char* value;
  } cases[] = {
      {"dur=\"5s\"", "dur", 1, "5s"},
      {"<img src=\"cid:x.jpg\" />", "src", 1, "x.jpg"},
      {"<img xsrc=\"a\" src=\"b\">", "src", 1, "b"},
      {"<img src =\"a\">", "src", 0, ""},
      {"<img src=\"a>", "src", 0, ""},
      {"<img src=\"cid:cid:a\">", "src", 1, "a"},
  };
  for (const auto& c : cases) {
    value.clear();
    EXPECT_EQ(Mm7Reader::GetAttribute(c.tag, c.name, value), c.found) << c.tag;
    EXPECT_EQ(value, c.value) << c.tag;
  }
  EXPECT_EQ(Mm7Reader::UnescapeXml("&amp;lt; &quot;&gt;&lt;&amp;"), "&lt; \"><&");
}

}  // namespace
