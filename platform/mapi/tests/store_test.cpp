// Logon, stores, folders, the spooler status, the fixture loader, the storage-file message,
// the local form container and the "Outlook.Application" object.
#include <cstring>

#include "platform/com/com_runtime.h"
#include "platform/mapi/form_interfaces.h"
#include "platform/mapi/outlook_application.h"
#include "platform/mapi/tests/mapi_test_support.h"

namespace platform::mapi::testing {
namespace {

// Tests on this fixture start with the default store already open in store_. GoogleTest builds a
// new fixture object for each test, so the holder is not carried from one test to the next.
class StoreTest : public MapiTest {
 protected:
  void SetUp() override {
    // The base set-up goes first: session_, which the tests below use beside store_, is inherited
    // from MapiTest.
    MapiTest::SetUp();
    OpenDefaultStore(&store_);
  }
  // Opens the folder that PR_IPM_SUBTREE_ENTRYID names. That is the top of the user's folder tree,
  // reached by its id, whereas OpenEntry with an empty id asks for the store's root folder. The
  // result goes out through a parameter because ASSERT_EQ needs a function that returns void, and
  // a failed ASSERT_EQ here leaves just this helper, not the calling test.
  void Root(Held<IMAPIFolder>* root) {
    Buffer<SPropValue> top;
    ASSERT_EQ(S_OK, HrGetOneProp(store_.p, PR_IPM_SUBTREE_ENTRYID, top.put()));
    ULONG type = 0;
    // The entry id points into the buffer held by top, so top has to live until OpenEntry returns.
    // MAPI_MODIFY asks for write access, since callers create folders under the result.
    ASSERT_EQ(S_OK,
              store_->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                                &IID_IMAPIFolder, MAPI_MODIFY, &type, root->put_as<IUnknown>()));
  }
  Held<IMsgStore> store_;
};

TEST(MapiLogon, NeedsInitializeAProfileAndKnownFlags) {
  platform::testing::ScopedSandbox sandbox;
  ResetHooks();
  Held<IMAPISession> s;
  // A bogus pointer is planted so that the check for null below proves the failed logon clears its
  // output. The call gets the raw &s.p, which hands this value over untouched.
  s.p = reinterpret_cast<IMAPISession*>(0xdeadbeef);
  EXPECT_EQ(MAPI_E_NOT_INITIALIZED,
            MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &s.p));
  EXPECT_EQ(nullptr, s.p);
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
  // MAPI is started now, but no fixture has been loaded in this test, so MAPI_USE_DEFAULT has no
  // profile to log on to.
  EXPECT_EQ(MAPI_E_LOGON_FAILED,
            MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, s.put()));
  std::string error;
  ASSERT_TRUE(LoadFixture("Work", "store Mail | default\nfolder Inbox | inbox\n", &error)) << error;
  EXPECT_EQ(S_OK, MAPILogonEx(0, const_cast<char*>("Work"), nullptr, MAPI_EXTENDED, s.put()));
  EXPECT_EQ(MAPI_E_LOGON_FAILED,
            MAPILogonEx(0, const_cast<char*>("../Work"), nullptr, MAPI_EXTENDED, s.put()))
      << "profile names never leave the MAPI folder";
  // No profile is named and MAPI_USE_DEFAULT is absent, yet the expected error is about the flag
  // bit: unknown flags are reported ahead of a missing profile.
  EXPECT_EQ(MAPI_E_UNKNOWN_FLAGS,
            MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | 0x40000000u, s.put()));
  MAPIUninitialize();
}

TEST(MapiLogon, FailedInitializeHookAndCounts) {
  platform::testing::ScopedSandbox sandbox;
  ResetHooks();
  // The counters are compared with their values at the start, so the test does not depend on them
  // being zero. If starts is 3, it must still be 3 after the failed call and 4 after the good one.
  const int starts = MapiInitializeCount();
  const int ends = MapiUninitializeCount();
  FailNextMapiInitialize(MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(MAPI_E_NOT_ENOUGH_MEMORY, MAPIInitialize(nullptr));
  EXPECT_EQ(starts, MapiInitializeCount()) << "a failed start is not counted";
  Held<IMAPISession> s;
  // A failed MAPIInitialize leaves the library as if it had not been called, so logon is refused
  // with the same error as before any start.
  EXPECT_EQ(MAPI_E_NOT_INITIALIZED,
            MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, s.put()));
  // The hook is used up by one call.
  EXPECT_EQ(S_OK, MAPIInitialize(nullptr));
  EXPECT_EQ(starts + 1, MapiInitializeCount());
  MAPIUninitialize();
  EXPECT_EQ(ends + 1, MapiUninitializeCount());
}

