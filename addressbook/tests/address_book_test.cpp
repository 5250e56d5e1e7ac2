// The walk over the address book, the name search and the whole road from walk to filled records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addressbook/CAddressBook.h"
#include "addressbook/tests/ABTestSupport.h"
#include "addressbook/tests/NamelessRoot.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "platform/mapi/fixture.h"
#include "platform/testing/ui_driver.h"

namespace abtesting {
namespace {

// The limit of a single WaitForPasses call; a test that waits for several passes can take a
// multiple of it.
constexpr int kWaitMs = 30000;

// Adds a CAddressBook to the profile fixture. Tests load the book from the session and store, walk
// it, and compare the resulting records with the standard fixture's folders.
class AddressBookTest : public ProfileTest {
 protected:
  void LoadStandard() {
    LoadProfile(platform::testing::ReadFile(platform::mapi::StandardFixturePath()));
  }
  void TearDown() override {
    // The book goes first, while the session and store it was loaded with still exist. Tests that
    // unload by themselves come here too, so Unload has to accept a book that is already unloaded.
    book_.Unload();
    ProfileTest::TearDown();
  }
  // name|kind|level|item count of every record.
  std::vector<std::string> Folders() {
    std::vector<std::string> list;
    for (int i = 0; i < book_.GetFolderCount(); ++i) {
      CABFolder* f = nullptr;
      EXPECT_EQ(S_OK, book_.GetFolder(i, &f));
      // "Contacts|1|1|8" is the folder Contacts of kind 1, one level below the top, with 8 items.
      list.push_back(f->GetName() + "|" + std::to_string(f->GetKind()) + "|" +
                     std::to_string(f->GetLevel()) + "|" + std::to_string(f->GetItemCount()));
    }
    return list;
  }
  CAddressBook book_;
};

TEST_F(AddressBookTest, WalkVariantsListTheSameFolders) {
  LoadStandard();
  // The order counts as well: the container comes first at level 0, then its folders at level 1.
  const std::vector<std::string> expected = {"Outlook Address Book|1|0|0", "Contacts|1|1|8",
                                             "Business|1|1|1"};
  struct Case {
    DWORD version;
    const char* walk;
    bool invalid;
  } cases[] = {{9, "EnumerateHierarchyTable_2000", false},
               {10, "EnumerateHierarchyTable_2002", false},
               {11, "EnumerateHierarchyTable_2003", false},
               {12, "EnumerateHierarchyTable_2003", true}};
  // Version 12 is traced as invalid and still walks like 2003, so it must give the same folders as
  // the three known versions.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetRootDword("OutlookVer", c.version);
    // The traces of all cases pile up in one collection, and versions 11 and 12 share a walk name.
    // Without the count from before, the line left by 11 would satisfy the check for 12.
    const int before = traces_.Count(c.walk);
    const int invalidBefore = traces_.Count("Invalid Outlookversion: 12");
    ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
    ASSERT_EQ(S_OK, book_.EnumerateHierarchyTable());
    EXPECT_EQ(expected, Folders());
    EXPECT_GT(traces_.Count(c.walk), before);
    EXPECT_EQ(c.invalid ? 1 : 0, traces_.Count("Invalid Outlookversion: 12") - invalidBefore);
    for (int i = 0; i < book_.GetFolderCount(); ++i) {
      CABFolder* f = nullptr;
      book_.GetFolder(i, &f);
      EXPECT_FALSE(f->IsDefault());
    }
    book_.Unload();
    // The list must be empty again, or the next version's walk would be compared with leftovers of
    // this one.
    EXPECT_EQ(0, book_.GetFolderCount());
  }
}

TEST_F(AddressBookTest, OnlyThe2002WalkKeepsATopLevelRowWithoutAName) {
  LoadStandard();
  // Created with one reference, which the test gives back at the end, after the last Unload.
  auto* nameless = new NamelessRootSession(session_);
  struct Case {
    DWORD version;
    std::vector<std::string> folders;
  } cases[] = {
      {9, {}},
      {10, {"Outlook Address Book|1|0|0", "Contacts|1|1|8", "Business|1|1|1"}},
      {11, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetRootDword("OutlookVer", c.version);
    ASSERT_EQ(S_OK, book_.Load(nameless, DefaultStore()));
    ASSERT_EQ(S_OK, book_.EnumerateHierarchyTable());
    EXPECT_EQ(c.folders, Folders());
    book_.Unload();
  }
  nameless->Release();
}

TEST_F(AddressBookTest, ContactFolderRowsTakeTheFolderAndContainerIds) {
  LoadStandard();
  ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
  ASSERT_EQ(S_OK, book_.EnumerateHierarchyTable());
  // Built through the test's own session, independently of the walk, so the ids are checked
  // against a second source.
  auto expected = FolderRecord("Contacts");
  CABFolder* contacts = nullptr;
  ASSERT_EQ(S_OK, book_.GetFolder(1, &contacts));
  EXPECT_EQ(expected->GetEntryId(), contacts->GetEntryId());
  EXPECT_EQ(expected->GetContainerEntryId(), contacts->GetContainerEntryId());
  EXPECT_NE(contacts->GetEntryId(), contacts->GetContainerEntryId());
  CABFolder* top = nullptr;
  ASSERT_EQ(S_OK, book_.GetFolder(0, &top));
  // The top container has no container id of its own beside its entry id, so that field stays
  // empty.
  EXPECT_EQ("", top->GetContainerEntryId());
  // Three folders make 0 to 2 the valid indexes; 3 and -1 are the nearest ones outside at either
  // end.
  EXPECT_EQ(E_FAIL, book_.GetFolder(3, &top));
  EXPECT_EQ(E_FAIL, book_.GetFolder(-1, &top));
}

TEST_F(AddressBookTest, AContactFolderThatDoesNotOpenKeepsItsOwnId) {
  LoadStandard();
  // Taken through the real session, as the wrapper made below would refuse this very id.
  auto expected = FolderRecord("Contacts");
  SBinary id{0, nullptr};
  // The record holds the id as hex text, while RefusingSession compares raw bytes.
  ASSERT_EQ(S_OK, MapiUtils::HexToBin(expected->GetEntryId(), &id));
  auto* refusing =
      new RefusingSession(session_, std::string(reinterpret_cast<char*>(id.lpb), id.cb));
  // The session has its own copy of the bytes in a string, so the buffer can go.
  MAPIFreeBuffer(id.lpb);
  ASSERT_EQ(S_OK, book_.Load(refusing, DefaultStore()));
  ASSERT_EQ(S_OK, book_.EnumerateHierarchyTable());
  CABFolder* top = nullptr;
  CABFolder* contacts = nullptr;
  ASSERT_EQ(S_OK, book_.GetFolder(0, &top));
  ASSERT_EQ(S_OK, book_.GetFolder(1, &contacts));
  // Never the parent container's id: the trawler would read the parent under this name.
  EXPECT_EQ(expected->GetEntryId(), contacts->GetEntryId());
  EXPECT_NE(top->GetEntryId(), contacts->GetEntryId());
  EXPECT_EQ(8, contacts->GetItemCount());  // from the row
  // Unloaded here and not left to TearDown, which would come after the wrapper's last reference is
  // gone.
  book_.Unload();
  refusing->Release();
}

TEST_F(AddressBookTest, AContainerWithoutChildrenCountsItsContents) {
  // A store with an inbox but no contact folder: the container stays in the list, with no folders
  // below it and a count of 0.
  LoadProfile("store Personal Folders | default\nfolder Inbox | inbox\n");
  ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
  ASSERT_EQ(S_OK, book_.EnumerateHierarchyTable());
  EXPECT_EQ(std::vector<std::string>{"Outlook Address Book|1|0|0"}, Folders());
  EXPECT_EQ(1, traces_.Count("GetRowCount returned 0 for: Outlook Address Book"));
}

TEST_F(AddressBookTest, ResolveNameSearchesEveryContainer) {
  LoadStandard();
  CRecipientList hits;
  // These calls have to come before Load, as they check the answers of a book that has no session
  // yet.
  EXPECT_EQ(MAPI_E_NOT_INITIALIZED, book_.ResolveName("Erik", hits));
  EXPECT_EQ(E_FAIL, book_.EnumerateHierarchyTable());  // nothing to walk
  EXPECT_EQ(1, traces_.Count("Container not initialized"));
  EXPECT_EQ(0, book_.GetFolderCount());

  ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
  // The same list serves both searches. It must still be empty after the miss, so that the single
  // hit further down can only come from "Erik".
  EXPECT_EQ(MAPI_E_NOT_FOUND, book_.ResolveName("Zyx", hits));
  EXPECT_EQ(0, hits.GetCount());

  ASSERT_EQ(S_OK, book_.ResolveName("Erik", hits));
  ASSERT_EQ(1, hits.GetCount());
  EXPECT_EQ("Erik Fors", hits.GetRecipient(0)->GetDisplayName());
  // Business is the last folder in the list, so a search that ended with the first one would miss
  // this hit.
  EXPECT_EQ("Business", hits.GetRecipient(0)->GetFolderName());
  EXPECT_EQ(2, hits.GetRecipient(0)->GetParentFolderType());
}

TEST_F(AddressBookTest, DetailsOfAnEntryAndOfAnUnknownOne) {
  LoadStandard();
  BYTE junk[] = {1, 2, 3};
  // Before Load the call itself fails; the same bytes after Load give S_OK, because the error is
  // then reported to the user instead.
  EXPECT_EQ(E_FAIL, book_.ShowDetails(SBinary{3, junk}, nullptr));
  ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
  CRecipientList hits;
  ASSERT_EQ(S_OK, book_.ResolveName("Erik", hits));
  std::vector<BYTE> id;
  ASSERT_EQ(S_OK, hits.GetRecipient(0)->GetEntryIdBinary(id));
  // SBinary merely points into the vector, so id has to outlive the call.
  EXPECT_EQ(S_OK, book_.ShowDetails(SBinary{static_cast<ULONG>(id.size()), id.data()}, nullptr));
  // A failure is shown to the user; the call itself is done.
  EXPECT_EQ(S_OK, book_.ShowDetails(SBinary{3, junk}, nullptr));
}

TEST_F(AddressBookTest, WalkQueuesEveryFolderAndTheTrawlerFillsThem) {
  LoadStandard();
  ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
  ASSERT_EQ(S_OK, book_.EnumerateHierarchyTable());
  // Queuing is part of the walk itself, so the three lines are there when it returns and need no
  // wait.
  EXPECT_EQ(3, traces_.Count("Queued folder: "));
  // The trawler may start on the first folder while the walk still queues the others; a folder
  // queued during a pass gets a pass of its own, so wait pass by pass until every folder is read.
  const auto allRead = [&] {
    for (int i = 0; i < book_.GetFolderCount(); ++i) {
      CABFolder* f = nullptr;
      // Both tests are needed: a folder the trawler has not reached is not loading either, so
      // IsLoading alone would take it for read.
      if (book_.GetFolder(i, &f) != S_OK || f->GetStarted() == 0 || f->IsLoading()) return false;
    }
    return true;
  };
  // The number of passes asked for rises by one each round. If the first pass reads all three
  // folders the loop ends after one wait; it gives up after four, and the checks below then show
  // which folder was not read.
  for (int passes = 1; passes <= 4 && !allRead(); ++passes)
    ASSERT_TRUE(book_.GetTrawler().WaitForPasses(passes, kWaitMs));
  for (int i = 0; i < book_.GetFolderCount(); ++i) {
    CABFolder* f = nullptr;
    ASSERT_EQ(S_OK, book_.GetFolder(i, &f));
    // Exactly one: further passes made for other folders must not read this one again.
    EXPECT_EQ(1, f->GetStarted()) << f->GetName();
    EXPECT_FALSE(f->IsLoading());
  }
  CABFolder* contacts = nullptr;
  ASSERT_EQ(S_OK, book_.GetFolder(1, &contacts));
  std::vector<std::string> names;
  // One entry per number, so the 8 items of the folder give 11 here: Anna 2, Bo 3, Cecilia 2,
  // Anders 1 and the three lists one each. A list has no number and leaves nothing after the bar.
  for (int i = 0; i < contacts->GetNumberContactCount(); ++i)
    names.push_back(contacts->GetNumberContact(i)->GetDisplayName() + "|" +
                    contacts->GetNumberContact(i)->GetSelectedNumber());
  // Every number of the standard contacts (all types are offered by default), then the lists.
  EXPECT_EQ(
      (std::vector<std::string>{"Anna Berg|+49 170 1234567", "Anna Berg|+49 30 1234567",
                                "Bo Carlsson|+46 70 1112223", "Bo Carlsson|+46 8 7654321",
                                "Bo Carlsson|+46 8 7654322", "Cecilia Dahl|+47 900 11 222",
                                "Cecilia Dahl|+47 22 33 44 55", "Anders Berglund|+46 70 9998887",
                                "Family|", "Everyone|", "Loop|"}),
      names);
  // David has no number: in the contacts list only.
  EXPECT_EQ(contacts->GetNumberContactCount() + 1, contacts->GetContactCount());
  CABFolder* business = nullptr;
  ASSERT_EQ(S_OK, book_.GetFolder(2, &business));
  // The walk counted one item in Business; the contact list goes by number, so it can hold more
  // entries than the folder has items.
  EXPECT_EQ(2, business->GetContactCount());
}

// The search reads the book as it is now: a contact saved after a first search is found by the
// next one, and one whose name changed is found by its new name only.
TEST_F(AddressBookTest, ResolveNameFollowsChangesOfTheBook) {
  LoadStandard();
  ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
  CRecipientList hits;
  // A miss on purpose before the contact exists: a result or index kept from this search would
  // make the later ones fail.
  EXPECT_EQ(MAPI_E_NOT_FOUND, book_.ResolveName("Zed", hits));
  IMAPIFolder* folder = OpenContactFolder("Contacts");
  ASSERT_NE(folder, nullptr);
  IMessage* message = nullptr;
  ASSERT_EQ(S_OK, folder->CreateMessage(nullptr, 0, &message));
  SPropValue props[3] = {};
  props[0].ulPropTag = PR_MESSAGE_CLASS;
  props[0].Value.lpszA = const_cast<char*>("IPM.Contact");
  props[1].ulPropTag = PR_DISPLAY_NAME;
  props[1].Value.lpszA = const_cast<char*>("Zed Ohlsson");
  props[2].ulPropTag = PR_MOBILE_TELEPHONE_NUMBER;
  props[2].Value.lpszA = const_cast<char*>("+46 70 5550001");
  ASSERT_EQ(S_OK, message->SetProps(3, props, nullptr));
  // KEEP_OPEN_READWRITE leaves the message writable after the save, as the same object is renamed
  // and saved again below.
  ASSERT_EQ(S_OK, message->SaveChanges(KEEP_OPEN_READWRITE));
  // Lower case and the start of the surname: the search has to ignore case and look beyond the
  // first word of "Zed Ohlsson".
  ASSERT_EQ(S_OK, book_.ResolveName("ohls", hits));
  ASSERT_EQ(1, hits.GetCount());
  EXPECT_EQ("Zed Ohlsson", hits.GetRecipient(0)->GetDisplayName());
  EXPECT_EQ("Contacts", hits.GetRecipient(0)->GetFolderName());

  props[1].Value.lpszA = const_cast<char*>("Zara Ek");
  // Sends the name alone, starting at the second element; class and number stay as they were first
  // saved.
  ASSERT_EQ(S_OK, message->SetProps(1, &props[1], nullptr));
  ASSERT_EQ(S_OK, message->SaveChanges(0));
  message->Release();
  folder->Release();
  // A fresh list, so the earlier hit cannot be mistaken for a result of these searches.
  CRecipientList again;
  EXPECT_EQ(MAPI_E_NOT_FOUND, book_.ResolveName("ohls", again));
  ASSERT_EQ(S_OK, book_.ResolveName("zara", again));
  EXPECT_EQ("Zara Ek", again.GetRecipient(0)->GetDisplayName());
}

// The trawler reads contacts from their folders, so their entry ids are the folders' messages:
// the details dialog gets the address book's entry that stands for each, contact or list.
TEST_F(AddressBookTest, DetailsOfATrawledEntryShowItsAddressBookEntry) {
  LoadStandard();
  ASSERT_EQ(S_OK, book_.Load(session_, DefaultStore()));
  ASSERT_EQ(S_OK, book_.EnumerateHierarchyTable());
  CABFolder* contacts = nullptr;
  ASSERT_EQ(S_OK, book_.GetFolder(1, &contacts));
  // Waits for Contacts alone; the trawler may still have other folders to read when the loop ends.
  for (int passes = 1; passes <= 4 && (contacts->GetStarted() == 0 || contacts->IsLoading());
       ++passes)
    ASSERT_TRUE(book_.GetTrawler().WaitForPasses(passes, kWaitMs));
  // Has to exist before ShowDetails is called, since it records the dialogs and message boxes
  // checked at the end.
  platform::testing::UiDriver driver;
  std::vector<std::string> shown;
  for (const char* name : {"Anna Berg", "Family"}) {
    std::vector<BYTE> id;
    // Stops at the first entry with that name: Anna Berg has one for each of her two numbers, and
    // one id is enough.
    for (int i = 0; i < contacts->GetContactCount() && id.empty(); ++i)
      if (contacts->GetContact(i)->GetDisplayName() == name)
        ASSERT_EQ(S_OK, contacts->GetContact(i)->GetEntryIdBinary(id));
    ASSERT_FALSE(id.empty()) << name;
    EXPECT_EQ(S_OK, book_.ShowDetails(SBinary{static_cast<ULONG>(id.size()), id.data()}, nullptr));
  }
  // S_OK from ShowDetails proves little, as a failure shown to the user returns it too. The
  // absence of a message box and the two recorded dialogs are the real check.
  EXPECT_TRUE(driver.Boxes().empty()) << driver.Boxes()[0].text;
  ASSERT_EQ(driver.DetailsDialogs().size(), 2u);
  EXPECT_EQ(driver.DetailsDialogs()[0].entry.display_name, "Anna Berg");
  EXPECT_EQ(driver.DetailsDialogs()[1].entry.display_name, "Family");
}

}  // namespace
}  // namespace abtesting
