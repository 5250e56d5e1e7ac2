// Address-book entries and distribution lists as recipients.
#include <memory>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/tests/MapiTestSupport.h"
#include "common/shared/recipient/CRecipient.h"

namespace kr_mapi_testing {
namespace {

// Looks entries up by display name in a profile made of the standard fixture and some extra
// contacts, then builds recipients from what the address book opens.
class RecipientsTest : public MapiFixture {
 protected:
  void LoadProfile() override {
    // The standard text is kept and extended, because the tests also use its contacts and lists,
    // such as "Anna Berg" and "Everyone". The added contacts cover odd name endings, addresses
    // used as names, and numbers made only of blanks.
    std::string text = platform::testing::ReadFile(platform::mapi::StandardFixturePath());
    text +=
        "contact Contacts | Shop (Business Fax) | business=+46 8 111 222\n"
        "contact Contacts | Odd FAX) | mobile=+46 70 1\n"
        "contact Contacts | shop@example.org | subject=Shop Owner | mobile=+46 70 2\n"
        "contact Contacts | info@example.org (Info) | subject=info@example.org | mobile=+46 70 3\n"
        "contact Contacts | Blank Numbers | mobile=   | home=  \n";
    std::string error;
    ASSERT_TRUE(platform::mapi::LoadFixture("Default", text, &error)) << error;
  }
  void SetUp() override {
    // The base set-up has to run first, as the address book is taken from the session it prepares.
    MapiFixture::SetUp();
    ab_ = AddressBook();
  }
  void TearDown() override {
    // The address book is let go before the base class ends the session it came from.
    ab_.Release();
    MapiFixture::TearDown();
  }
  // Opens the entry by name and builds its recipient.
  HRESULT Construct(const std::string& name, int check, std::unique_ptr<CRecipient>* out) {
    // A name that is not found gives an empty id. That is recorded as a failure with the name, so
    // a typing error is not mistaken for a fault in the recipient code.
    std::string eid = AbEntryId(ab_, name);
    EXPECT_FALSE(eid.empty()) << name;
    CComPtr<IUnknown> entry;
    // No interface is asked for here, so contacts and lists both open. The query below then gets
    // the property interface they share.
    HRESULT hr = MapiUtils::OpenPABEntry(ab_, Bin(eid), nullptr, &entry);
    if (FAILED(hr)) return hr;
    CComQIPtr<IMAPIProp> props(entry.p);
    CRecipient* made = nullptr;
    hr = MapiUtils::KrMapi::ConstructRecipient(&made, props, nullptr, Bin(eid), check);
    // Runs after a failure too. With made starting as null, the caller can check that a refused
    // entry produced no recipient.
    out->reset(made);
    return hr;
  }
  std::vector<std::string> Members(const std::string& list) {
    std::string eid = AbEntryId(ab_, list);
    CComPtr<IUnknown> opened;
    // The list interface is named explicitly, which is what makes the later static_cast from
    // IUnknown to IDistList valid.
    EXPECT_EQ(S_OK, MapiUtils::OpenPABEntry(ab_, Bin(eid), &IID_IDistList, &opened));
    // Starts empty and collects the members. They are copied out as "name|selected number" before
    // it goes out of scope.
    CRecipient parent;
    EXPECT_EQ(S_OK, MapiUtils::KrMapi::RecurseDistList(&parent, ab_, session_,
                                                       static_cast<IDistList*>(opened.p)));
    std::vector<std::string> names;
    for (int i = 0; i < parent.GetDLMemberCount(); ++i)
      names.push_back(parent.GetDLMember(i)->GetDisplayName() + "|" +
                      parent.GetDLMember(i)->GetSelectedNumber());
    return names;
  }
  CComPtr<IAddrBook> ab_;
};

TEST_F(RecipientsTest, DisplayNamesLoseOutlooksSuffixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"David Ek (E-mail)", "David Ek"},  {"Shop (Business Fax)", "Shop"},
      {"Odd FAX)", "Odd FAX)"},  // no bracket opens before "FAX)": left as it is
      {"shop@example.org", "Shop Owner"}, {"info@example.org (Info)", "info"},
  };
  for (const auto& [stored, shown] : cases) {
    std::unique_ptr<CRecipient> r;
    // Numbers are not checked here, because David Ek has none and would be refused before his name
    // could be compared.
    ASSERT_EQ(S_OK, Construct(stored, 0, &r)) << stored;
    EXPECT_EQ(shown, r->GetDisplayName()) << stored;
  }
}