TEST_F(StoreTest, StoreAnswersItsFolders) {
  Buffer<SPropValue> name;
  ASSERT_EQ(S_OK, HrGetOneProp(store_.p, PR_DISPLAY_NAME, name.put()));
  EXPECT_STREQ("Personal Folders", name->Value.lpszA);
  // Filled with a junk size so that a call which forgets to set it is noticed: OpenEntry below
  // uses cb as the length of inbox_id.
  ULONG cb = 0xdeadbeef;
  Buffer<ENTRYID> inbox_id;
  Buffer<char> explicit_class;
  // A receive folder is looked up by message class prefix. The query is for "IPM.Note", and
  // explicit_class tells which registered class matched, here the shorter "IPM".
  ASSERT_EQ(S_OK, store_->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, inbox_id.put(),
                                           explicit_class.put()));
  EXPECT_STREQ("IPM", explicit_class.p);
  Held<IMAPIFolder> inbox;
  ULONG type = 0;
  // The id came from the store but is opened through the session, which has to find the right
  // store from the id alone.
  ASSERT_EQ(S_OK, session_->OpenEntry(cb, inbox_id.p, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                                      inbox.put_as<IUnknown>()));
  Buffer<SPropValue> inbox_name, calendar;
  ASSERT_EQ(S_OK, HrGetOneProp(inbox.p, PR_DISPLAY_NAME, inbox_name.put()));
  EXPECT_STREQ("Inbox", inbox_name->Value.lpszA);
  // The calendar's id is a property of the Inbox, while the id of the deleted items folder further
  // down is read from the store.
  ASSERT_EQ(S_OK, HrGetOneProp(inbox.p, PR_IPM_APPOINTMENT_ENTRYID, calendar.put()));
  Held<IMAPIFolder> root, cal, waste;
  // A zero-length entry id asks for the store's root folder. The interface id is null too, so the
  // type that comes back is checked to be a folder.
  ASSERT_EQ(S_OK, store_->OpenEntry(0, nullptr, nullptr, MAPI_BEST_ACCESS, &type,
                                    root.put_as<IUnknown>()));
  EXPECT_EQ(MAPI_FOLDER, type);
  ASSERT_EQ(S_OK, root->OpenEntry(calendar->Value.bin.cb,
                                  reinterpret_cast<LPENTRYID>(calendar->Value.bin.lpb),
                                  &IID_IMAPIFolder, MAPI_MODIFY, &type, cal.put_as<IUnknown>()));
  Buffer<SPropValue> wastebasket, waste_name;
  ASSERT_EQ(S_OK, HrGetOneProp(store_.p, PR_IPM_WASTEBASKET_ENTRYID, wastebasket.put()));
  ASSERT_EQ(S_OK, root->OpenEntry(wastebasket->Value.bin.cb,
                                  reinterpret_cast<LPENTRYID>(wastebasket->Value.bin.lpb),
                                  &IID_IMAPIFolder, MAPI_MODIFY, &type, waste.put_as<IUnknown>()));
  ASSERT_EQ(S_OK, HrGetOneProp(waste.p, PR_DISPLAY_NAME, waste_name.put()));
  EXPECT_STREQ("Deleted Items", waste_name->Value.lpszA);
  Buffer<SPropValue> count;
  ASSERT_EQ(S_OK, HrGetOneProp(inbox.p, PR_CONTENT_COUNT, count.put()));
  // Tied to the standard fixture: the same two messages appear as "Inbox(2)" in
  // StandardFixtureHasTheSharedShape and in the count in AssociatedMessagesAndDeletion. Adding an
  // Inbox message there means changing all three.
  EXPECT_EQ(2, count->Value.l);
}

