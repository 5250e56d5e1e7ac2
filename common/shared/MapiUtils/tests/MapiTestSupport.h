// Test support of the MAPI layer: a sandbox with a profile logged on, the default store, items
// with the system's named properties (the fixture format has none), and wrappers of the session
// and the address book that count OpenEntry calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "platform/base/debug_output.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/forwarding_testing.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/testing/sandbox.h"

namespace kr_mapi_testing {

inline std::string Bytes(const SBinary& b) {
  return std::string(reinterpret_cast<const char*>(b.lpb), b.cb);
}
inline SBinary Bin(std::string& bytes) {
  return SBinary{static_cast<ULONG>(bytes.size()), reinterpret_cast<LPBYTE>(bytes.data())};
}

// A session whose OpenEntry calls are counted; everything else goes to the real one. Lives on
// the test's stack, so its own reference count is not kept.
class CountingSession final : public platform::mapi::ForwardingSession<> {
 public:
  using ForwardingSession::ForwardingSession;
  int openEntryCalls = 0;
  std::vector<ULONG> openFlags;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IMAPISession) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    ++openEntryCalls;
    openFlags.push_back(flags);
    return real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
};

// The address book with its OpenEntry calls counted.
class CountingAddrBook final : public platform::mapi::ForwardingAddrBook<> {
 public:
  using ForwardingAddrBook::ForwardingAddrBook;
  int openEntryCalls = 0;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv =
        (riid == IID_IUnknown || riid == IID_IAddrBook || riid == IID_IMAPIProp) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    ++openEntryCalls;
    return real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
};

// One named or standard property of a test item.
struct ItemProp {
  LONG namedId = 0;  // an id of the own set, or 0 for a standard tag
  ULONG tag = 0;     // the standard tag, or the type for a named one
  std::string text;  // PT_STRING8 and PT_BINARY
  LONG number = 0;   // PT_LONG and PT_BOOLEAN
  FILETIME time{};   // PT_SYSTIME
};
inline ItemProp NamedText(LONG id, std::string text) {
  return ItemProp{id, PT_STRING8, std::move(text)};
}
inline ItemProp NamedLong(LONG id, LONG value) {
  return ItemProp{id, PT_LONG, "", value};
}
inline ItemProp Text(ULONG tag, std::string text) {
  return ItemProp{0, tag, std::move(text)};
}

