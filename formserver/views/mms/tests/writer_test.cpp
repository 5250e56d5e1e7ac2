// The MM7 request: template, numbers, subject, priority, charset, SMIL, parts and sizes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "formserver/views/mms/tests/Mm7Checker.h"
#include "formserver/views/mms/tests/mms_test_util.h"

namespace {

using mms_test::Put;
using mms_test::TemplatePath;

// Gives each test a writer that has already loaded the shared template. A failed load ends the
// test in SetUp, so the test bodies may call Build without checking again.
class Mm7WriterTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override { ASSERT_TRUE(writer_.LoadTemplate(TemplatePath())); }
  // Counts hits that do not overlap, because the search goes on behind the whole hit. The searched
  // text must not be empty: the position would then never advance and the loop would not end.
  std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
      ++n;
    return n;
  }
  Mm7Writer writer_;
};

TEST_F(Mm7WriterTest, TwoPagesGiveTheGoldenRequest) {
  MmsSlideList list;
  mms_test::TwoPages(sandbox_, list);
  // These two checks guard the code below: page 1 must hold an image before GetImage() is
  // dereferenced for its encoded bytes.
  ASSERT_TRUE(list.GetSlide(0).HasAudio());
  ASSERT_TRUE(list.GetSlide(1).HasImage());
  const std::string request = writer_.Build(list);
  EXPECT_TRUE(CheckMm7Request(request, list));
  // The picture's JPEG bytes belong to the encoder; the golden holds a marker in their place.
  std::string expected = platform::testing::ReadFile(
      platform::testing::SourceDir() + "/formserver/views/mms/tests/golden/two_pages.mm7");
  const std::string marker = "@PICTURE@";
  const std::string& picture = list.GetSlide(1).GetImage()->GetEncodedData();
  // KR_WRITE_GOLDEN holds the path the new golden is written to, with the picture swapped for the
  // marker. The expected text was read before this, so a run that overwrites the golden still
  // compares with the old contents.
  if (const char* update = std::getenv("KR_WRITE_GOLDEN")) {
    std::string golden = request;
    golden.replace(golden.find(picture), picture.size(), marker);
    platform::testing::WriteFile(update, golden);
  }
  const std::size_t at = expected.find(marker);
  // Without this check a golden lacking the marker would make replace() throw on npos instead of
  // failing with a clear message.
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, marker.size(), picture);
  EXPECT_EQ(request, expected);
}

// The last four rows pin the fallback: a code page outside the known ones gives windows-1252. 1259
// and 28590 lie directly beside the known 1258 and 28591, so a range test that is off by one would
// show here.
TEST(Mm7Charset, ByCodePage) {
  const struct {
    UINT codePage;
    const char* name;
  } cases[] = {{1252, "windows-1252"}, {1250, "windows-1250"},  {1251, "windows-1251"},
               {1258, "windows-1258"}, {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},
               {28595, "ISO-8859-5"},  {28599, "ISO-8859-9"},   {932, "windows-1252"},
               {1259, "windows-1252"}, {28590, "windows-1252"}, {65001, "windows-1252"}};
  for (const auto& c : cases)
    EXPECT_EQ(Mm7Writer::GetCharsetName(c.codePage), c.name) << c.codePage;
}

