/*
 * Exercises the recipient list from adding to saving: how the display text is made, how the index
 * follows adds and removals, and how the list passes through its XML form. The tests build
 * recipients on the heap and mostly hand them to a list, which then owns them. The XML tests
 * compare a loaded list with the one written, and some also check the raw text, because an error
 * made the same way in writing and reading would not show in a round trip.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/shared/recipient/CRecipientList.h"
#include "common/shared/xml/CXmlDocumentWrapper.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;

// The result belongs to the caller. Pass it to a list with copy FALSE or to AddDLMember, or hold
// it in a unique_ptr when the list may refuse it or only looks at it.
CRecipient* Make(const std::string& name, const std::string& number) {
  RecipientData data;
  data.displayName = name;
  data.selectedNumber = number;
  return new CRecipient(data);
}

// Joins the names in list order, so one comparison checks content, count and order. An empty name
// still gets its comma: three names and an empty one give "a,d,c,".
std::string Names(const CRecipientList& list) {
  std::string names;
  for (int i = 0; i < list.GetCount(); ++i) {
    if (i != 0) names += ",";
    names += list.GetRecipient(i)->GetDisplayName();
  }
  return names;
}

class RecipientListTest : public platform::testing::SandboxTest {};

// The number is left out for a one-off and for display type 1. The last row has percent signs in
// both texts, which must come through as plain characters although the display format is itself a
// format string.
TEST_F(RecipientListTest, DisplayTextTable) {
  struct Case {
    const char* name;
    const char* number;
    int displayType;
    bool oneOff;
    const char* text;
  } cases[] = {
      {"Ann", "+471", 0, false, "Ann (+471)"},   {"Ann", "", 0, false, "Ann"},
      {"Ann", "+471", 0, true, "Ann"},           {"Team", "+471", 1, false, "Team"},
      {"  Ann", "+471", 0, false, "Ann (+471)"}, {"50% %s", "+47%d", 0, false, "50% %s (+47%d)"},
  };
  CRecipientList list;
  for (const auto& c : cases) {
    // GetDisplayText only reads the recipient and the list never takes it over, so the test has to
    // free it.
    std::unique_ptr<CRecipient> r(Make(c.name, c.number));
    r->SetDisplayType(c.displayType);
    if (c.oneOff) r->SetOneOff();
    EXPECT_EQ(list.GetDisplayText(*r), c.text) << c.name << "/" << c.number;
  }
}

TEST_F(RecipientListTest, IndexTable) {
  CRecipientList list;
  // Starts at a value that is no valid position, so a call that fails to write the position is
  // noticed.
  int position = 0xdead;
  ASSERT_EQ(list.AddRecipient(Make("Ann", "+471"), FALSE, "", 666, 1, &position), 1);
  EXPECT_EQ(position, 1);
  ASSERT_EQ(list.AddRecipient(Make("Bob ()", ""), FALSE, "", 666, 1, &position), 1);
  EXPECT_EQ(position, 2);
  // The number and type given here replace the recipient's own before it is indexed. It is
  // therefore found under "Cy (+479)" and not under "Cy (+473)", and its type reads 2.
  ASSERT_EQ(list.AddRecipient(Make("Cy", "+473"), FALSE, "+479", 2, 1), 1);
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"Ann (+471)", "Ann"}, {"Ann", nullptr},       {"Bob", "Bob ()"}, {"Bob ()", "Bob ()"},
      {"Cy (+479)", "Cy"},   {"Cy (+473)", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) {
    // "Bob" shows the second lookup: nothing is indexed under that text, so "Bob ()" is tried and
    // found. "Ann" finds nothing, since neither "Ann" nor "Ann ()" is indexed.
    CRecipient* r = list.FindRecipient(c.text);
    if (c.found == nullptr) {
      EXPECT_EQ(r, nullptr) << c.text;
    } else {
      ASSERT_NE(r, nullptr) << c.text;
      EXPECT_EQ(r->GetDisplayName(), c.found);
    }
  }
  EXPECT_EQ(list.FindRecipient("Cy (+479)")->GetRecipientType(), 2);
  // Three recipients fill the indexes 0 to 2, so 3 and -1 are the nearest values outside the
  // range.
  EXPECT_EQ(list.GetRecipient(3), nullptr);
  EXPECT_EQ(list.GetRecipient(-1), nullptr);
}

TEST_F(RecipientListTest, ModeZeroAddsAContactOnce) {
  CRecipientList list;
  CRecipient contact;
  contact.Copy(nullptr);
  std::unique_ptr<CRecipient> ann(Make("Ann", "+471"));
  // With copy TRUE the list holds a copy and ann stays with the test, so the same object can be
  // offered twice. The second call finds "Ann (+471)" indexed and returns 0.
  EXPECT_EQ(list.AddRecipient(ann.get(), TRUE, "", 666, 0), 1);
  EXPECT_EQ(list.AddRecipient(ann.get(), TRUE, "", 666, 0), 0);
  EXPECT_EQ(list.GetCount(), 1);
  // Not added and not copied: the caller still owns it.
  std::unique_ptr<CRecipient> again(Make("Ann", "+471"));
  // Without copy a successful add would hand the object over. As this one is refused, the
  // unique_ptr must remain its only owner, or it would be freed twice.
  EXPECT_EQ(list.AddRecipient(again.get(), FALSE, "", 666, 0), 0);
  EXPECT_EQ(list.GetCount(), 1);
  // A null recipient is refused even in the default mode, which otherwise adds without looking at
  // the index.
  EXPECT_EQ(list.AddRecipient(nullptr, FALSE), 0);
}

TEST_F(RecipientListTest, RemovingKeepsTheOthersFindable) {
  CRecipientList list;
  list.AddRecipient(Make("A", "1"), FALSE);
  list.AddRecipient(Make("B", "2"), FALSE);
  list.AddRecipient(Make("C", "3"), FALSE);
  // Takes out the middle one, so C moves from index 2 to 1. The index by text must still lead to C
  // afterwards.
  list.RemoveRecipient("B (2)");
  EXPECT_EQ(Names(list), "A,C");
  ASSERT_NE(list.FindRecipient("C (3)"), nullptr);
  EXPECT_EQ(list.FindRecipient("C (3)")->GetDisplayName(), "C");
  list.RemoveRecipient("nobody");
  EXPECT_EQ(list.GetCount(), 2);

  // Two recipients under one text: removing one leaves the other findable.
  list.AddRecipient(Make("A", "1"), FALSE);
  EXPECT_EQ(list.GetCount(), 3);
  // Either of the two may go, as they cannot be told apart here. The text must then lead to the
  // one that is left, not to the freed one; the next removal relies on that and leaves only C.
  list.RemoveRecipient("A (1)");
  EXPECT_EQ(list.GetCount(), 2);
  ASSERT_NE(list.FindRecipient("A (1)"), nullptr);
  list.RemoveRecipient("A (1)");
  EXPECT_EQ(list.FindRecipient("A (1)"), nullptr);
  EXPECT_EQ(Names(list), "C");
}

TEST_F(RecipientListTest, AppendKeepsOrReplaces) {
  CRecipientList a, b;
  a.AddRecipient(Make("A", "1"), FALSE);
  b.AddRecipient(Make("B", "2"), FALSE);
  b.AddRecipient(Make("C", "3"), FALSE);
  a.Append(b, TRUE);
  EXPECT_EQ(Names(a), "A,B,C");
  // Different pointers show that Append made copies. Sharing one object would have both lists free
  // it.
  EXPECT_NE(a.GetRecipient(1), b.GetRecipient(0));
  a.Append(b, FALSE);
  EXPECT_EQ(Names(a), "B,C");
  // Appending a list to itself adds only the recipients that were there at the start, although the
  // list grows meanwhile: two become four.
  a.Append(a, TRUE);
  EXPECT_EQ(Names(a), "B,C,B,C");
}

TEST_F(RecipientListTest, LoadXmlRefusesEmptyAndReportsUnparsableText) {
  CRecipientList list;
  list.AddRecipient(Make("A", "1"), FALSE);
  // Both refusals must come before the list is emptied. The last check shows that A has survived
  // the two of them.
  EXPECT_EQ(list.LoadXml(""), E_INVALIDARG);
  EXPECT_EQ(list.LoadXml("not xml at all"), E_FAIL);
  EXPECT_EQ(Names(list), "A");
}

TEST_F(RecipientListTest, RoundTripKeepsTheUsersOrderAndTheValues) {
  CRecipientList list;
  const char* names[] = {"First", "Second", "Third", "Fourth"};
  // Number, recipient type, display type and one-off flag vary with i, so items that changed
  // places or were mixed up would show in the values as well as in the names.
  for (int i = 0; i < 4; ++i) {
    RecipientData data;
    data.displayName = names[i];
    data.entryId = "00AB";
    data.storeEntryId = "EF01";
    data.selectedNumber = "+4790" + std::to_string(i);
    data.email1Address = "x@example.org";
    CRecipient* r = new CRecipient(data);
    r->SetFolderName("Contacts");
    r->SetDisplayType(i == 3 ? 1 : 0);
    r->SetObjectType(6);
    r->SetRecipientType(i + 1);
    r->SetParentContainer(-5);
    r->SetNumberType(1);
    r->SetNumber(1, "+4790" + std::to_string(i));
    r->SetNumber(5, "+4755");
    // These four flags and the member below are set so that their absence after loading means
    // something: the XML does not carry them, and the loaded recipients must have them at their
    // defaults.
    r->SetConfirmed(TRUE);
    r->SetResolved(TRUE);
    r->SetCheckFlag(TRUE);
    r->SetUnresolved(TRUE);
    if (i == 2) r->SetOneOff();
    r->AddDLMember(Make("member", "+4711"));
    list.AddRecipient(r, FALSE);
  }
  // The old content makes the last comparison stricter: again starts empty and xml does not, so
  // they can only be equal if GetXml replaces what the string held.
  std::string xml = "sentinel";
  ASSERT_EQ(list.GetXml(xml), S_OK);
  EXPECT_EQ(xml.find("<?xml"), std::string::npos) << "no declaration is added";
  EXPECT_NE(xml.find("itemcount=\"4\""), std::string::npos) << xml;

  CRecipientList back;
  ASSERT_EQ(back.LoadXml(xml), S_OK);
  EXPECT_EQ(Names(back), "First,Second,Third,Fourth");
  for (int i = 0; i < 4; ++i) {
    const CRecipient* r = back.GetRecipient(i);
    EXPECT_EQ(r->GetEntryId(), "00AB");
    EXPECT_EQ(r->GetStoreEntryId(), "EF01");
    EXPECT_EQ(r->GetFolderName(), "Contacts");
    EXPECT_EQ(r->GetDisplayType(), i == 3 ? 1 : 0);
    EXPECT_EQ(r->GetObjectType(), 6);
    EXPECT_EQ(r->GetRecipientType(), i + 1);
    EXPECT_EQ(r->GetParentContainer(), -5);
    EXPECT_EQ(r->GetParentFolderType(), 1);
    // The double negation turns the BOOL into a bool, so any non-zero value counts as true in the
    // comparison.
    EXPECT_EQ(!!r->IsOneOff(), i == 2);
    EXPECT_EQ(r->GetNumberType(), 1);
    EXPECT_EQ(r->GetNumber(1), "+4790" + std::to_string(i));
    EXPECT_EQ(r->GetNumber(5), "+4755");
    EXPECT_EQ(r->GetNumber(0), "");
    EXPECT_EQ(r->GetEmailAddress(1), "x@example.org");
    EXPECT_EQ(r->GetDLMemberCount(), 0) << "members are not part of the XML";
    EXPECT_FALSE(r->IsConfirmed());
    EXPECT_FALSE(r->IsResolved());
    EXPECT_FALSE(r->GetCheckFlag());
    EXPECT_FALSE(r->IsUnresolved());
  }
  // A second round trip gives the same document.
  std::string again;
  // Comparing the whole text also covers attributes that the loop above does not read back, such
  // as the selected number.
  ASSERT_EQ(back.GetXml(again), S_OK);
  EXPECT_EQ(again, xml);
}

TEST_F(RecipientListTest, DocumentLayoutIsExact) {
  CRecipientList list;
  RecipientData data;
  data.displayName = "Ann";
  data.entryId = "00AB";
  data.selectedNumber = "+47";
  CRecipient* r = new CRecipient(data);
  // The numbers attribute has seven slots, each closed by a semicolon. With only slot 1 filled
  // that gives ";" for slot 0, "+47;" for slot 1 and five more semicolons for slots 2 to 6.
  r->SetNumber(1, "+47");
  r->SetNumberType(1);
  r->SetRecipientType(2);
  list.AddRecipient(r, FALSE);
  std::string xml;
  ASSERT_EQ(list.GetXml(xml), S_OK);
  const std::string expected =
      "<envelope><header itemcount=\"1\"><item>"
      "<private entryid=\"00AB\" storeentryid=\"\" foldername=\"\" displaytype=\"0\" "
      "objecttype=\"0\" parentfoldertype=\"1\" isoneoff=\"0\" parentcontainer=\"0\" "
      "recipienttype=\"2\"/>"
      "<public displayname=\"Ann\" selectednumber=\"+47\" numbertype=\"1\" "
      "numbers=\";+47;;;;;;\" email1address=\"\" email2address=\"\" email3address=\"\"/>"
      "</item></header></envelope>";
  // Searches for the fragment instead of comparing the whole text, so whatever surrounds the
  // envelope is not tested.
  EXPECT_NE(xml.find(expected), std::string::npos) << xml;
}

// The header announces 9 items but has four children, and one of them is not named item. All four
// are read in their order, so neither the count nor the element name decides. The last one has no
// public part and gets an empty name.
TEST_F(RecipientListTest, ReadsItemsInDocumentOrderWhateverTheirNames) {
  const std::string xml =
      "<envelope><header itemcount=\"9\">"
      "<item><public displayname=\"a\"/></item>"
      "<item><public displayname=\"d\"/></item>"
      "<other><public displayname=\"c\"/></other>"
      "<item><private isoneoff=\"1\"/></item>"
      "</header></envelope>";
  CRecipientList list;
  ASSERT_EQ(list.LoadXml(xml), S_OK);
  EXPECT_EQ(Names(list), "a,d,c,");
  EXPECT_TRUE(list.GetRecipient(3)->IsOneOff());
  // This differs from a recipient built from RecipientData, whose parent folder type starts at 1.
  EXPECT_EQ(list.GetRecipient(3)->GetParentFolderType(), 0) << "a missing attribute reads as 0";
}

TEST_F(RecipientListTest, EscapedTextsComeBackAndNumbersStopAtSeven) {
  CRecipientList list;
  RecipientData data;
  data.displayName = "O'Brien & \"Sons\" <Ltd>";
  data.selectedNumber = "+47 1";
  data.email1Address = "line1\r\nline2";
  data.email2Address = "caf\xe9 \x80 \xff";
  auto* recipient = new CRecipient(data);
  // Numbers are free text in a contact; they are escaped like every text, and come back as written.
  recipient->SetNumber(3, "555 & 'home' <2>");
  list.AddRecipient(recipient, FALSE);
  std::string xml;
  ASSERT_EQ(list.GetXml(xml), S_OK);
  // Two layers of escaping show here: wrapping turns & into \&, and writing the XML turns that
  // into \&amp;. Reading takes them off in the opposite order.
  EXPECT_NE(xml.find("O\\'Brien \\&amp; \\&quot;Sons\\&quot; \\&lt;Ltd\\&gt;"), std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("line1\r\n"), std::string::npos) << "CR LF is handed over as LF";
  CRecipientList back;
  ASSERT_EQ(back.LoadXml(xml), S_OK);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetRecipient(0)->GetDisplayName(), data.displayName);
  EXPECT_EQ(back.GetRecipient(0)->GetEmailAddress(1), "line1\r\nline2");
  // Taken alone, these bytes above 0x7F are not valid UTF-8, so they only come back equal if the
  // text is converted on the way out and back.
  EXPECT_EQ(back.GetRecipient(0)->GetEmailAddress(2), data.email2Address);
  EXPECT_EQ(back.GetRecipient(0)->GetNumber(3), "555 & 'home' <2>");

  const std::string many =
      "<envelope><header><item><public numbers=\" 0 ;1;;3;4;5;6;7;8;\"/></item></header>"
      "</envelope>";
  // Loading replaces the earlier content. Blanks around a number are dropped, so " 0 " gives "0".
  // The empty entry keeps slot 2 empty instead of moving 3 forward, and 7 and 8 lie beyond the
  // last slot and are ignored.
  ASSERT_EQ(back.LoadXml(many), S_OK);
  const CRecipient* r = back.GetRecipient(0);
  EXPECT_EQ(r->GetNumber(0), "0");
  EXPECT_EQ(r->GetNumber(2), "");
  EXPECT_EQ(r->GetNumber(6), "6");
}

TEST_F(RecipientListTest, ControlCharactersAreReplacedSoTheDocumentStaysReadable) {
  CRecipientList list;
  // The NUL is appended as a single char because a literal containing it would be cut off there.
  // XML 1.0 allows the tab but not the other three control characters, so each of those becomes a
  // question mark and the tab stays.
  list.AddRecipient(Make(std::string("bell\x07 tab\t") + '\0' + "end", "+47\x1b"), FALSE);
  std::string xml;
  ASSERT_EQ(list.GetXml(xml), S_OK);
  CRecipientList back;
  ASSERT_EQ(back.LoadXml(xml), S_OK) << xml;
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetRecipient(0)->GetDisplayName(), "bell? tab\t?end");
  EXPECT_EQ(back.GetRecipient(0)->GetSelectedNumber(), "+47?");
}

TEST_F(RecipientListTest, SavingToAFileReportsAFailure) {
  CRecipientList list;
  list.AddRecipient(Make("A", "1"), FALSE);
  std::string xml;
  const std::string path = sandbox_.Path("recipients.xml");
  ASSERT_EQ(list.GetXml(xml, path), S_OK);
  EXPECT_NE(ReadFile(path).find("displayname=\"A\""), std::string::npos);
  std::string second;
  // The folder does not exist, so the save fails. The text is made first and must equal the one
  // from the successful call.
  EXPECT_EQ(list.GetXml(second, sandbox_.Path("no/such/folder/x.xml")), E_FAIL);
  EXPECT_EQ(second, xml) << "the text is still made";
}

}  // namespace