// A fresh sandbox with a profile (the standard fixture unless the test loads another) logged on.
class MapiFixture : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::mapi::ResetHooks();
    platform::SetDebugOutputSink([this](const std::string& text) {
      if (text != "\n") traces_.push_back(text);
    });
    platform::mapi::SetDefaultProfile("Default");
    LoadProfile();
    ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
    ASSERT_EQ(S_OK, MAPILogonEx(0, nullptr, nullptr,
                                MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &session_));
  }
  void TearDown() override {
    inbox_.Release();
    store_.Release();
    session_.Release();
    MAPIUninitialize();
    platform::mapi::ResetHooks();
    platform::SetDebugOutputSink(nullptr);
  }
  // Trace lines that contain the text.
  int TraceCount(const std::string& text) const {
    int n = 0;
    for (const auto& line : traces_) n += line.find(text) != std::string::npos;
    return n;
  }
  virtual void LoadProfile() {
    std::string error;
    ASSERT_TRUE(
        platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error))
        << error;
  }

  IMsgStore* Store() {
    if (store_) return store_;
    CComPtr<IMAPITable> table;
    EXPECT_EQ(S_OK, session_->GetMsgStoresTable(0, &table));
    SizedSPropTagArray(2, cols) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
    TidyRowSet rows;
    EXPECT_EQ(S_OK, HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                   nullptr, 0, &rows));
    for (ULONG i = 0; rows.Get() && i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      if (PROP_TYPE(row.lpProps[1].ulPropTag) != PT_BOOLEAN || !row.lpProps[1].Value.b) continue;
      EXPECT_EQ(S_OK,
                session_->OpenMsgStore(0, row.lpProps[0].Value.bin.cb,
                                       reinterpret_cast<LPENTRYID>(row.lpProps[0].Value.bin.lpb),
                                       &IID_IMsgStore, MDB_WRITE, &store_));
    }
    return store_;
  }
  IMAPIFolder* Inbox() {
    if (inbox_) return inbox_;
    ULONG cb = 0;
    TidyMAPIBuffer<ENTRYID*> eid;
    TidyMAPIBuffer<char*> cls;
    EXPECT_EQ(S_OK, Store()->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &eid, &cls));
    ULONG type = 0;
    EXPECT_EQ(S_OK, session_->OpenEntry(cb, eid, &IID_IMAPIFolder, MAPI_MODIFY, &type,
                                        reinterpret_cast<IUnknown**>(&inbox_)));
    return inbox_;
  }

  // An item in the Inbox with the given properties, saved and opened again through the session.
  CComPtr<IMessage> MakeItem(const std::vector<ItemProp>& props) {
    CComPtr<IMessage> made;
    EXPECT_EQ(S_OK, Inbox()->CreateMessage(nullptr, 0, &made));
    if (!made) return made;
    for (const ItemProp& p : props) {
      ULONG tag = p.tag;
      if (p.namedId) {
        MAPINAMEID name = KrNamedProp(p.namedId);
        LPMAPINAMEID names[] = {&name};
        TidyPropTagArray tags;
        EXPECT_EQ(S_OK, made->GetIDsFromNames(1, names, MAPI_CREATE, &tags));
        tag = CHANGE_PROP_TYPE(tags->aulPropTag[0], p.tag);
      }
      SPropValue v{};
      v.ulPropTag = tag;
      std::string text = p.text;
      switch (PROP_TYPE(tag)) {
        case PT_STRING8:
          v.Value.lpszA = text.data();
          break;
        case PT_BINARY:
          v.Value.bin = Bin(text);
          break;
        case PT_SYSTIME:
          v.Value.ft = p.time;
          break;
        case PT_BOOLEAN:
          v.Value.b = static_cast<USHORT>(p.number);
          break;
        default:
          v.Value.l = p.number;
      }
      TidyMAPIBuffer<SPropProblemArray*> problems;
      EXPECT_EQ(S_OK, made->SetProps(1, &v, &problems));
      if (problems.Get()) {
        // Too long for SetProps: through a stream, as the submit writes long texts.
        CComPtr<IStream> stream;
        EXPECT_EQ(S_OK, made->OpenProperty(tag, &IID_IStream, STGM_READWRITE, 0,
                                           reinterpret_cast<IUnknown**>(&stream)));
        EXPECT_EQ(S_OK, stream->Write(text.c_str(), static_cast<ULONG>(text.size() + 1), nullptr));
        EXPECT_EQ(S_OK, stream->Commit(STGC_DEFAULT));
      }
    }
    EXPECT_EQ(S_OK, made->SaveChanges(KEEP_OPEN_READWRITE));
    return Reopen(made);
  }
  CComPtr<IMessage> Reopen(IMAPIProp* item) {
    TidyPropValueArray eid;
    EXPECT_EQ(S_OK, HrGetOneProp(item, PR_ENTRYID, &eid));
    CComPtr<IMessage> again;
    ULONG type = 0;
    EXPECT_EQ(S_OK, session_->OpenEntry(
                        eid->Value.bin.cb, reinterpret_cast<LPENTRYID>(eid->Value.bin.lpb),
                        &IID_IMessage, MAPI_MODIFY, &type, reinterpret_cast<IUnknown**>(&again)));
    return again;
  }
  // The value of a named property of the own set, fetched untyped ("" when missing).
  std::string NamedValue(IMAPIProp* item, LONG id, ULONG* type = nullptr) {
    MAPINAMEID name = KrNamedProp(id);
    LPMAPINAMEID names[] = {&name};
    TidyPropTagArray tags;
    item->GetIDsFromNames(1, names, 0, &tags);
    if (!tags.Get() || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR) return "";
    TidyPropValueArray v;
    if (FAILED(HrGetOneProp(item, CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_UNSPECIFIED), &v)))
      return "";
    if (type) *type = PROP_TYPE(v->ulPropTag);
    switch (PROP_TYPE(v->ulPropTag)) {
      case PT_STRING8:
        return v->Value.lpszA;
      case PT_BOOLEAN:
        return std::to_string(v->Value.b);
      case PT_SYSTIME:
        return std::to_string(v->Value.ft.dwHighDateTime) + ":" +
               std::to_string(v->Value.ft.dwLowDateTime);
      default:
        return std::to_string(v->Value.l);
    }
  }

  // The address book's entry id of a contact or list, by display name ("" when none).
  std::string AbEntryId(IAddrBook* ab, const std::string& name) {
    TidyRowSet path;
    EXPECT_EQ(S_OK, ab->GetSearchPath(0, &path));
    for (ULONG i = 0; path.Get() && i < path->cRows; ++i) {
      const SPropValue& id = path->aRow[i].lpProps[0];
      CComPtr<IUnknown> container;
      ULONG type = 0;
      if (FAILED(ab->OpenEntry(id.Value.bin.cb, reinterpret_cast<LPENTRYID>(id.Value.bin.lpb),
                               nullptr, 0, &type, &container)))
        continue;
      CComPtr<IMAPITable> table;
      if (FAILED(static_cast<IABContainer*>(container.p)->GetContentsTable(0, &table))) continue;
      SizedSPropTagArray(2, cols) = {2, {PR_ENTRYID, PR_DISPLAY_NAME}};
      TidyRowSet rows;
      HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, &rows);
      for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r)
        if (PROP_TYPE(rows->aRow[r].lpProps[1].ulPropTag) == PT_STRING8 &&
            name == rows->aRow[r].lpProps[1].Value.lpszA)
          return Bytes(rows->aRow[r].lpProps[0].Value.bin);
    }
    return "";
  }
  CComPtr<IAddrBook> AddressBook() {
    CComPtr<IAddrBook> ab;
    EXPECT_EQ(S_OK, session_->OpenAddressBook(0, nullptr, 0, &ab));
    return ab;
  }

  std::vector<std::string> traces_;
  CComPtr<IMAPISession> session_;
  CComPtr<IMsgStore> store_;
  CComPtr<IMAPIFolder> inbox_;
};

}  // namespace kr_mapi_testing