TEST_F(RecipientsTest, ContactBecomesRecipient) {
  std::unique_ptr<CRecipient> anna;
  ASSERT_EQ(S_OK, Construct("Anna Berg", 1, &anna));
  std::string hex;
  std::string eid = AbEntryId(ab_, "Anna Berg");
  ASSERT_EQ(S_OK, MapiUtils::BinToHex(static_cast<ULONG>(eid.size()),
                                      reinterpret_cast<const BYTE*>(eid.data()), hex));
  // The recipient keeps its entry id as hex text, so the binary id has to pass through BinToHex
  // before the two can be compared.
  EXPECT_EQ(hex, anna->GetEntryId());
  EXPECT_FALSE(anna->GetStoreEntryId().empty());
  EXPECT_EQ("+49 170 1234567", anna->GetSelectedNumber());
  EXPECT_EQ("+49 170 1234567", anna->GetNumber(NUMBER_TYPE_MOBILE));
  EXPECT_EQ("+49 30 1234567", anna->GetNumber(NUMBER_TYPE_HOME));
  EXPECT_EQ("", anna->GetEmailAddress(1));
  EXPECT_EQ(0, anna->GetDisplayType());
  EXPECT_EQ(6, anna->GetObjectType());

  std::unique_ptr<CRecipient> bo;
  ASSERT_EQ(S_OK, Construct("Bo Carlsson", 1, &bo));
  // Bo passes the number check on his other numbers, so an accepted recipient can still have
  // nothing selected. Callers must allow for the empty string.
  EXPECT_EQ("", bo->GetSelectedNumber()) << "the mobile number is the one selected";
  EXPECT_EQ("+46 70 1112223", bo->GetNumber(NUMBER_TYPE_CAR));
  EXPECT_EQ("+46 8 7654322", bo->GetNumber(NUMBER_TYPE_BUSINESS2));

  // Without numbers (blanks count as none): refused when numbers are checked.
  for (const char* name : {"David Ek (E-mail)", "Blank Numbers"}) {
    std::unique_ptr<CRecipient> none;
    EXPECT_EQ(E_FAIL, Construct(name, 1, &none)) << name;
    EXPECT_EQ(nullptr, none.get());
  }
  std::unique_ptr<CRecipient> david;
  // The entry refused above is accepted with the check off, and every number slot then reads as
  // empty.
  ASSERT_EQ(S_OK, Construct("David Ek (E-mail)", 0, &david));
  for (int type = 0; type < CRecipient::kNumberCount; ++type)
    EXPECT_EQ("", david->GetNumber(type)) << type;
  // A list is never refused for lacking numbers.
  std::unique_ptr<CRecipient> family;
  ASSERT_EQ(S_OK, Construct("Family", 1, &family));
  EXPECT_TRUE(family->IsDistList());
  EXPECT_EQ(8, family->GetObjectType());

  CRecipient* out = reinterpret_cast<CRecipient*>(0x1);
  SBinary empty{};
  EXPECT_EQ(E_INVALIDARG, MapiUtils::KrMapi::ConstructRecipient(&out, nullptr, nullptr, empty, 0));
  // The address book serves as a valid property object here, so that the missing output pointer is
  // the only reason to refuse.
  EXPECT_EQ(E_INVALIDARG, MapiUtils::KrMapi::ConstructRecipient(nullptr, ab_, nullptr, empty, 0));
}

TEST_F(RecipientsTest, ListsExpandIntoOneParent) {
  // Members arrive as one flat list on the parent, in order. Nothing after the bar means no
  // selected number. Such members are kept, unlike a contact built directly with the check on.
  EXPECT_EQ((std::vector<std::string>{"Anna Berg|+49 170 1234567", "Cecilia Dahl|+47 900 11 222",
                                      "Bo Carlsson|", "+4917099999|"}),
            Members("Everyone"));
}

TEST_F(RecipientsTest, AListHoldingItselfEnds) {
  // Anna appears once: the list is not entered again when it meets itself, and the members found
  // up to then are kept.
  EXPECT_EQ((std::vector<std::string>{"Anna Berg|+49 170 1234567"}), Members("Loop"));
  EXPECT_EQ(1, TraceCount("contains itself"));
  CRecipient parent;
  // Refused before anything is added, so the parent still counts no members.
  EXPECT_EQ(E_INVALIDARG, MapiUtils::KrMapi::RecurseDistList(&parent, ab_, nullptr, nullptr));
  EXPECT_EQ(0, parent.GetDLMemberCount());
}

}  // namespace
}  // namespace kr_mapi_testing