TEST_F(StoreTest, CreateFolderFindsByNameAndCollides) {
  Held<IMAPIFolder> root, outbox, again;
  Root(&root);
  ASSERT_EQ(S_OK, root->CreateFolder(FOLDER_GENERIC, const_cast<char*>("SMS/MMS Outbox"), nullptr,
                                     nullptr, 0, outbox.put()));
  // Folder names are compared without case, so the lower-case spelling collides with the folder
  // just made. The slash is part of the name here, unlike in the fixture text, where "A/B" means B
  // under A.
  EXPECT_EQ(MAPI_E_COLLISION,
            root->CreateFolder(FOLDER_GENERIC, const_cast<char*>("sms/mms outbox"), nullptr,
                               nullptr, 0, again.put()));
  // OPEN_IF_EXISTS turns the collision into opening the existing folder. The two entry ids are
  // compared afterwards to show that no second folder was made.
  ASSERT_EQ(S_OK, root->CreateFolder(FOLDER_GENERIC, const_cast<char*>("SMS/MMS Outbox"), nullptr,
                                     nullptr, OPEN_IF_EXISTS, again.put()));
  Buffer<SPropValue> a, b;
  ASSERT_EQ(S_OK, HrGetOneProp(outbox.p, PR_ENTRYID, a.put()));
  ASSERT_EQ(S_OK, HrGetOneProp(again.p, PR_ENTRYID, b.put()));
  EXPECT_EQ(0, std::memcmp(a->Value.bin.lpb, b->Value.bin.lpb, a->Value.bin.cb));
  // Folder properties are kept at once.
  SPropValue view[2] = {};
  // The folder's own entry id serves as the binary value. It is borrowed from a, which must stay
  // allocated until SetProps returns.
  view[0].ulPropTag = PR_DEFAULT_VIEW_ENTRYID;
  view[0].Value.bin = a->Value.bin;
  view[1].ulPropTag = PROP_TAG(PT_LONG, 0x663D);
  view[1].Value.l = 1;
  ASSERT_EQ(S_OK, outbox->SetProps(2, view, nullptr));
  // A second object for the same folder is opened by id, so the flag is read from the stored
  // folder and not from what outbox may hold in memory. No SaveChanges is called on outbox in
  // between.
  Held<IMAPIFolder> fresh;
  ULONG type = 0;
  ASSERT_EQ(S_OK,
            session_->OpenEntry(a->Value.bin.cb, reinterpret_cast<LPENTRYID>(a->Value.bin.lpb),
                                nullptr, 0, &type, fresh.put_as<IUnknown>()));
  Buffer<SPropValue> flag;
  ASSERT_EQ(S_OK, HrGetOneProp(fresh.p, PROP_TAG(PT_LONG, 0x663D), flag.put()));
  EXPECT_EQ(1, flag->Value.l);
  EXPECT_EQ(MAPI_E_INVALID_PARAMETER, root->CreateFolder(FOLDER_GENERIC, const_cast<char*>(""),
                                                         nullptr, nullptr, 0, again.put()));
}

TEST_F(StoreTest, AssociatedMessagesAndDeletion) {
  Held<IMAPIFolder> inbox;
  OpenFolder(store_.p, "Inbox", &inbox);
  Held<IMessage> view;
  // An associated message is kept apart from the folder's ordinary messages and shows up in the
  // table asked for with MAPI_ASSOCIATED.
  ASSERT_EQ(S_OK, inbox->CreateMessage(&IID_IMessage, MAPI_ASSOCIATED | MAPI_DEFERRED_ERRORS,
                                       view.put()));
  SPropValue subject{};
  subject.ulPropTag = PR_SUBJECT;
  subject.Value.lpszA = const_cast<char*>("<appname>");
  ASSERT_EQ(S_OK, HrSetOneProp(view.p, &subject));
  // A new message joins its folder when it is saved, so this has to come before the tables are
  // fetched and counted.
  ASSERT_EQ(S_OK, view->SaveChanges(0));
  Held<IMAPITable> hidden, normal;
  ASSERT_EQ(S_OK, inbox->GetContentsTable(MAPI_ASSOCIATED, hidden.put()));
  ASSERT_EQ(S_OK, inbox->GetContentsTable(0, normal.put()));
  ULONG n_hidden = 0, n_normal = 0;
  hidden->GetRowCount(0, &n_hidden);
  normal->GetRowCount(0, &n_normal);
  // The flag selects one set or the other, not both together: one associated message and the
  // fixture's two ordinary ones, with no table showing three.
  EXPECT_EQ(1u, n_hidden);
  EXPECT_EQ(2u, n_normal);
  // SizedSPropTagArray declares a struct of fixed size with the layout of SPropTagArray, which is
  // why it is cast at the call. The first number must equal the count of tags that follow.
  SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(normal.p, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                 nullptr, 0, rows.put()));
  // The same id is listed twice on purpose. The first deletes the message and the second finds
  // nothing, which gives the partial-completion warning while the count falls from 2 to 1. The ids
  // point into rows, which must outlive the call.
  SBinary ids[2] = {rows->aRow[0].lpProps[0].Value.bin, rows->aRow[0].lpProps[0].Value.bin};
  ENTRYLIST list{2, ids};
  EXPECT_EQ(MAPI_W_PARTIAL_COMPLETION, inbox->DeleteMessages(&list, 0, nullptr, 0))
      << "second is gone";
  // Drops the old table before asking for a new one, so the count does not depend on whether an
  // open table follows deletions.
  normal.put();
  ASSERT_EQ(S_OK, inbox->GetContentsTable(0, normal.put()));
  normal->GetRowCount(0, &n_normal);
  EXPECT_EQ(1u, n_normal);
}

