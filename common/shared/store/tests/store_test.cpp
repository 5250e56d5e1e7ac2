// The default store, the SMS folders and their view, applied from the generated view file in a
// sandboxed install root.
#include <filesystem>

#include "common/shared/MapiUtils/tests/MapiTestSupport.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/store/CStore.h"
#include "foundation/settings/KrSettings.h"

namespace kr_mapi_testing {
namespace {

// The outbox test reads this long back and expects 1 once OpenFolder has applied the view.
constexpr ULONG PR_VIEW_FLAG = PROP_TAG(PT_LONG, 0x663D);

// Each test works on its own copy of the view file inside the sandbox, so it may delete or replace
// that copy without touching the generated file.
class StoreTest : public MapiFixture {
 protected:
  // The install directory must exist before the copy, since copy_file creates no directories. The
  // name given to the branding is the subject that the outbox test later expects on the view
  // message.
  void SetUp() override {
    MapiFixture::SetUp();
    install_ = sandbox_.Path("install");
    std::filesystem::create_directories(install_);
    std::filesystem::copy_file(KR_FOLDER_VIEW_FILE, install_ + "/SendoraView.vdm");
    ASSERT_TRUE(KrSettings::WriteString(install_, KrSettings::GetAddinKey(), "InstallRoot"));
    GetBranding().Initialize("zu.lang", "Sendora", "4.2.0");
  }
  // A view file of another message class in the install root.
  void WriteViewFile(const char* messageClass) {
    const std::string path = install_ + "/SendoraView.vdm";
    // The copy made by SetUp has to go first: StgCreateDocfile without STGM_CREATE fails when the
    // file already exists.
    std::filesystem::remove(path);
    CComPtr<IStorage> storage;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), STGM_READWRITE, 0, &storage));
    CComPtr<IMessage> m;
    ASSERT_EQ(S_OK, OpenIMsgOnIStg(nullptr, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer,
                                   MAPIGetDefaultMalloc(), nullptr, storage, nullptr, 0, 0, &m));
    SPropValue v{};
    v.ulPropTag = PR_MESSAGE_CLASS;
    v.Value.lpszA = const_cast<char*>(messageClass);
    ASSERT_EQ(S_OK, HrSetOneProp(m, &v));
    // Properties set on the message reach the storage only with SaveChanges. The smart pointers
    // then release message and storage on return, so the file is closed before a test applies it.
    ASSERT_EQ(S_OK, m->SaveChanges(0));
  }
  std::string NameOf(IMAPIProp* folder) {
    TidyPropValueArray v;
    return SUCCEEDED(HrGetOneProp(folder, PR_DISPLAY_NAME, &v)) ? v->Value.lpszA : "";
  }
  // A property that cannot be read gives "", which is how the test without a view file sees that
  // no default view was set.
  std::string BinaryOf(IMAPIProp* object, ULONG tag) {
    TidyPropValueArray v;
    return SUCCEEDED(HrGetOneProp(object, tag, &v)) ? Bytes(v->Value.bin) : "";
  }
  // The folder's associated messages: entry id and subject.
  std::vector<std::pair<std::string, std::string>> Views(IMAPIFolder* folder) {
    CComPtr<IMAPITable> table;
    EXPECT_EQ(S_OK, folder->GetContentsTable(MAPI_ASSOCIATED, &table));
    // The order of the tags fixes the column order: lpProps[0] is the entry id, [1] the subject
    // and [2] the message class. The cast works because the sized array has the layout of
    // SPropTagArray.
    SizedSPropTagArray(3, cols) = {3, {PR_ENTRYID, PR_SUBJECT, PR_MESSAGE_CLASS}};
    TidyRowSet rows;
    EXPECT_EQ(S_OK, HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                   nullptr, 0, &rows));
    std::vector<std::pair<std::string, std::string>> views;
    // EXPECT does not stop after a failed query, so the row set may still be null here.
    for (ULONG i = 0; rows.Get() && i < rows->cRows; ++i) {
      EXPECT_STREQ("IPM.Microsoft.FolderDesign.NamedView", rows->aRow[i].lpProps[2].Value.lpszA);
      views.emplace_back(Bytes(rows->aRow[i].lpProps[0].Value.bin),
                         rows->aRow[i].lpProps[1].Value.lpszA);
    }
    return views;
  }
  std::string install_;
};