TEST_F(Mm7WriterTest, PrioritiesAndSubjectEscaping) {
  const char* texts[] = {"low", "normal", "high", "unsupported type"};
  // Priority 3 lies one past the known values and is written as "unsupported type". The checker is
  // therefore asked only about 0 to 2.
  for (int priority = 0; priority <= 3; ++priority) {
    MmsSlideList list;
    list.SetPriority(priority);
    const std::string request = writer_.Build(list);
    EXPECT_NE(request.find(std::string("<Priority>") + texts[priority] + "</Priority>"),
              std::string::npos)
        << priority;
    if (priority < 3) EXPECT_TRUE(CheckMm7Request(request, list)) << priority;
  }
  MmsSlideList list;
  // The typed "&amp;" has to come out as "&amp;amp;": text that already looks escaped is escaped
  // again, so the receiver reads exactly what was typed.
  list.SetSubject("Tom & \"Jerry\" <3 &amp;");
  std::string request = writer_.Build(list);
  EXPECT_NE(request.find("<Subject>Tom &amp; &quot;Jerry&quot; &lt;3 &amp;amp;</Subject>"),
            std::string::npos);
  EXPECT_TRUE(CheckMm7Request(request, list));

  // A line break would let a subject end the envelope's part: it becomes a blank.
  list.SetSubject("one\r\n--_next_mm7_part_--\ntwo");
  request = writer_.Build(list);
  // CR and LF are replaced one by one, so the CR LF after "one" gives two blanks and the single LF
  // before "two" gives one.
  EXPECT_NE(request.find("<Subject>one  --_next_mm7_part_-- two</Subject>"), std::string::npos);
  EXPECT_TRUE(CheckMm7Request(request, list));

  // Numbers need the same treatment as the subject: a line break followed by the boundary would
  // otherwise start a new part from inside a recipient.
  list.AddRecipient("+49\n--_next_soap_part_", MmsSlideList::kCc);
  request = writer_.Build(list);
  EXPECT_NE(request.find("<Number>+49 --_next_soap_part_</Number>"), std::string::npos);
  EXPECT_TRUE(CheckMm7Request(request, list));
  list.ClearRecipients(MmsSlideList::kAllKinds);

  // Placeholders typed by the user stay as typed.
  list.SetSubject("<@soapattachments@>");
  list.AddRecipient("<@subject@>", MmsSlideList::kTo);
  request = writer_.Build(list);
  // The number is the sharper case, since its angle brackets stay and it still reads as a
  // placeholder. If filled-in values were searched again, the subject would land inside the
  // recipient.
  EXPECT_NE(request.find("<Subject>&lt;@soapattachments@&gt;</Subject>"), std::string::npos);
  EXPECT_NE(request.find("<Number><@subject@></Number>"), std::string::npos);
}

TEST_F(Mm7WriterTest, PagesAndTheirReferences) {
  MmsSlideList list;
  list.SetAdvancedMode(true);
  list.GetSlide(list.AddSlide()).SetText("only text", "text0.txt");
  // This page must still get its own par element, but it adds no part to the request. That is why
  // two par elements are counted below but only two parts, the SMIL and the first page's text.
  list.AddSlide();  // neither text nor media, duration 0
  const std::string request = writer_.Build(list);
  EXPECT_TRUE(CheckMm7Request(request, list));
  EXPECT_EQ(Count(request, "<par dur=\"0s\">"), 2u);
  EXPECT_EQ(Count(request, "<text src=\"cid:text0.txt\" region=\"text\" />"), 1u);
  EXPECT_EQ(Count(request, "\n--_next_soap_part_\nContent-ID: "), 2u) << "SMIL and one text";
  EXPECT_NE(request.find("<par dur=\"0s\">\n</par>"), std::string::npos);
}

TEST_F(Mm7WriterTest, TextSizeAndEstimate) {
  MmsTextItem text;
  text.SetText("0123456789", "text0.txt");
  const std::string part = text.WriteMimePart(Mm7Writer::kSoapBoundary);
  // The 8 is the length of "base64" plus two line feeds, so the header runs up to and including
  // the blank line before the data.
  const std::string header = part.substr(0, part.find("base64\n\n") + 8);
  // Ten bytes of text make 16 base64 characters (four groups of four); the 18 is those plus two.
  EXPECT_EQ(text.GetSize(), static_cast<double>(header.size() + 1 + 18));
  text.SetText("", "text0.txt");
  // An empty text counts as nothing, not even its header, although it has a file name.
  EXPECT_EQ(text.GetSize(), 0);

  MmsSlideList list;
  EXPECT_EQ(writer_.EstimateOverhead(nullptr), static_cast<double>(writer_.GetTemplate().size()));
  // A null list costs the template's size once, while a list costs it twice, even when it is
  // empty.
  EXPECT_EQ(writer_.EstimateOverhead(&list), 2.0 * writer_.GetTemplate().size());
}