TEST_F(StoreTest, SpoolerStatusFlushesQueues) {
  Held<IMAPITable> table;
  ASSERT_EQ(S_OK, session_->GetStatusTable(0, table.put()));
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(table.p, nullptr, nullptr, nullptr, 0, rows.put()));
  // The spooler is the single row of the status table, so row 0 can be used below without
  // searching for it.
  ASSERT_EQ(1u, rows->cRows);
  EXPECT_EQ(static_cast<LONG>(MAPI_SPOOLER), RowLong(rows->aRow[0], PR_RESOURCE_TYPE));
  std::string eid = RowBin(rows->aRow[0], PR_ENTRYID);
  Held<IMAPIStatus> status;
  ULONG type = 0;
  // Status objects open through the session like folders and messages do, and the returned type
  // tells them apart.
  ASSERT_EQ(S_OK, session_->OpenEntry(Cb(eid), Eid(eid), &IID_IMAPIStatus, MAPI_BEST_ACCESS, &type,
                                      status.put_as<IUnknown>()));
  EXPECT_EQ(MAPI_STATUS, type);
  ASSERT_EQ(S_OK, status->FlushQueues(0, 0, nullptr, FLUSH_UPLOAD | FLUSH_DOWNLOAD | FLUSH_FORCE));
  EXPECT_EQ(1, FlushCount());
  // The flags must arrive unchanged: upload 0x2, download 0x4 and force 0x8 together make 0x0E.
  EXPECT_EQ(0x0Eu, LastFlushFlags());
}

TEST(MapiFixture, WrongDescriptionsNameTheLine) {
  platform::testing::ScopedSandbox sandbox;
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"folder Inbox\n", "line 1: folder before any store"},
      {"store S\nfolder A/B\n", "line 2: parent of \"A/B\" is missing"},
      {"store S\nfolder C | contacts\ncontact C | X | fax=1\n", "line 3: unknown key \"fax\""},
      {"store S\nfolder C | contacts\ndistlist C | L | members=Nobody\n",
       "line 3: no contact or list \"Nobody\""},
      {"store S\nbogus\n", "line 2: unknown statement \"bogus\""},
  };
  for (const auto& c : cases) {
    // A new string for each case, so a message left from the previous one cannot satisfy the
    // comparison.
    std::string error;
    EXPECT_FALSE(LoadFixture("Bad", c.text, &error)) << c.text;
    EXPECT_EQ(c.error, error);
  }
  std::string error;
  // For a file that does not exist just the failure is checked, not the wording of the error.
  EXPECT_FALSE(LoadFixtureFile("Bad", sandbox.Path("missing.profile"), &error));
}