// The first OpenFolder has to create both folder and view, the second has to find both. Equal
// entry ids, one reuse trace and a view count that stays at 1 show that nothing was made twice.
TEST_F(StoreTest, OutboxIsCreatedWithTheViewAndReused) {
  CStore store(session_);
  CComPtr<IMAPIFolder> outbox;
  CComPtr<IMsgStore> opened;
  ASSERT_EQ(S_OK, store.OpenFolder(CStore::kSmsOutbox, &outbox, TRUE, &opened));
  ASSERT_NE(nullptr, opened.p);
  EXPECT_EQ("SMS/MMS Outbox", NameOf(outbox));
  // Directly under the top of the personal folders.
  CComPtr<IMAPIFolder> root;
  ASSERT_EQ(S_OK, store.OpenRootFolder(&root));
  EXPECT_EQ(BinaryOf(root, PR_ENTRYID), BinaryOf(outbox, PR_PARENT_ENTRYID));
  auto views = Views(outbox);
  ASSERT_EQ(1u, views.size());
  EXPECT_EQ("Sendora", views[0].second);
  // The folder's default view must be the very message found in its associated contents, not just
  // some view of the same subject.
  EXPECT_EQ(views[0].first, BinaryOf(outbox, PR_DEFAULT_VIEW_ENTRYID));
  TidyPropValueArray flag;
  ASSERT_EQ(S_OK, HrGetOneProp(outbox, PR_VIEW_FLAG, &flag));
  EXPECT_EQ(1, flag->Value.l);

  CComPtr<IMAPIFolder> again;
  ASSERT_EQ(S_OK, store.OpenFolder(CStore::kSmsOutbox, &again, TRUE));
  EXPECT_EQ(BinaryOf(outbox, PR_ENTRYID), BinaryOf(again, PR_ENTRYID));
  EXPECT_EQ(1, TraceCount("Folderview already present, will reuse."));
  EXPECT_EQ(1u, Views(again).size());

  // The sent folder: not made without the create flag.
  CComPtr<IMAPIFolder> sent;
  EXPECT_EQ(E_FAIL, store.OpenFolder(CStore::kSentSms, &sent, FALSE));
  EXPECT_EQ(nullptr, sent.p);
  ASSERT_EQ(S_OK, store.OpenFolder(CStore::kSentSms, &sent, TRUE));
  EXPECT_EQ("Sent SMS/MMS", NameOf(sent));
  EXPECT_EQ(E_INVALIDARG, store.OpenFolder(CStore::kSmsOutbox, nullptr, TRUE));
  EXPECT_EQ(1, TraceCount("Folder-container NULL!"));
}

// The lower-case spelling must be accepted and leave one view message; another class must be
// refused with E_FAIL and leave no half-made message behind.
TEST_F(StoreTest, ViewFileClassIsComparedWithoutCase) {
  struct Case {
    const char* messageClass;
    HRESULT applied;
    size_t views;
  };
  const Case cases[] = {{"ipm.microsoft.folderdesign.namedview", S_OK, 1}, {"IPM.Note", E_FAIL, 0}};
  CStore store(session_);
  CComPtr<IMAPIFolder> root;
  ASSERT_EQ(S_OK, store.OpenRootFolder(&root));
  for (const Case& c : cases) {
    WriteViewFile(c.messageClass);
    CComPtr<IMAPIFolder> folder;
    // A new folder for each case starts without views, so the second case cannot succeed by
    // reusing the view made in the first.
    ASSERT_EQ(S_OK, root->CreateFolder(FOLDER_GENERIC, const_cast<char*>(c.messageClass), nullptr,
                                       nullptr, 0, &folder));
    EXPECT_EQ(c.applied, store.ApplyFolderView(folder)) << c.messageClass;
    CComPtr<IMAPITable> table;
    ASSERT_EQ(S_OK, folder->GetContentsTable(MAPI_ASSOCIATED, &table));
    // 99 matches neither expected count, so a GetRowCount that left the value alone would be
    // noticed.
    ULONG count = 99;
    ASSERT_EQ(S_OK, table->GetRowCount(0, &count));
    EXPECT_EQ(c.views, count) << c.messageClass;
  }
  // One trace over both cases: the refused file is reported, the accepted one is not. This is
  // checked before the OpenFolder below, which meets a refused file again.
  EXPECT_EQ(1, TraceCount("Failed to find the property."));
  // OpenFolder still hands the folder out.
  CComPtr<IMAPIFolder> outbox;
  // The install root still holds the IPM.Note file of the last case, so the view cannot be applied
  // here either, yet the result is S_OK.
  EXPECT_EQ(S_OK, store.OpenFolder(CStore::kSmsOutbox, &outbox, TRUE));
  EXPECT_EQ("SMS/MMS Outbox", NameOf(outbox));
}

TEST_F(StoreTest, MissingViewFileIsTracedAndTheFolderStillComes) {
  std::filesystem::remove(install_ + "/SendoraView.vdm");
  CStore store(session_);
  CComPtr<IMAPIFolder> outbox;
  ASSERT_EQ(S_OK, store.OpenFolder(CStore::kSmsOutbox, &outbox, TRUE));
  EXPECT_EQ("SMS/MMS Outbox", NameOf(outbox));
  EXPECT_EQ(1, TraceCount("Failed to open the storage for the folder view file."));
  EXPECT_EQ("", BinaryOf(outbox, PR_DEFAULT_VIEW_ENTRYID));
  // Called directly, ApplyFolderView returns the storage error that OpenFolder only traced. The
  // trace count is checked earlier, so this call does not disturb it.
  EXPECT_EQ(STG_E_FILENOTFOUND, store.ApplyFolderView(outbox));
}