TEST_F(Mm7WriterTest, TemplateVariants) {
  MmsSlideList list;
  list.AddRecipient("+111", MmsSlideList::kTo);
  list.AddRecipient("+222", MmsSlideList::kCc);
  list.GetSlide(list.AddSlide()).SetText("x", "text0.txt");
  const std::string lf = writer_.Build(list);
  EXPECT_TRUE(CheckMm7Request(lf, list));

  // Saved with CR LF line ends: the same request.
  std::string crlf;
  // Doubles the line ends of the loaded template, so the two requests can differ only if the
  // writer lets a CR through.
  for (char c : writer_.GetTemplate()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Mm7Writer other;
  ASSERT_TRUE(other.LoadTemplate(Put(sandbox_, "crlf.mm7", crlf)));
  EXPECT_EQ(other.Build(list), lf);

  // Without the Cc placeholder the Cc numbers are simply not written.
  std::string noCc = writer_.GetTemplate();
  // The 6 is the length of "<@cc@>". The list keeps its Cc number, and the checker must accept a
  // request that leaves it out.
  noCc.replace(noCc.find("<@cc@>"), 6, "");
  ASSERT_TRUE(other.LoadTemplate(Put(sandbox_, "nocc.mm7", noCc)));
  const std::string request = other.Build(list);
  EXPECT_EQ(request.find("+222"), std::string::npos);
  EXPECT_NE(request.find("<Number>+111</Number>"), std::string::npos);
  EXPECT_TRUE(CheckMm7Request(request, list));

  // A template cut at a NUL byte; a missing or empty one builds nothing.
  ASSERT_TRUE(other.LoadTemplate(Put(sandbox_, "nul.mm7", std::string("A<@priority@>\0B", 15))));
  // The explicit length 15 keeps the NUL and the B in the file: 1 for A, 12 for the placeholder, 1
  // for the NUL, 1 for B. The result ends before the NUL, and a fresh list's priority reads
  // "normal".
  EXPECT_EQ(other.Build(list), "Anormal");
  EXPECT_FALSE(other.LoadTemplate(sandbox_.Path("missing.mm7")));
  // The earlier template must be gone after a failed load; otherwise this would still give
  // "Anormal".
  EXPECT_EQ(other.Build(list), "");
  EXPECT_FALSE(other.LoadTemplate(Put(sandbox_, "empty.mm7", "")));
  EXPECT_EQ(other.Build(list), "");
}

// Pages 0 and 1 both hold x.jpg and page 2 holds x_2.jpg. The second x.jpg cannot become x_2.jpg,
// which a later page already owns, so it becomes x_3.jpg. A new name must therefore be compared
// with the names of all pages, not just the earlier ones.
TEST_F(Mm7WriterTest, SecondHoldersOfANameAreRenamed) {
  MmsSlideList list;
  list.SetAdvancedMode(true);
  const std::string jpeg = mms_test::JpegFile(sandbox_, "x.png", 3, 3);
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(list.GetSlide(list.AddSlide()).SetImageFromFile(jpeg, "x"));
  // Two pages both named "text2.txt" (after a page was deleted), a text holding the SMIL's name,
  // and names differing only in case.
  list.GetSlide(0).SetText("a", "text2.txt");
  list.GetSlide(1).SetText("b", "TEXT2.txt");
  MmsSlide& third = list.GetSlide(list.AddSlide());
  third.SetText("c", "smilblock.smil");
  ASSERT_TRUE(third.SetImageFromFile(jpeg, "x_2"));
  const std::string request = writer_.Build(list);
  EXPECT_TRUE(CheckMm7Request(request, list));
  for (const char* id :
       {"x.jpg", "x_3.jpg", "x_2.jpg", "text2.txt", "TEXT2_2.txt", "smilblock_2.smil"})
    EXPECT_EQ(Count(request, std::string("\nContent-ID: ") + id + "\n"), 1u) << id;
  // The SMIL has to use the new name as well, or the second page would show the first page's
  // picture.
  EXPECT_EQ(Count(request, "src=\"cid:x_3.jpg\""), 1u);
  EXPECT_EQ(list.GetSlide(1).GetImage()->GetContentId(), "x.jpg") << "items keep their ids";
}

TEST_F(Mm7WriterTest, QualityAboveTheRangeStillGivesAFullPart) {
  MmsSlideList list;
  // 101 is one above the top quality and is brought down to 100, which the image then reports.
  list.SetImageOptions(101, 0, 0, false);
  ASSERT_TRUE(list.GetSlide(list.AddSlide())
                  .SetImageFromFile(mms_test::JpegFile(sandbox_, "q.jpg", 8, 8), "q"));
  const MmsImageItem* image = list.GetSlide(0).GetImage();
  EXPECT_EQ(image->GetQuality(), 100);
  EXPECT_FALSE(image->GetEncodedData().empty());
  const std::string request = writer_.Build(list);
  EXPECT_NE(request.find(image->GetEncodedData()), std::string::npos);
  EXPECT_TRUE(CheckMm7Request(request, list));
}

}  // namespace
