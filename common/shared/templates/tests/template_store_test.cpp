/*
 * Checks the template store against real files in a sandbox folder: what it reads from odd or
 * damaged files, the exact bytes it writes, and which copies it leaves beside a file before
 * replacing it. Reading tests place raw XML with WriteFile and load it, while saving tests look at
 * the bytes or load them into a second store, so that the result comes from disk and not from the
 * first store's memory. The last test calls NextEntryId directly and needs no file.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "common/shared/templates/CTemplateStore.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

// The test framework builds a new fixture object for each test, so every test begins with an empty
// store.
class TemplateStoreTest : public SandboxTest {
 protected:
  std::string TemplatePath() { return store.GetTemplatePath(); }
  CTemplateStore store;
};

TEST_F(TemplateStoreTest, PathsLieInTheAddinFolder) {
  EXPECT_EQ(store.GetSignaturePath(), GetAddinDataFolder() + "/Signature.xml");
  EXPECT_EQ(store.GetTemplatePath(), GetAddinDataFolder() + "/Template.xml");
  // The other tests write and delete files at these paths, so the folder has to lie under the
  // sandbox root and not in the user's own data.
  EXPECT_NE(GetAddinDataFolder().find(sandbox_.root()), std::string::npos);
}

// The expected entries stand in ascending order of their "Entry" number, which need not be their
// order in the file.
struct ReadCase {
  const char* what;
  const char* file;
  std::vector<std::pair<LONG, std::string>> expected;  // id, name
};

TEST_F(TemplateStoreTest, ReadsWhatTheFileHolds) {
  // In the first case the file lists Entry4, Entry3, Entry1 and Entry0 under a count of 5; the gap
  // at Entry2 is skipped and ids 1, 2, 4, 5 come back. In the escaped-markers case the XML parser
  // turns "&amp;lt;" into "&lt;", and the decoder must still take that for the start of a marker,
  // leaving "x". In the last case only the first Entry1 is read, despite a count of 3.
  const std::vector<ReadCase> cases = {
      {"count above the elements; Entry2 of five missing",
       R"(<root><header count="5"/><Entry4 id="5" name="e"/><Entry3 id="4" name="d"/>)"
       R"(<Entry1 id="2" name="b"/><Entry0 id="1" name="a"/></root>)",
       {{1, "a"}, {2, "b"}, {4, "d"}, {5, "e"}}},
      {"no header: every entry still reads",
       R"(<root><Entry0 id="1" name="a"/></root>)",
       {{1, "a"}}},
      {"unparsable count",
       R"(<root><header count="x"/><Entry0 id="1" name="a"/></root>)",
       {{1, "a"}}},
      {"count below the entries",
       R"(<root><header count="1"/><Entry2 id="3" name="c"/><Entry0 id="1" name="a"/></root>)",
       {{1, "a"}, {3, "c"}}},
      {"backslash escapes without markers",
       R"(<root><header count="1"/><Entry0 id="7" name="a\&amp;b \&lt;c\&gt; \' \&quot;"/></root>)",
       {{7, "a&b <c> ' \""}}},
      {"escaped markers",
       R"(<root><header count="1"/><Entry0 id="3" name="&amp;lt;![CDATA[x]]&amp;gt;"/></root>)",
       {{3, "x"}}},
      {"leading zeros and signs are not entry numbers; the first of a name wins",
       R"(<root><header count="3"/><Entry01 id="9" name="z"/><Entry-1 id="8" name="y"/>)"
       R"(<Entry1 id="2" name="b"/><Entry1 id="6" name="dup"/></root>)",
       {{2, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(TemplatePath(), c.file);
    // One store serves all the cases, so this also relies on Load clearing the entries of the case
    // before.
    ASSERT_EQ(store.Load(CTemplateStore::kTemplates), static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      CTemplateEntry e;
      ASSERT_TRUE(store.GetEntry(static_cast<int>(i), e));
      EXPECT_EQ(e.id, c.expected[i].first);
      EXPECT_EQ(e.name, c.expected[i].second);
    }
  }
}

TEST_F(TemplateStoreTest, TextCodingRoundTrips) {
  // Text that already carries the markers is not wrapped again, and an inner "]]>" is kept as it
  // is. Decoding removes every marker, so "x]]>y" is written as "<![CDATA[x]]>y]]>" and comes back
  // as "xy": the round trip loses such a sequence.
  const std::vector<std::pair<std::string, std::string>> coding = {
      {"a<b", "<![CDATA[a<b]]>"},     {"one\r\ntwo", "<![CDATA[one\ntwo]]>"},
      {"", "<![CDATA[]]>"},           {"<![CDATA[kept]]>", "<![CDATA[kept]]>"},
      {"x]]>y", "<![CDATA[x]]>y]]>"},
  };
  for (const auto& [text, coded] : coding) {
    EXPECT_EQ(CTemplateStore::EncodeText(text), coded) << text;
  }
  EXPECT_EQ(CTemplateStore::DecodeText("<![CDATA[x]]>y]]>"), "xy");
  EXPECT_EQ(CTemplateStore::DecodeText("one\ntwo"), "one\r\ntwo");

  store.AddEntry({1, "x]]>y", "one\r\ntwo"});
  store.AddEntry({2, "a<b", ""});
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  CTemplateStore again;
  ASSERT_EQ(again.Load(CTemplateStore::kTemplates), 2);
  CTemplateEntry e;
  ASSERT_TRUE(again.GetEntry(0, e));
  EXPECT_EQ(e.name, "xy");  // the inner "]]>" is a marker to the reader
  EXPECT_EQ(e.text, "one\r\ntwo");
  ASSERT_TRUE(again.GetEntry(1, e));
  EXPECT_EQ(e.name, "a<b");
}

// Adding does not refuse an id already in the list. Finding and updating by id act on the first
// match, whereas removing takes out every match, so the list goes from three entries to one.
TEST_F(TemplateStoreTest, EntriesByIdAndIndex) {
  store.AddEntry({3, "first", "1"});
  store.AddEntry({3, "second", "2"});
  store.AddEntry({4, "other", "3"});
  CTemplateEntry e;
  ASSERT_TRUE(store.FindEntry(3, e));
  EXPECT_EQ(e.name, "first");
  ASSERT_TRUE(store.UpdateEntry(3, {3, "changed", "x"}));
  ASSERT_TRUE(store.GetEntry(1, e));
  EXPECT_EQ(e.name, "second");
  store.RemoveEntry(3);
  EXPECT_EQ(store.GetCount(), 1);
  // One entry is left, so index 1 is the first one past the end.
  for (int bad : {-1, 1, INT_MAX}) EXPECT_FALSE(store.GetEntry(bad, e)) << bad;
  // The store does not take 2 as a kind of list: loading it still empties the list, which held one
  // entry, and saving it is refused.
  EXPECT_EQ(store.Load(2), 0);
  EXPECT_EQ(store.GetCount(), 0);
  EXPECT_FALSE(store.Save(2));
}

// Elements are written from the last entry to the first, and the number in the element name is the
// list index, not the id: the entry with id 5 is third and becomes Entry2. The line feed is
// written as "&#10;" because an XML parser turns a raw one inside an attribute into a space.
TEST_F(TemplateStoreTest, WritesTheFileFormatExactly) {
  store.AddEntry({1, "a<b", "line1\r\nline2"});
  store.AddEntry({2, "plain", ""});
  store.AddEntry({5, "third", "t"});
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  const std::string expected =
      "<root><header count=\"3\"/>"
      "<Entry2 id=\"5\" name=\"&lt;![CDATA[third]]&gt;\" text=\"&lt;![CDATA[t]]&gt;\"/>"
      "<Entry1 id=\"2\" name=\"&lt;![CDATA[plain]]&gt;\" text=\"&lt;![CDATA[]]&gt;\"/>"
      "<Entry0 id=\"1\" name=\"&lt;![CDATA[a&lt;b]]&gt;\" "
      "text=\"&lt;![CDATA[line1&#10;line2]]&gt;\"/></root>\r\n";
  EXPECT_EQ(ReadFile(TemplatePath()), expected);
}

TEST_F(TemplateStoreTest, AHugeCountWalksTheChildrenOnce) {
  WriteFile(TemplatePath(), R"(<root><header count="2147483647"/><Entry1 id="2" name="b"/><x/>)"
                            R"(<Entry0 id="1" name="a"/></root>)");
  EXPECT_EQ(store.Load(CTemplateStore::kTemplates), 2);
  // The four are the header, Entry1, x and Entry0. The work depends on the children present, not
  // on the count, which would otherwise mean over two billion lookups.
  EXPECT_EQ(LastEntryFileElementsExamined(), 4u);
}

TEST_F(TemplateStoreTest, AControlCharacterDoesNotSpoilTheFile) {
  // XML 1.0 cannot hold this character even as a reference, so a file containing it would not
  // parse; a question mark takes its place. The hex escape ends at "n", which is not a hex digit.
  store.AddEntry({1, "bad\x01name", "t"});
  store.AddEntry({2, "good", "u"});
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  CTemplateStore again;
  ASSERT_EQ(again.Load(CTemplateStore::kTemplates), 2);
  CTemplateEntry e;
  ASSERT_TRUE(again.FindEntry(1, e));
  EXPECT_EQ(e.name, "bad?name");
  ASSERT_TRUE(again.FindEntry(2, e));
  EXPECT_EQ(e.name, "good");
}

TEST_F(TemplateStoreTest, AnUnreadableFileIsSetAsideBeforeTheFirstSave) {
  const std::string broken = "<root><header count=\"1\"><Entry0";
  WriteFile(TemplatePath(), broken);
  EXPECT_EQ(store.Load(CTemplateStore::kTemplates), 0);
  EXPECT_EQ(ReadFile(TemplatePath()), broken);  // loading leaves it alone
  // With ".bad" already taken, the save has to move on to ".bad1" and leave the older copy
  // untouched.
  WriteFile(TemplatePath() + ".bad", "older");
  store.AddEntry({1, "new", "n"});
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  EXPECT_EQ(ReadFile(TemplatePath() + ".bad"), "older");
  EXPECT_EQ(ReadFile(TemplatePath() + ".bad1"), broken);
  CTemplateStore again;
  EXPECT_EQ(again.Load(CTemplateStore::kTemplates), 1);
}

// A file whose header does not cover its entries loses none of them at the next save, and the
// file as it was is kept under ".bad" (once: the rewritten file agrees with itself).
TEST_F(TemplateStoreTest, AFileWithAShortHeaderKeepsEveryEntryAndACopy) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no header", R"(<root><Entry1 id="2" name="b"/><Entry0 id="1" name="a"/></root>)"},
      {"short count",
       R"(<root><header count="1"/><Entry1 id="2" name="b"/><Entry0 id="1" name="a"/></root>)"},
      {"a second entry of one number",
       R"(<root><header count="2"/><Entry1 id="2" name="b"/><Entry0 id="1" name="a"/>)"
       R"(<Entry1 id="7" name="dup"/></root>)"},
  };
  for (const auto& [what, file] : cases) {
    SCOPED_TRACE(what);
    // The copy left by the case before would push this one to ".bad1".
    std::remove((TemplatePath() + ".bad").c_str());
    WriteFile(TemplatePath(), file);
    ASSERT_EQ(store.Load(CTemplateStore::kTemplates), 2);
    CTemplateEntry added{store.GetNextId(), "new", "n"};
    // In the third case the second Entry1, with id 7, is not read, so the next id is 3 and not 8;
    // that element lives on only in the ".bad" copy.
    EXPECT_EQ(added.id, 3);
    store.AddEntry(added);
    ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
    EXPECT_EQ(ReadFile(TemplatePath() + ".bad"), file);

    CTemplateStore again;
    ASSERT_EQ(again.Load(CTemplateStore::kTemplates), 3);
    for (LONG id : {1, 2, 3}) {
      CTemplateEntry e;
      EXPECT_TRUE(again.FindEntry(id, e)) << id;
    }
    again.RemoveEntry(3);
    ASSERT_TRUE(again.Save(CTemplateStore::kTemplates));
    EXPECT_NE(access((TemplatePath() + ".bad1").c_str(), F_OK), 0);
  }
}

TEST(TemplateIds, NextId) {
  struct Case {
    std::vector<LONG> ids;
    LONG next;
  };
  // One more than INT_MAX would overflow, so the smallest free positive id is used: 1 when INT_MAX
  // stands alone, 3 when 1 and 2 are taken. A list of only -4 gives 1, not -3.
  const std::vector<Case> cases = {{{}, 1},        {{2, 5}, 6},          {{3, 3}, 4},
                                   {{INT_MAX}, 1}, {{1, INT_MAX, 2}, 3}, {{-4}, 1}};
  for (const auto& c : cases) {
    std::vector<CodedEntry> entries;
    for (LONG id : c.ids) entries.push_back({id, {}});
    EXPECT_EQ(NextEntryId(entries), c.next) << ::testing::PrintToString(c.ids);
  }
}

}  // namespace
