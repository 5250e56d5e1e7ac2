// A profile database damaged on disk (cut short, overwritten, not a database at all): logging on
// and reading the store answer an error, or the store as it was; they never crash, never show an
// empty store in its place and never replace the file with a fresh one.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/mapi/tests/mapi_test_support.h"

namespace platform::mapi::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a session could read of the default store: the failed step's result, else S_OK with the
// store's name and the number of folders below its top.
struct Seen {
  HRESULT hr = S_OK;
  std::string name;
  ULONG folders = 0;
};

Seen ReadDefaultStore() {
  Seen seen;
  Held<IMAPISession> session;
  seen.hr = MAPILogonEx(0, const_cast<char*>("Default"), nullptr, MAPI_EXTENDED, session.put());
  if (FAILED(seen.hr)) return seen;
  Held<IMAPITable> stores;
  if (FAILED(seen.hr = session->GetMsgStoresTable(0, stores.put()))) return seen;
  SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
  Rows rows;
  seen.hr = HrQueryAllRows(stores.p, reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0,
                           rows.put());
  if (FAILED(seen.hr)) return seen;
  if (rows->cRows == 0) return seen;  // no store: name stays empty
  std::string eid = RowBin(rows->aRow[0], PR_ENTRYID);
  Held<IMsgStore> store;
  seen.hr = session->OpenMsgStore(0, Cb(eid), Eid(eid), &IID_IMsgStore, MDB_NO_DIALOG | MDB_NO_MAIL,
                                  store.put());
  if (FAILED(seen.hr)) return seen;
  Buffer<SPropValue> name;
  if (FAILED(seen.hr = HrGetOneProp(store.p, PR_DISPLAY_NAME, name.put()))) return seen;
  Buffer<SPropValue> top;
  if (FAILED(seen.hr = HrGetOneProp(store.p, PR_IPM_SUBTREE_ENTRYID, top.put()))) return seen;
  Held<IMAPIFolder> root;
  ULONG type = 0;
  seen.hr = store->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                             &IID_IMAPIFolder, 0, &type, root.put_as<IUnknown>());
  if (FAILED(seen.hr)) return seen;
  Held<IMAPITable> hierarchy;
  if (FAILED(seen.hr = root->GetHierarchyTable(0, hierarchy.put()))) return seen;
  if (FAILED(seen.hr = hierarchy->GetRowCount(0, &seen.folders))) return seen;
  seen.name = name->Value.lpszA;
  return seen;
}

TEST(MapiDamagedStore, ADamagedProfileIsAnErrorNeverAnEmptyOrFreshStore) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> damage;
    bool database;  // still starts as a database (else the file must stay as it is)
  } cases[] = {
      {"not a database", [](const std::string&) { return std::string("store Mail | default\n"); },
       false},
      {"header overwritten",
       [](const std::string& db) { return std::string(100, 'x') + db.substr(100); }, false},
      {"cut to its first page", [](const std::string& db) { return db.substr(0, 4096); }, true},
      {"cut in half", [](const std::string& db) { return db.substr(0, db.size() / 2); }, true},
      {"second page zeroed",
       [](const std::string& db) {
         return db.substr(0, 4096) + std::string(4096, '\0') + db.substr(8192);
       },
       true},
      {"last page zeroed",
       [](const std::string& db) {
         return db.substr(0, db.size() - 4096) + std::string(4096, '\0');
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedSandbox sandbox;
    ResetHooks();
    std::string error;
    ASSERT_TRUE(LoadFixtureFile("Default", StandardFixturePath(), &error)) << error;
    ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
    const Seen whole = ReadDefaultStore();
    ASSERT_EQ(S_OK, whole.hr);
    ASSERT_EQ("Personal Folders", whole.name);
    ASSERT_GT(whole.folders, 0u);
    MAPIUninitialize();

    const std::string path = ProfilePath("Default");
    std::error_code ignored;
    std::filesystem::remove(path + "-wal", ignored);
    std::filesystem::remove(path + "-shm", ignored);
    const std::string original = ReadAll(path);
    ASSERT_GT(original.size(), 3 * 4096u) << "the fixture fills several pages";
    const std::string damaged = c.damage(original);
    WriteAll(path, damaged);

    ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
    const Seen seen = ReadDefaultStore();
    MAPIUninitialize();
    if (!c.database) {
      EXPECT_TRUE(FAILED(seen.hr)) << "a file that is no database cannot be logged on to";
      EXPECT_EQ(damaged, ReadAll(path)) << "the file is kept as it is, for the user's data";
    } else if (SUCCEEDED(seen.hr)) {
      EXPECT_EQ(whole.name, seen.name) << "a store read from a damaged file is the store";
      EXPECT_EQ(whole.folders, seen.folders);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace platform::mapi::testing
