// The stores of a session and one-off entry ids for typed numbers.
#include <cstring>
#include <memory>

#include "common/shared/MapiUtils/CMsgStoreWrapper.h"
#include "common/shared/MapiUtils/KrOneOff.h"
#include "common/shared/MapiUtils/tests/MapiTestSupport.h"

namespace kr_mapi_testing {
namespace {

// A profile described by the test, logged on as the default one.
class StoreProfileTest : public MapiFixture {
 protected:
  // Loads only what the derived class describes, without the standard contacts and stores, so each
  // test knows the exact table it reads.
  void LoadProfile() override {
    std::string error;
    ASSERT_TRUE(platform::mapi::LoadFixture("Default", Description(), &error)) << error;
  }
  virtual std::string Description() const = 0;

  // An object without a readable name gives an empty string, which fails the comparison in the
  // test without touching a null value.
  std::string DisplayNameOf(IMAPIProp* object) {
    TidyPropValueArray name;
    if (FAILED(HrGetOneProp(object, PR_DISPLAY_NAME, &name))) return "";
    return name->Value.lpszA;
  }
};

class TwoDefaultStores : public StoreProfileTest {
  std::string Description() const override {
    // The store without the default mark comes first, so a wrapper that simply took the first row
    // would open the wrong one.
    return "store Archive\nstore First | default\nfolder Inbox | inbox\n"
           "store Second | default\nfolder Inbox | inbox\n";
  }
};

TEST_F(TwoDefaultStores, OnlyTheFirstDefaultInTableOrderIsOpened) {
  // The constructor already reads the store table, so no call to Initialize is needed before the
  // list is used.
  CMsgStoreWrapper wrapper(session_);
  ASSERT_EQ(3u, wrapper.GetStores().size());
  EXPECT_EQ("Archive", wrapper.GetStores()[0].name);
  EXPECT_FALSE(wrapper.GetStores()[0].isDefault);
  EXPECT_TRUE(wrapper.GetStores()[1].isDefault);
  EXPECT_TRUE(wrapper.GetStores()[2].isDefault);
  EXPECT_FALSE(wrapper.GetStores()[1].entryId.empty());
  CComPtr<IMsgStore> store;
  ASSERT_EQ(S_OK, wrapper.OpenDefaultStore(&store));
  // Both marked stores stay in the list with their flag set. The choice is made on opening, and
  // the earlier row wins.
  EXPECT_EQ("First", DisplayNameOf(store));
}

TEST_F(TwoDefaultStores, ASecondInitializeReadsTheTableAfresh) {
  CMsgStoreWrapper wrapper(session_);
  // The table was read once by the constructor. Initialize has to empty the list before it fills
  // it again, or the three stores would become six.
  ASSERT_EQ(S_OK, wrapper.Initialize(session_));
  ASSERT_EQ(3u, wrapper.GetStores().size());
  EXPECT_EQ("Archive", wrapper.GetStores()[0].name);
  EXPECT_EQ("Second", wrapper.GetStores()[2].name);
}

TEST_F(TwoDefaultStores, NullSessionIsRefused) {
  CMsgStoreWrapper wrapper;
  EXPECT_EQ(E_INVALIDARG, wrapper.Initialize(nullptr));
  // The marker shows that OpenDefaultStore clears its output even when it fails. With no session
  // the list is empty, so the answer is the same as for a profile without a default store.
  IMsgStore* store = reinterpret_cast<IMsgStore*>(0xdeadbeef);
  EXPECT_EQ(MAPI_E_NOT_FOUND, wrapper.OpenDefaultStore(&store));
  EXPECT_EQ(nullptr, store);
}

// Has a store and a contact but no default mark, so failures come from the missing default and not
// from an empty profile.
class NoDefaultStore : public StoreProfileTest {
  std::string Description() const override {
    return "store Archive\nfolder Contacts | contacts\ncontact Contacts | Anna | mobile=+4917012\n";
  }
};

TEST_F(NoDefaultStore, OpenAnswersNotFoundAndNoOneOffIsMade) {
  CMsgStoreWrapper wrapper(session_);
  ASSERT_EQ(1u, wrapper.GetStores().size());
  IMsgStore* store = reinterpret_cast<IMsgStore*>(0xdeadbeef);
  EXPECT_EQ(MAPI_E_NOT_FOUND, wrapper.OpenDefaultStore(&store));
  EXPECT_EQ(nullptr, store);

  // The result carries no error code. A size of 0 with a null id is the sign of failure, and the
  // reason goes only to the trace.
  auto [size, id] = MapiUtils::KrMapi::CreateOneOff(session_, "+4917012", "SMTP");
  EXPECT_EQ(0u, size);
  EXPECT_EQ(nullptr, id);
  EXPECT_EQ(1, TraceCount("Failed to open the default msgstore: MAPI_E_NOT_FOUND"));
}

TEST_F(NoDefaultStore, NoSessionGivesTheEmptyPair) {
  auto [size, id] = MapiUtils::KrMapi::CreateOneOff(nullptr, "+4917012", "SMTP");
  EXPECT_EQ(0u, size);
  EXPECT_EQ(nullptr, id);
  // The same empty pair as for a missing default store, but with its own trace line, as the
  // wrapper is refused before any store is looked for.
  EXPECT_EQ(1, TraceCount("Failed to initialize the store"));
}

class OneOffTest : public MapiFixture {
 protected:
  std::string DisplayName(IMAPIProp* object) {
    TidyPropValueArray name;
    if (FAILED(HrGetOneProp(object, PR_DISPLAY_NAME, &name))) return "";
    return name->Value.lpszA;
  }
};

TEST_F(OneOffTest, NumberBecomesAnEntryOnTheSharedDomain) {
  // The name is the number itself, and the address adds the shared domain. An empty number is
  // replaced by "temp" in both, so an entry is still made.
  struct Case {
    const char* number;
    const char* name;
    const char* address;
  } cases[] = {
      {"+4917012345", "+4917012345", "+4917012345@sms.invalid"},
      {"", "temp", "temp@sms.invalid"},
  };
  CComPtr<IAddrBook> ab = AddressBook();
  for (const Case& c : cases) {
    auto [size, id] = MapiUtils::KrMapi::CreateOneOff(session_, c.number, "SMTP");
    ASSERT_NE(nullptr, id) << c.number;
    ASSERT_NE(0u, size);
    CComPtr<IUnknown> entry;
    ULONG type = 0;
    // Opening the id through the address book shows that it is a working entry id and not just
    // bytes of the right size.
    ASSERT_EQ(S_OK, ab->OpenEntry(size, id, nullptr, 0, &type, &entry));
    CComQIPtr<IMAPIProp> props(entry.p);
    EXPECT_EQ(c.name, DisplayName(props));
    TidyPropValueArray address, addrType;
    ASSERT_EQ(S_OK, HrGetOneProp(props, PR_EMAIL_ADDRESS, &address));
    ASSERT_EQ(S_OK, HrGetOneProp(props, PR_ADDRTYPE, &addrType));
    EXPECT_STREQ(c.address, address->Value.lpszA);
    // The address type is the one passed as the third argument.
    EXPECT_STREQ("SMTP", addrType->Value.lpszA);
    // The same number gives the same id.
    auto [again, secondId] = MapiUtils::KrMapi::CreateOneOff(session_, c.number, "SMTP");
    // Stops the test when the sizes differ, since memcmp below would otherwise read past the
    // shorter id.
    ASSERT_EQ(size, again);
    EXPECT_EQ(0, std::memcmp(id, secondId, size));
    // Each call allocates a new id that the caller has to free with MAPIFreeBuffer, even when the
    // bytes are equal.
    MAPIFreeBuffer(id);
    MAPIFreeBuffer(secondId);
  }
}

}  // namespace
}  // namespace kr_mapi_testing