TEST_F(StoreTest, StandardFolders) {
  CStore store(session_);
  // The constructor alone has filled the list, as Initialize is not called here. The ASSERT guards
  // the access to element 0.
  ASSERT_EQ(1u, store.GetStores().size());
  EXPECT_EQ("Personal Folders", store.GetStores()[0].displayName);
  const std::pair<int, const char*> cases[] = {{CStore::kInbox, "Inbox"},
                                               {CStore::kCalendar, "Calendar"},
                                               {CStore::kDeletedItems, "Deleted Items"}};
  for (const auto& [kind, name] : cases) {
    CComPtr<IMAPIFolder> folder;
    ASSERT_EQ(S_OK, store.OpenFolder(kind, &folder, FALSE)) << kind;
    EXPECT_EQ(name, NameOf(folder));
  }
  CComPtr<IMAPIFolder> none;
  // 2 lies between the known kinds and belongs to none of them; even with the create flag set,
  // nothing is opened or made.
  EXPECT_EQ(E_INVALIDARG, store.OpenFolder(2, &none, TRUE));
  EXPECT_EQ(nullptr, none.p);
}

TEST_F(StoreTest, OnlyOneFolderOfTheNameDirectlyUnderTheTopCounts) {
  CStore store(session_);
  CComPtr<IMAPIFolder> root, deeper, inbox;
  ASSERT_EQ(S_OK, store.OpenRootFolder(&root));
  ASSERT_EQ(S_OK, store.OpenFolder(CStore::kInbox, &inbox, FALSE));
  ASSERT_EQ(S_OK, inbox->CreateFolder(FOLDER_GENERIC, const_cast<char*>("SMS/MMS Outbox"), nullptr,
                                      nullptr, 0, &deeper));
  CComPtr<IMAPIFolder> found;
  EXPECT_EQ(E_FAIL, store.FindFolder("SMS/MMS Outbox", &found)) << "only direct children";

  // Two of that name under the top: neither is picked, and none is created beside them.
  CComPtr<IMAPIFolder> first, second;
  ASSERT_EQ(S_OK, root->CreateFolder(FOLDER_GENERIC, const_cast<char*>("SMS/MMS Outbox"), nullptr,
                                     nullptr, 0, &first));
  // CreateFolder refuses a name already used by a sibling, so the second folder is created under
  // another name and gets the duplicate name through PR_DISPLAY_NAME.
  ASSERT_EQ(S_OK, root->CreateFolder(FOLDER_GENERIC, const_cast<char*>("Renamed"), nullptr, nullptr,
                                     0, &second));
  SPropValue name{};
  name.ulPropTag = PR_DISPLAY_NAME;
  name.Value.lpszA = const_cast<char*>("SMS/MMS Outbox");
  ASSERT_EQ(S_OK, HrSetOneProp(second, &name));
  EXPECT_EQ(E_FAIL, store.FindFolder("SMS/MMS Outbox", &found));
  CComPtr<IMAPIFolder> outbox;
  // FindFolder fails for two matches just as for none, so OpenFolder goes on to create the folder.
  // The store then rejects the duplicate name, and that error is what the caller gets.
  EXPECT_EQ(MAPI_E_COLLISION, store.OpenFolder(CStore::kSmsOutbox, &outbox, TRUE));
  EXPECT_EQ(nullptr, outbox.p);
  EXPECT_EQ(1, TraceCount("Failed to create the folder [SMS/MMS Outbox]"));
}

class NoDefaultStoreTest : public StoreTest {
 protected:
  // The profile has one store with nothing marking it as the default, so the store table has a row
  // but the search for a default store finds none.
  void LoadProfile() override {
    std::string error;
    ASSERT_TRUE(
        platform::mapi::LoadFixture("Default", "store Mail\nfolder Inbox | inbox\n", &error))
        << error;
  }
};

TEST_F(NoDefaultStoreTest, EveryFolderFailsNotFound) {
  CStore store(session_);
  EXPECT_EQ(1u, store.GetStores().size());
  CComPtr<IMsgStore> opened;
  EXPECT_EQ(MAPI_E_NOT_FOUND, store.OpenDefaultStore(&opened));
  // No store is passed, so each kind depends on the default store and returns its error unchanged;
  // the create flag makes no difference.
  for (int kind : {CStore::kSmsOutbox, CStore::kSentSms, CStore::kInbox, CStore::kCalendar,
                   CStore::kDeletedItems}) {
    CComPtr<IMAPIFolder> folder;
    EXPECT_EQ(MAPI_E_NOT_FOUND, store.OpenFolder(kind, &folder, TRUE)) << kind;
  }
  // A null session is tolerated by the constructor and reported by Initialize. The store list
  // stays empty, which OpenDefaultStore answers like a list without a default.
  CStore empty(nullptr);
  EXPECT_EQ(E_INVALIDARG, empty.Initialize(nullptr));
  EXPECT_EQ(MAPI_E_NOT_FOUND, empty.OpenDefaultStore(&opened));
}

}  // namespace
}  // namespace kr_mapi_testing