TEST(MapiStorageFile, MessageInAFileRoundTripsAndCopiesIntoAFolder) {
  platform::testing::ScopedSandbox sandbox;
  std::string path = sandbox.Path("SendoraView.vdm");
  // The property set of the named property. The same GUID and the id 0x42 are used to write the
  // value and later to find it in the copy.
  constexpr GUID kSet = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  {
    // This scope closes the message and then the storage before the file is opened again. The
    // storage is created with exclusive sharing, so it must be released first.
    Held<IStorage> storage;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                     storage.put()));
    Held<IMessage> m;
    // The message lives directly on the storage, with no session or store behind it. MAPI's
    // allocation functions are handed in explicitly, and this test has not called MAPIInitialize
    // yet.
    ASSERT_EQ(S_OK,
              OpenIMsgOnIStg(nullptr, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer,
                             MAPIGetDefaultMalloc(), nullptr, storage.p, nullptr, 0, 0, m.put()));
    MAPINAMEID name{const_cast<GUID*>(&kSet), MNID_ID, {0x42}};
    LPMAPINAMEID names[] = {&name};
    Buffer<SPropTagArray> tags;
    // MAPI_CREATE assigns a property id to the name if the message has none for it yet.
    ASSERT_EQ(S_OK, m->GetIDsFromNames(1, names, MAPI_CREATE, tags.put()));
    SPropValue values[2] = {};
    values[0].ulPropTag = PR_MESSAGE_CLASS;
    values[0].Value.lpszA = const_cast<char*>("IPM.Microsoft.FolderDesign.NamedView");
    // GetIDsFromNames settles the id but not the type, so PT_LONG is put into the tag before the
    // value is set.
    values[1].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_LONG);
    values[1].Value.l = 77;
    ASSERT_EQ(S_OK, m->SetProps(2, values, nullptr));
    ASSERT_EQ(S_OK, m->SaveChanges(0));
  }
  Held<IStorage> missing;
  // The two failures must stay distinct: an absent file gives STG_E_FILENOTFOUND, while a file
  // that exists but holds something else gives STG_E_INVALIDHEADER.
  EXPECT_EQ(STG_E_FILENOTFOUND, StgOpenStorage(sandbox.Path("none.vdm").c_str(), nullptr,
                                               STGM_SHARE_DENY_WRITE, nullptr, 0, missing.put()));
  platform::testing::WriteFile(sandbox.Path("junk.vdm"), "not a storage");
  EXPECT_EQ(STG_E_INVALIDHEADER, StgOpenStorage(sandbox.Path("junk.vdm").c_str(), nullptr,
                                                STGM_SHARE_DENY_WRITE, nullptr, 0, missing.put()));

  // Read it back and copy it into an associated message of a folder, names included.
  std::string error;
  ASSERT_TRUE(LoadFixtureFile("Default", StandardFixturePath(), &error)) << error;
  // The logon below names no profile and passes MAPI_USE_DEFAULT, so the profile has to be loaded
  // and made the default before it.
  SetDefaultProfile("Default");
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
  {
    Held<IStorage> storage;
    // No write access is requested here, which is what makes the SaveChanges on file_msg at the
    // end of this block fail with MAPI_E_NO_ACCESS.
    ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, STGM_SHARE_DENY_WRITE, nullptr, 0,
                                   storage.put()));
    Held<IMessage> file_msg;
    ASSERT_EQ(S_OK, OpenIMsgOnIStg(nullptr, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer,
                                   MAPIGetDefaultMalloc(), nullptr, storage.p, nullptr, 0, 0,
                                   file_msg.put()));
    Buffer<SPropValue> cls;
    ASSERT_EQ(S_OK, HrGetOneProp(file_msg.p, PR_MESSAGE_CLASS, cls.put()));
    EXPECT_STREQ("IPM.Microsoft.FolderDesign.NamedView", cls->Value.lpszA);

    Held<IMAPISession> session;
    ASSERT_EQ(S_OK,
              MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, session.put()));
    Held<IMAPITable> stores;
    ASSERT_EQ(S_OK, session->GetMsgStoresTable(0, stores.put()));
    Rows rows;
    ASSERT_EQ(S_OK, HrQueryAllRows(stores.p, nullptr, nullptr, nullptr, 0, rows.put()));
    std::string store_id = RowBin(rows->aRow[0], PR_ENTRYID);
    Held<IMsgStore> store;
    ASSERT_EQ(S_OK, session->OpenMsgStore(0, Cb(store_id), Eid(store_id), nullptr, MDB_WRITE,
                                          store.put()));
    Held<IMAPIFolder> root;
    ULONG type = 0;
    ASSERT_EQ(S_OK, store->OpenEntry(0, nullptr, nullptr, 0, &type, root.put_as<IUnknown>()));
    Held<IMessage> copy;
    ASSERT_EQ(S_OK, root->CreateMessage(nullptr, MAPI_ASSOCIATED, copy.put()));
    // Nothing is excluded, so all properties are copied. A named property has to be carried over
    // by its name, since its numeric id belongs to the source's own mapping.
    ASSERT_EQ(S_OK,
              file_msg->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IMessage, copy.p, 0, nullptr));
    ASSERT_EQ(S_OK, copy->SaveChanges(0));
    MAPINAMEID name{const_cast<GUID*>(&kSet), MNID_ID, {0x42}};
    LPMAPINAMEID names[] = {&name};
    Buffer<SPropTagArray> tags;
    // The id is looked up again on the copy rather than reused from the file. The flags are 0, not
    // MAPI_CREATE, so the lookup succeeds only if CopyTo brought the name along.
    ASSERT_EQ(S_OK, copy->GetIDsFromNames(1, names, 0, tags.put()));
    Buffer<SPropValue> value;
    ASSERT_EQ(S_OK, HrGetOneProp(copy.p, tags->aulPropTag[0], value.put()));
    EXPECT_EQ(77, value->Value.l);
    // Opened for reading: the file message cannot be saved.
    EXPECT_EQ(MAPI_E_NO_ACCESS, file_msg->SaveChanges(0));
  }
  // Comes after the block so that the session, store and messages are released before MAPI is shut
  // down.
  MAPIUninitialize();
}

TEST(MapiFormContainer, RemoveFormOfAnInstalledClass) {
  platform::testing::ScopedSandbox sandbox;
  Held<IMAPIFormContainer> forms;
  // The form container follows the same rule as logon: it cannot be opened before MAPIInitialize.
  EXPECT_EQ(MAPI_E_NOT_INITIALIZED, MAPIOpenLocalFormContainer(forms.put()));
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
  ASSERT_EQ(S_OK, MAPIOpenLocalFormContainer(forms.put()));
  EXPECT_EQ(MAPI_E_NOT_FOUND, forms->RemoveForm("IPM.Note.Brevix")) << "never installed";
  ASSERT_TRUE(InstallLocalForm("IPM.Note.Brevix"));
  // Installing, asking and removing use three spellings of one class, because form classes are
  // matched without case.
  EXPECT_TRUE(LocalFormInstalled("ipm.note.brevix"));
  EXPECT_EQ(S_OK, forms->RemoveForm("IPM.NOTE.BREVIX"));
  EXPECT_FALSE(LocalFormInstalled("IPM.Note.Brevix"));
  // Used for its side effect: it lets go of the container, which must happen before
  // MAPIUninitialize.
  forms.put();
  MAPIUninitialize();
}

