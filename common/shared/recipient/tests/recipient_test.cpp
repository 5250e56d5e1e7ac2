/*
 * Checks a single recipient without a list: what the constructor makes of its texts, what a copy
 * takes over, the seven number slots, the mail user and distribution list tests, the members and
 * the hexadecimal entry id. The flags and types are set through setters first, so that values
 * differ from their defaults and a lost one shows.
 */
#include <gtest/gtest.h>

#include "common/shared/recipient/CRecipient.h"

namespace {

// The three mail addresses differ, so an address stored under the wrong index would show.
RecipientData Data(const std::string& name, const std::string& number) {
  RecipientData data;
  data.displayName = name;
  data.entryId = "00AB";
  data.storeEntryId = "CDEF";
  data.selectedNumber = number;
  data.email1Address = "a@example.org";
  data.email2Address = "b@example.org";
  data.email3Address = "c@example.org";
  return data;
}

TEST(Recipient, FromTextsBlanksOutSeparatorsInTheName) {
  // The leading blanks go, and the comma and the semicolon each become a blank. With the blank
  // that already followed them this leaves two blanks between the parts.
  CRecipient r(Data("  Smith, John; Jr", "+4712345678"));
  EXPECT_EQ(r.GetDisplayName(), "Smith  John  Jr");
  EXPECT_EQ(r.GetEntryId(), "00AB");
  EXPECT_EQ(r.GetStoreEntryId(), "CDEF");
  EXPECT_EQ(r.GetSelectedNumber(), "+4712345678");
  EXPECT_EQ(r.GetEmailAddress(3), "c@example.org");
  EXPECT_EQ(r.GetParentFolderType(), 1);
  EXPECT_EQ(r.GetNumberType(), 0);
}

TEST(Recipient, CopyTakesAllButTheFolderNameAndTheCheckFlag) {
  CRecipient source(Data("Ann", "+471"));
  // The folder name and the check flag are the two values that must not arrive in the copy; what
  // is set after them must.
  source.SetFolderName("Contacts");
  source.SetCheckFlag(TRUE);
  source.SetConfirmed(TRUE);
  source.SetResolved(TRUE);
  source.SetOneOff();
  source.SetUnresolved(TRUE);
  source.SetNumberType(3);
  source.SetDisplayType(6);
  source.SetObjectType(6);
  source.SetRecipientType(2);
  source.SetParentContainer(9);
  source.SetNumber(3, "+473");
  CRecipient* member = new CRecipient(Data("Member", "+479"));
  source.AddDLMember(member);

  CRecipient copy(&source);
  EXPECT_EQ(copy.GetDisplayName(), "Ann");
  EXPECT_EQ(copy.GetFolderName(), "");
  EXPECT_FALSE(copy.GetCheckFlag());
  EXPECT_TRUE(copy.IsConfirmed());
  EXPECT_TRUE(copy.IsResolved());
  EXPECT_TRUE(copy.IsOneOff());
  EXPECT_TRUE(copy.IsUnresolved());
  EXPECT_EQ(copy.GetNumberType(), 3);
  EXPECT_EQ(copy.GetDisplayType(), 6);
  EXPECT_EQ(copy.GetObjectType(), 6);
  EXPECT_EQ(copy.GetRecipientType(), 2);
  EXPECT_EQ(copy.GetParentContainer(), 9);
  EXPECT_EQ(copy.GetNumber(3), "+473");
  ASSERT_EQ(copy.GetDLMemberCount(), 1);
  EXPECT_NE(copy.GetDLMember(0), member) << "members are copied, not shared";
  // Adding the member to source put its selected number into slot 1, and the copied member brings
  // that slot along.
  EXPECT_EQ(copy.GetDLMember(0)->GetNumber(1), "+479");

  CRecipient empty(nullptr);
  EXPECT_EQ(empty.GetDisplayName(), "");
  // Copying from null resets a filled recipient: the members go, the flags clear and the parent
  // folder type is back at 1.
  copy.Copy(nullptr);
  EXPECT_EQ(copy.GetDLMemberCount(), 0);
  EXPECT_EQ(copy.GetParentFolderType(), 1);
  EXPECT_FALSE(copy.IsUnresolved());
}

// The slots run from 0 to 6, so -1 and 7 are the first values outside. Writing there does nothing
// and reading gives an empty text.
TEST(Recipient, NumbersOutsideTheRangeAreIgnored) {
  CRecipient r;
  r.SetNumber(-1, "x");
  r.SetNumber(7, "x");
  r.SetNumber(6, "  +476 ");
  EXPECT_EQ(r.GetNumber(-1), "");
  EXPECT_EQ(r.GetNumber(7), "");
  r.TrimNumbers();
  EXPECT_EQ(r.GetNumber(6), "+476");
}

TEST(Recipient, MailUserAndDistListTable) {
  struct Case {
    int displayType, objectType;
    bool mailUser, distList;
  } cases[] = {
      {0, 0, true, false}, {6, 0, true, false}, {1, 6, true, true},   {1, 0, false, true},
      {5, 0, false, true}, {2, 8, false, true}, {2, 3, false, false},
  };
  // Either type can decide. Object type 6 makes a mail user even of display type 1, which also
  // counts as a distribution list, so the two answers do not exclude each other. With 2 and 3
  // neither applies.
  for (const auto& c : cases) {
    CRecipient r;
    r.SetDisplayType(c.displayType);
    r.SetObjectType(c.objectType);
    EXPECT_EQ(!!r.IsMailUser(FALSE), c.mailUser) << c.displayType << "/" << c.objectType;
    EXPECT_EQ(!!r.IsDistList(), c.distList) << c.displayType << "/" << c.objectType;
  }
  // Passing TRUE does not just ask: it turns the recipient into a mail user by overwriting both
  // types, here from 1 and 8 to 0 and 6.
  CRecipient forced;
  forced.SetDisplayType(1);
  forced.SetObjectType(8);
  EXPECT_TRUE(forced.IsMailUser(TRUE));
  EXPECT_EQ(forced.GetDisplayType(), 0);
  EXPECT_EQ(forced.GetObjectType(), 6);
}

TEST(Recipient, MembersGetTheirSelectedNumberAsMobile) {
  CRecipient list;
  list.AddDLMember(nullptr);
  EXPECT_EQ(list.GetDLMemberCount(), 0);
  // Adding a member copies its selected number into the mobile slot and sets its number type to
  // match, so the member can be addressed like a contact with a mobile number.
  list.AddDLMember(new CRecipient(Data("M", "+4790")));
  ASSERT_EQ(list.GetDLMemberCount(), 1);
  EXPECT_EQ(list.GetDLMember(0)->GetNumber(NUMBER_TYPE_MOBILE), "+4790");
  EXPECT_EQ(list.GetDLMember(0)->GetNumberType(), NUMBER_TYPE_MOBILE);
  EXPECT_EQ(list.GetDLMember(1), nullptr);
  EXPECT_EQ(list.GetDLMember(-1), nullptr);
  list.RemoveAllDLMembers();
  EXPECT_EQ(list.GetDLMemberCount(), 0);
}

TEST(Recipient, EntryIdNormalisationHasNoLengthLimit) {
  struct Case {
    const char* text;
    const char* normalised;
    HRESULT binary;
  } cases[] = {
      {"00ab12", "00AB12", S_OK},
      {"", "", S_OK},
      {"0G", "", E_FAIL},
      {"ABC", "", E_FAIL},
  };
  for (const auto& c : cases) {
    RecipientData data;
    data.entryId = c.text;
    CRecipient r(data);
    // TRUE gives the upper-case form, or an empty text when the id is not hexadecimal or has an
    // odd number of digits. FALSE gives the text as it was stored.
    EXPECT_EQ(r.GetEntryId(TRUE), c.normalised) << c.text;
    EXPECT_EQ(r.GetEntryId(FALSE), c.text);
    // Starts with one byte so the empty id proves something: the vector must then have size 0,
    // which means its old content was replaced.
    std::vector<BYTE> bytes{0xbd};
    EXPECT_EQ(r.GetEntryIdBinary(bytes), c.binary) << c.text;
    if (c.binary == S_OK) EXPECT_EQ(bytes.size(), std::string(c.text).size() / 2);
  }
  RecipientData big;
  // Each round adds two digits for one byte, so 1200 rounds give 2400 characters.
  for (int i = 0; i < 1200; ++i) big.entryId += "a5";
  CRecipient r(big);
  const std::string normalised = r.GetEntryId(TRUE);
  ASSERT_EQ(normalised.size(), 2400u) << "1200 bytes are normalised whole";
  EXPECT_EQ(normalised.substr(0, 4), "A5A5");
}

}  // namespace
