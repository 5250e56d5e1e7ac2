// Shared helpers of the MAPI tests: a sandboxed profile from the standard fixture, a logged-on
// session, and small readers of property arrays.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/testing/sandbox.h"

namespace platform::mapi::testing {

// Releases a COM-style pointer when it goes.
template <class T>
struct Held {
  // The one reference this holder owns, or null. A test that moves it to another holder by hand
  // must set it to null here, or it is released twice.
  T* p = nullptr;
  Held() = default;
  // A copy would release the same reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // Gives the address for an out parameter, after letting go of what was held, so one holder can
  // serve several calls. Called alone it releases early, as TearDown does with the session.
  T** put() {
    if (p) p->Release();
    p = nullptr;
    return &p;
  }
  template <class U>
  U** put_as() {
    // The cast converts nothing: the caller must ask for interface T by its IID, whatever pointer
    // type the call's signature has.
    return reinterpret_cast<U**>(put());
  }
};

// Frees a MAPI buffer when it goes.
template <class T>
struct Buffer {
  T* p = nullptr;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  // Blocks chained to the buffer go with it, so the strings and binaries its values point to end
  // here too.
  ~Buffer() { MAPIFreeBuffer(p); }
  T* operator->() const { return p; }
  T** put() {
    // Frees the earlier result first, so repeated calls into the same holder do not leak.
    MAPIFreeBuffer(p);
    p = nullptr;
    return &p;
  }
};

// Owns a row set. It needs FreeProws instead of MAPIFreeBuffer because the property array of each
// row is a separate allocation.
struct Rows {
  LPSRowSet p = nullptr;
  ~Rows() { FreeProws(p); }
  LPSRowSet* put() {
    FreeProws(p);
    p = nullptr;
    return &p;
  }
  LPSRowSet operator->() const { return p; }
};

// Checks the type of the value found before reading the union, since an untyped tag can match a
// value of another type. A missing property and an empty text both give an empty string.
inline std::string Str(LPSPropValue values, ULONG count, ULONG tag) {
  LPSPropValue v = PpropFindProp(values, count, tag);
  return v && PROP_TYPE(v->ulPropTag) == PT_STRING8 ? std::string(v->Value.lpszA) : std::string();
}
// Takes the length from cb, so zero bytes inside an entry id are kept.
inline std::string Bin(LPSPropValue values, ULONG count, ULONG tag) {
  LPSPropValue v = PpropFindProp(values, count, tag);
  return v && PROP_TYPE(v->ulPropTag) == PT_BINARY
             ? std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb)
             : std::string();
}
inline std::string RowStr(const SRow& row, ULONG tag) {
  return Str(row.lpProps, row.cValues, tag);
}
inline std::string RowBin(const SRow& row, ULONG tag) {
  return Bin(row.lpProps, row.cValues, tag);
}
// Gives -1 when the property is missing or no PT_LONG; a stored -1 looks the same.
inline LONG RowLong(const SRow& row, ULONG tag) {
  LPSPropValue v = PpropFindProp(row.lpProps, row.cValues, tag);
  return v && PROP_TYPE(v->ulPropTag) == PT_LONG ? v->Value.l : -1;
}
// Points into the string itself, so the string must outlive the call and must not be resized
// meanwhile. Cb gives the matching length.
inline LPENTRYID Eid(std::string& bytes) {
  return reinterpret_cast<LPENTRYID>(bytes.data());
}
inline ULONG Cb(const std::string& bytes) {
  return static_cast<ULONG>(bytes.size());
}

// A sandbox with the standard fixture loaded as the default profile and one session on it.
class MapiTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // Comes first, so that a limit or failure set by an earlier test cannot disturb loading the
    // fixture.
    ResetHooks();
    // Names the profile that the logon below finds through MAPI_USE_DEFAULT, as it passes no
    // profile name.
    SetDefaultProfile("Default");
    std::string error;
    ASSERT_TRUE(LoadFixtureFile("Default", StandardFixturePath(), &error)) << error;
    ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
    ASSERT_EQ(S_OK,
              MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS,
                          session_.put()));
  }
  void TearDown() override {
    // Releases the session while MAPI is still initialized; the member's destructor would run only
    // after TearDown.
    session_.put();
    MAPIUninitialize();
    ResetHooks();
  }

  // The default store, through the stores table as the system finds it.
  void OpenDefaultStore(Held<IMsgStore>* store) {
    Held<IMAPITable> table;
    ASSERT_EQ(S_OK, session_->GetMsgStoresTable(0, table.put()));
    SPropValue yes{};
    yes.ulPropTag = PR_DEFAULT_STORE;
    yes.Value.b = 1;
    // Keeps only the rows whose PR_DEFAULT_STORE is true; exactly one must remain, whatever other
    // stores the profile lists.
    SRestriction res{};
    res.rt = RES_PROPERTY;
    res.res.resProperty = {RELOP_EQ, PR_DEFAULT_STORE, &yes};
    SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
    Rows rows;
    ASSERT_EQ(S_OK, HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&cols), &res, nullptr,
                                   0, rows.put()));
    ASSERT_EQ(1u, rows->cRows);
    std::string eid = RowBin(rows->aRow[0], PR_ENTRYID);
    ASSERT_EQ(S_OK, session_->OpenMsgStore(0, Cb(eid), Eid(eid), &IID_IMsgStore,
                                           MDB_NO_DIALOG | MDB_WRITE | MDB_NO_MAIL, store->put()));
  }
  // A folder directly under the top of the store, by display name.
  void OpenFolder(IMsgStore* store, const char* name, Held<IMAPIFolder>* folder) {
    Buffer<SPropValue> top;
    ASSERT_EQ(S_OK, HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, top.put()));
    Held<IMAPIFolder> root;
    ULONG type = 0;
    ASSERT_EQ(S_OK,
              store->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                               &IID_IMAPIFolder, MAPI_MODIFY, &type, root.put_as<IUnknown>()));
    Held<IMAPITable> table;
    // Without a depth flag the table lists direct children only, so a folder of this name further
    // down is not found.
    ASSERT_EQ(S_OK, root->GetHierarchyTable(0, table.put()));
    SPropValue wanted{};
    wanted.ulPropTag = PR_DISPLAY_NAME;
    wanted.Value.lpszA = const_cast<char*>(name);
    SRestriction res{};
    res.rt = RES_PROPERTY;
    res.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &wanted};
    SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
    Rows rows;
    ASSERT_EQ(S_OK, HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&cols), &res, nullptr,
                                   0, rows.put()));
    // Fails both when the name is missing and when two folders share it, so a test never works on
    // an arbitrary one of them.
    ASSERT_EQ(1u, rows->cRows) << name;
    std::string eid = RowBin(rows->aRow[0], PR_ENTRYID);
    ASSERT_EQ(S_OK, root->OpenEntry(Cb(eid), Eid(eid), &IID_IMAPIFolder, MAPI_MODIFY, &type,
                                    folder->put_as<IUnknown>()));
    EXPECT_EQ(MAPI_FOLDER, type);
  }

  Held<IMAPISession> session_;
};

}  // namespace platform::mapi::testing