TEST_F(StoreTest, OutlookApplicationFindsAndDisplaysAContact) {
  // COM has to be running before the application object is registered. The end of the test undoes
  // this in reverse: objects released, registration revoked, COM closed.
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  DWORD cookie = 0xdeadbeef;
  ASSERT_EQ(S_OK, RegisterOutlookApplication(&cookie, OutlookItemDisplay::kRecordOnly));
  // Clears earlier records, since the test later expects exactly one display.
  ClearOutlookDisplays();
  {
    CLSID clsid{};
    // Goes the way an outside client would, from ProgID to class id to CoCreateInstance, so the
    // registration itself is tested too.
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"Outlook.Application", &clsid));
    Held<_Application> app;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID__Application,
                                     reinterpret_cast<void**>(app.put())));
    Held<_NameSpace> ns;
    BSTR mapi = SysAllocString(u"MAPI");
    ASSERT_EQ(S_OK, app->GetNamespace(mapi, ns.put()));
    SysFreeString(mapi);
    // An address-book contact id stands for its contact item.
    Held<IAddrBook> ab;
    ASSERT_EQ(S_OK, session_->OpenAddressBook(0, nullptr, 0, ab.put()));
    ADRLIST* list = nullptr;
    MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<void**>(&list));
    list->cEntries = 1;
    // The property array of an ADRLIST entry must be an allocation of its own, not part of the
    // list's block: ResolveName may free and replace it, and FreePadrlist frees it separately.
    MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&list->aEntries[0].rgPropVals));
    list->aEntries[0].cValues = 1;
    list->aEntries[0].rgPropVals[0].ulPropTag = PR_DISPLAY_NAME;
    list->aEntries[0].rgPropVals[0].Value.lpszA = const_cast<char*>("Cecilia Dahl");
    ASSERT_EQ(S_OK, ab->ResolveName(0, 0, nullptr, list));
    // Both the array and its count are read from the list again, because resolving replaces the
    // single name with a fuller set of properties. The id is copied into a string before the list
    // is freed.
    std::string eid = Bin(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_ENTRYID);
    FreePadrlist(list);
    // Two hex digits for each byte and one place for the terminator: an id of 20 bytes needs 41
    // characters.
    std::string hex(eid.size() * 2 + 1, '\0');
    HexFromBin(reinterpret_cast<LPBYTE>(eid.data()), static_cast<int>(eid.size()), hex.data());
    BSTR id = platform::com::BstrFromAnsi(hex.c_str());
    VARIANT no_store;
    VariantInit(&no_store);
    // Automation marks an optional argument that was left out with VT_ERROR. No store id is given,
    // so the item has to be found from the entry id alone.
    no_store.vt = VT_ERROR;
    Held<IDispatch> item;
    ASSERT_EQ(S_OK, ns->GetItemFromID(id, no_store, item.put()));
    SysFreeString(id);
    Held<_ContactItem> contact;
    ASSERT_EQ(S_OK,
              item->QueryInterface(IID__ContactItem, reinterpret_cast<void**>(contact.put())));
    VARIANT none;
    VariantInit(&none);
    // An empty variant leaves the modal choice open, and the record below must then say the window
    // was not modal.
    ASSERT_EQ(S_OK, contact->Display(none));
    // Unknown ids are not found.
    BSTR bad = SysAllocString(u"00");
    EXPECT_NE(S_OK, ns->GetItemFromID(bad, no_store, item.put()));
    SysFreeString(bad);
  }
  auto shown = OutlookDisplays();
  // Exactly one record: the contact that was displayed. The failed lookup of "00" must not add
  // another.
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("IPM.Contact", shown[0].message_class);
  EXPECT_FALSE(shown[0].modal);
  EXPECT_EQ(S_OK, RevokeOutlookApplication(cookie));
  CoUninitialize();
}

}  // namespace
}  // namespace platform::mapi::testing

