// The presentation model: pages, current page, modes, sizes, numbers and content-id cleaning.
#include <gtest/gtest.h>

#include "formserver/views/mms/MmsSlideList.h"
#include "platform/testing/sandbox.h"
#include "platform/xml/com_error.h"

namespace {

class MmsModelTest : public platform::testing::SandboxTest {};

TEST_F(MmsModelTest, NewListAndPages) {
  MmsSlideList list;
  EXPECT_EQ(list.GetCount(), 0);
  // An index of -1 stands for no current page, and asking for the current page in that state
  // throws instead of returning an empty one.
  EXPECT_EQ(list.GetCurrentIndex(), -1);
  EXPECT_EQ(list.GetPriority(), 1);
  EXPECT_FALSE(list.IsAdvanced());
  EXPECT_EQ(list.GetEstimatedSize(), 0);
  EXPECT_THROW(list.GetCurrentSlide(), _com_error);
  // Caught by hand because the error code matters too, which EXPECT_THROW does not check.
  try {
    list.GetSlide(0);
    FAIL() << "no page 0 in an empty list";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_INVALIDARG);
  }

  // AddSlide returns the new page's index and makes that page current.
  EXPECT_EQ(list.AddSlide(), 0);
  EXPECT_EQ(list.GetCurrentIndex(), 0);
  EXPECT_EQ(list.GetSlide(0).GetDuration(), 0);
  EXPECT_TRUE(list.GetSlide(0).IsEmpty());
  EXPECT_EQ(list.GetSlide(0).GetTextItem().GetContentId(), "text.txt");
  // The return value is the index of the page that is current after the deletion.
  EXPECT_EQ(list.DeleteCurrentSlide(), -1) << "deleting the only page leaves none current";
  EXPECT_EQ(list.GetCount(), 0);

  for (int i = 0; i < 3; ++i) list.AddSlide();
  // The duration marks the middle page, so the checks below can tell which page survived and where
  // it moved.
  list.GetSlide(1).SetDuration(7);
  EXPECT_EQ(list.GetCurrentIndex(), 2);
  EXPECT_EQ(list.DeleteCurrentSlide(), 1)
      << "deleting the last of three makes the previous current";
  EXPECT_EQ(list.GetSlide(1).GetDuration(), 7);
  list.SetCurrentIndex(0);
  // Index 0 stays current, but it now names the page that was at index 1.
  EXPECT_EQ(list.DeleteCurrentSlide(), 0);
  EXPECT_EQ(list.GetSlide(0).GetDuration(), 7) << "the following pages move up";
}

TEST_F(MmsModelTest, SwitchingToSimpleModeKeepsTheFirstPage) {
  MmsSlideList list;
  list.SetAdvancedMode(true);
  // Durations 1, 2 and 3 identify the pages; after the switch only the one with 1 may remain.
  for (int i = 0; i < 3; ++i) list.GetSlide(list.AddSlide()).SetDuration(i + 1);
  list.SetAdvancedMode(false);
  EXPECT_EQ(list.GetCount(), 1);
  // The last added page, index 2, was current and is gone, so the current index has to move to 0.
  EXPECT_EQ(list.GetCurrentIndex(), 0);
  EXPECT_EQ(list.GetSlide(0).GetDuration(), 1);

  MmsSlideList one;
  one.AddSlide();
  one.SetCurrentIndex(0);
  // With a single page there is nothing to drop, and going to advanced mode and back must leave it
  // in place.
  one.SetAdvancedMode(true);
  one.SetAdvancedMode(false);
  EXPECT_EQ(one.GetCount(), 1);
  EXPECT_FALSE(one.IsAdvanced());

  list.SetSubject("x");
  list.SetPriority(2);
  list.AddRecipient("1", MmsSlideList::kTo);
  list.SetImageOptions(40, 10, 20, false);
  // Reset empties the content and restores the default priority, but a new message keeps the
  // picture options set before.
  list.Reset();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurrentIndex(), -1);
  EXPECT_EQ(list.GetPriority(), 1);
  EXPECT_EQ(list.GetSubject(), "");
  EXPECT_EQ(list.GetRecipients(MmsSlideList::kAllKinds), "");
  EXPECT_EQ(list.GetQuality(), 40) << "the picture options stay";
  EXPECT_EQ(list.GetMaxHeight(), 20);
}

TEST_F(MmsModelTest, NumbersAndEstimatedSize) {
  MmsSlideList list;
  list.AddRecipient("1", MmsSlideList::kTo);
  list.AddRecipient("2", MmsSlideList::kBcc);
  // An unknown kind is ignored without an error, so the number 3 is missing from the joined list
  // below.
  list.AddRecipient("3", 4);  // no such kind
  // Each number is followed by a semicolon, the last one included.
  EXPECT_EQ(list.GetRecipients(MmsSlideList::kAllKinds), "1;2;");
  EXPECT_EQ(list.GetRecipients(MmsSlideList::kCc), "");
  list.ClearRecipients(MmsSlideList::kAllKinds);
  EXPECT_EQ(list.GetRecipients(MmsSlideList::kAllKinds), "");

  list.AddRecipient("49170123456", MmsSlideList::kTo);
  list.AddSlide();
  // An empty list is estimated at 0, so the 28 comes from the single 11-digit number and the empty
  // page.
  EXPECT_EQ(list.GetEstimatedSize(), 28);
  list.GetSlide(0).SetText("0123456789", "text0.txt");
  // A page's text adds exactly the size its item reports, on top of the 28 from before.
  EXPECT_EQ(list.GetEstimatedSize(), 28 + list.GetSlide(0).GetTextItem().GetSize());
}

// Out-of-range quality is pulled to the nearest end of 0 to 100, not refused. The item does this
// in its constructor as well as in its setter, so it holds without a list.
TEST_F(MmsModelTest, QualityIsClampedWhereItemsTakeIt) {
  MmsSlideList list;
  list.SetImageOptions(101, 0, 0, false);
  EXPECT_EQ(list.GetQuality(), 100);
  list.SetImageOptions(-5, 0, 0, false);
  EXPECT_EQ(list.GetQuality(), 0);
  MmsImageItem item(250, 0, 0);
  EXPECT_EQ(item.GetQuality(), 100);
  item.SetQuality(-1);
  EXPECT_EQ(item.GetQuality(), 0);
}

TEST(MmsContentId, Cleaning) {
  // Separators, control characters and most punctuation are dropped, some accented letters become
  // their base letter, and others pass unchanged. The second name is split because a hex escape
  // would swallow the following a. The name with a NUL is given its length of 9 so the part after
  // the NUL is included.
  const struct {
    std::string name;
    std::string id;
  } cases[] = {
      {"a,b;c d-e.jpg", "abcde.jpg"},
      {"\xD1"
       "and\xFA.wav",
       "Nandu.wav"},
      {"\xC4gg (1).jpg", "Agg1.jpg"},
      {"a\"b.jpg", "ab.jpg"},
      {"x\r.jpg", "x.jpg"},
      {"a*b?c|d:e\\f/g.jpg", "abcdefg.jpg"},
      {std::string("t\x01\x7Fz\0.txt", 9), "tz.txt"},
      {"[{}]&!#\xA4%+@\xA3$\xB4`^\xA8~()<>\xBF\xA1ok.mid", "ok.mid"},
      {"\xC3\xD5\xD8\xC6\xDF.gif", "\xC3\xD5\xD8\xC6\xDF.gif"},
      {"under_score.txt", "under_score.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(MmsMediaItem::CleanContentId(c.name), c.id) << c.name;

  // A page text's id is cleaned too.
  MmsSlide slide;
  slide.SetText("hi", "te<x>t 1.txt");
  EXPECT_EQ(slide.GetTextItem().GetContentId(), "text1.txt");
}

TEST_F(MmsModelTest, CopiedPagesOwnTheirItems) {
  MmsSlide slide;
  slide.SetText("hello", "text0.txt");
  slide.SetDuration(4);
  ASSERT_TRUE(slide.GetImage() == nullptr);
  MmsImageItem picture(80, 0, 0);
  ASSERT_TRUE(
      picture.SetPicture(platform::Picture(2, 2, std::vector<std::uint8_t>(16, 200)), "p.jpg"));
  MmsSlideList list;
  list.AddSlide();
  // Assignment replaces the list's page with the contents of a page built outside it.
  list.GetSlide(0) = slide;
  MmsSlide copy = list.GetSlide(0);
  EXPECT_EQ(copy.GetText(), "hello");
  EXPECT_EQ(copy.GetDuration(), 4);
  auto clone = picture.Clone();
  // The clone yields the same encoded bytes while being a separate object, which is what lets a
  // copied page own its picture.
  EXPECT_EQ(clone->GetEncodedData(), picture.GetEncodedData());
  EXPECT_NE(clone.get(), &picture);
}

}  // namespace