namespace platform::mapi::testing {
namespace {

TEST_F(StoreTest, StandardFixtureHasTheSharedShape) {
  Held<IMAPIFolder> root;
  Root(&root);
  Held<IMAPITable> table;
  ASSERT_EQ(S_OK, root->GetHierarchyTable(0, table.put()));
  SizedSPropTagArray(3, cols) = {3, {PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_SUBFOLDERS}};
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                 nullptr, 0, rows.put()));
  // Builds one line of text from the direct children: name, message count and a plus sign if the
  // folder has subfolders. "Contacts(8+)" is a folder with eight messages and something below it.
  // The subfolder flag is read as lpProps[2], so it depends on the order of cols.
  std::string tree;
  for (ULONG i = 0; i < rows->cRows; ++i)
    tree += RowStr(rows->aRow[i], PR_DISPLAY_NAME) + "(" +
            std::to_string(RowLong(rows->aRow[i], PR_CONTENT_COUNT)) +
            (rows->aRow[i].lpProps[2].Value.b ? "+" : "") + ") ";
  EXPECT_EQ("Inbox(2) Outbox(0) Sent Items(1) Deleted Items(1) Calendar(0) Contacts(8+) ", tree);
  for (ULONG tag : {PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID}) {
    Buffer<SPropValue> v;
    EXPECT_EQ(S_OK, HrGetOneProp(store_.p, tag, v.put())) << std::hex << tag;
  }
  // The whole tree at once.
  ASSERT_EQ(S_OK, root->GetHierarchyTable(0x1 /* CONVENIENT_DEPTH */, table.put()));
  ULONG count = 0;
  ASSERT_EQ(S_OK, table->GetRowCount(0, &count));
  // Six direct children and one more folder deeper down. The plus sign above places that one under
  // Contacts.
  EXPECT_EQ(7u, count);
}

TEST_F(StoreTest, OutlookObjectsAnswerByName) {
  Held<_Application> app;
  ASSERT_EQ(S_OK, CreateOutlookApplication(app.put()));
  ClearOutlookDisplays();
  // Calls a method the way a script does: the name is turned into a DISPID, then invoked. An
  // unknown name returns its error before Invoke is reached, which the "PrintOut" check relies on.
  // The variants are copied without their contents, so the caller still owns and clears them.
  auto call = [](IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
                 VARIANT* result) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // DISPPARAMS holds arguments last to first. The pair {entry id, store id} is therefore passed
    // as {store id, entry id}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  };
  VARIANT mapi;
  VariantInit(&mapi);
  mapi.vt = VT_BSTR;
  mapi.bstrVal = SysAllocString(u"MAPI");
  VARIANT ns;
  VariantInit(&ns);
  ASSERT_EQ(S_OK, call(app.p, u"GetNamespace", {mapi}, &ns));
  VariantClear(&mapi);
  ASSERT_EQ(VT_DISPATCH, ns.vt);
  // A message of the inbox, by its entry id and its store's.
  Held<IMAPIFolder> inbox;
  OpenFolder(store_.p, "Inbox", &inbox);
  Held<IMAPITable> contents;
  ASSERT_EQ(S_OK, inbox->GetContentsTable(0, contents.put()));
  SizedSPropTagArray(2, cols) = {2, {PR_ENTRYID, PR_STORE_ENTRYID}};
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(contents.p, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                 nullptr, 0, rows.put()));
  auto hex = [](const std::string& bytes) {
    std::string text(bytes.size() * 2 + 1, '\0');
    HexFromBin(reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
               static_cast<int>(bytes.size()), text.data());
    // Removes the place kept for the terminator. Two bytes give a string of 5, then 4 after this,
    // and without it the comparison with entry_id_hex would fail on the extra character.
    text.pop_back();
    return text;
  };
  VARIANT eid, store;
  VariantInit(&eid);
  VariantInit(&store);
  eid.vt = store.vt = VT_BSTR;
  eid.bstrVal = platform::com::BstrFromAnsi(hex(RowBin(rows->aRow[0], PR_ENTRYID)));
  store.bstrVal = platform::com::BstrFromAnsi(hex(RowBin(rows->aRow[0], PR_STORE_ENTRYID)));
  VARIANT item;
  VariantInit(&item);
  ASSERT_EQ(S_OK, call(ns.pdispVal, u"GetItemFromID", {eid, store}, &item));
  Held<_MailItem> mail;
  EXPECT_EQ(S_OK,
            item.pdispVal->QueryInterface(IID__MailItem, reinterpret_cast<void**>(mail.put())));
  Held<_ContactItem> contact;
  // The interface depends on the item: an Inbox message answers as a mail item and refuses the
  // contact interface.
  EXPECT_EQ(E_NOINTERFACE, item.pdispVal->QueryInterface(IID__ContactItem,
                                                         reinterpret_cast<void**>(contact.put())));
  VARIANT modal;
  VariantInit(&modal);
  modal.vt = VT_BOOL;
  // True in Automation is VARIANT_TRUE, which is -1 and not 1.
  modal.boolVal = VARIANT_TRUE;
  VARIANT ignored;
  VariantInit(&ignored);
  ASSERT_EQ(S_OK, call(item.pdispVal, u"Display", {modal}, &ignored));
  auto shown = OutlookDisplays();
  ASSERT_EQ(1u, shown.size());
  EXPECT_TRUE(shown[0].modal);
  EXPECT_EQ(hex(RowBin(rows->aRow[0], PR_ENTRYID)), shown[0].entry_id_hex);
  EXPECT_EQ(DISP_E_UNKNOWNNAME, call(item.pdispVal, u"PrintOut", {}, &ignored));
  VariantClear(&item);
  VariantClear(&ns);
  VariantClear(&eid);
  VariantClear(&store);
}

}  // namespace
}  // namespace platform::mapi::testing

namespace platform::mapi::testing {
namespace {

TEST(MapiStores, TableOrderAndTheDefaultFlag) {
  platform::testing::ScopedSandbox sandbox;
  std::string error;
  // Two stores are marked default and neither comes first, so both the order of the table and the
  // handling of a repeated flag can be seen.
  ASSERT_TRUE(LoadFixture("Two",
                          "store Archive\nfolder Inbox | inbox\n"
                          "store Mailbox | default\nfolder Inbox | inbox\n"
                          "store Second | default\n",
                          &error))
      << error;
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
  {
    Held<IMAPISession> session;
    ASSERT_EQ(S_OK,
              MAPILogonEx(0, const_cast<char*>("Two"), nullptr, MAPI_EXTENDED, session.put()));
    Held<IMAPITable> table;
    ASSERT_EQ(S_OK, session->GetMsgStoresTable(0, table.put()));
    SizedSPropTagArray(3, cols) = {3, {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME}};
    ASSERT_EQ(S_OK, table->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0));
    std::string seen;
    ULONG count = 0;
    ASSERT_EQ(S_OK, table->GetRowCount(0, &count));
    for (ULONG i = 0; i < count; ++i) {
      // Seeks from the beginning for every row, so the result does not depend on where the
      // previous QueryRows left the cursor.
      ASSERT_EQ(S_OK, table->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(i), nullptr));
      Rows row;
      ASSERT_EQ(S_OK, table->QueryRows(1, 0, row.put()));
      seen += RowStr(row->aRow[0], PR_DISPLAY_NAME) + (row->aRow[0].lpProps[1].Value.b ? "*" : "") +
              " ";
    }
    // Rows keep the order of the description, a default store is not moved to the front, and both
    // marked stores keep their flag.
    EXPECT_EQ("Archive Mailbox* Second* ", seen);
    // A store without an inbox has no receive folder.
    Rows rows;
    ASSERT_EQ(S_OK, HrQueryAllRows(table.p, nullptr, nullptr, nullptr, 0, rows.put()));
    std::string second = RowBin(rows->aRow[2], PR_ENTRYID);
    Held<IMsgStore> store;
    ASSERT_EQ(S_OK, session->OpenMsgStore(0, Cb(second), Eid(second), nullptr,
                                          MDB_NO_DIALOG | MDB_WRITE, store.put()));
    ULONG cb = 0;
    Buffer<ENTRYID> eid;
    // Null is accepted for the message class and for the explicit class. The error comes from the
    // store "Second", which was declared without folders.
    EXPECT_EQ(MAPI_E_NOT_FOUND, store->GetReceiveFolder(nullptr, 0, &cb, eid.put(), nullptr));
    Buffer<MAPIERROR> text;
    // Error text in wide characters is refused with an error of its own, not answered with narrow
    // text.
    EXPECT_EQ(MAPI_E_BAD_CHARWIDTH,
              store->GetLastError(MAPI_E_NOT_FOUND, MAPI_UNICODE, text.put()));
    std::string junk(32, '\x01');
    EXPECT_EQ(MAPI_E_INVALID_ENTRYID,
              session->OpenMsgStore(0, Cb(junk), Eid(junk), nullptr, MDB_WRITE, store.put()));
  }
  MAPIUninitialize();
}

TEST_F(StoreTest, SavingADeletedMessageFails) {
  Held<IMAPIFolder> inbox;
  OpenFolder(store_.p, "Inbox", &inbox);
  Held<IMessage> m;
  ASSERT_EQ(S_OK, inbox->CreateMessage(nullptr, 0, m.put()));
  // KEEP_OPEN_READWRITE leaves the message open for writing, which the second save at the end
  // needs.
  ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE));
  Buffer<SPropValue> eid;
  ASSERT_EQ(S_OK, HrGetOneProp(m.p, PR_ENTRYID, eid.put()));
  ENTRYLIST list{1, &eid->Value.bin};
  ASSERT_EQ(S_OK, inbox->DeleteMessages(&list, 0, nullptr, 0));
  // FORCE_SAVE overrides conflicting changes but does not bring a deleted message back.
  EXPECT_EQ(MAPI_E_OBJECT_DELETED, m->SaveChanges(KEEP_OPEN_READWRITE | FORCE_SAVE));
}

}  // namespace
}  // namespace platform::mapi::testing
