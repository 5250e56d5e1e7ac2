/*
 * Captures debug output, writes address-book settings and drives a MAPI profile on behalf of the
 * tests. ProfileTest::SetUp initialises MAPI, LoadProfile then fills the "Default" profile and
 * logs session_ on, and the store and folder helpers work through that session, so they need
 * LoadProfile first. Session and store belong to the fixture, which releases them before it shuts
 * MAPI down. Trace lines come in through a debug-output sink and are shared with counting and
 * waiting tests under one lock.
 */
#include "addressbook/tests/ABTestSupport.h"

#include <chrono>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/debug_output.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi_testing.h"

namespace abtesting {

TraceLines::TraceLines() {
  // The lambda holds this, so the destructor has to take the sink out before the members go.
  platform::SetDebugOutputSink([this](const std::string& text) {
    // A lone line break is neither stored nor announced to waiters.
    if (text == "\n") return;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines.push_back(text);
    }
    // Woken after the lock's block has ended, so a waiter in WaitFor need not block again on the
    // mutex.
    m_written.notify_all();
  });
}

TraceLines::~TraceLines() {
  platform::SetDebugOutputSink(nullptr);
}

int TraceLines::Count(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  int n = 0;
  // A substring match that adds at most one per line, however often the line holds the text.
  for (const auto& line : m_lines) n += line.find(text) != std::string::npos;
  return n;
}

bool TraceLines::WaitFor(const std::string& text, int count) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate runs before the first wait, so lines already collected count too. It runs with
  // m_lock held, which is why it counts by itself: calling Count here would lock the same
  // non-recursive mutex twice.
  return m_written.wait_for(lock, std::chrono::seconds(30), [&] {
    int n = 0;
    for (const auto& line : m_lines) n += line.find(text) != std::string::npos;
    return n >= count;
  });
}

void SetAbDword(const char* name, DWORD value) {
  // ASSERT leaves just this helper when the write fails; the calling test is marked failed but
  // runs on.
  ASSERT_TRUE(KrSettings::WriteDword(value, KrSettings::GetAddressBookKey(), name));
}

void SetRootDword(const char* name, DWORD value) {
  ASSERT_TRUE(KrSettings::WriteDword(value, KrSettings::GetAddinKey(), name));
}

void SetValidNumber(const std::string& flags) {
  ASSERT_TRUE(KrSettings::WriteString(flags, KrSettings::GetAddressBookKey(), "ValidNumber"));
}

std::string Hex(const SBinary& bytes) {
  std::string text;
  MapiUtils::BinToHex(bytes.cb, bytes.lpb, text);
  return text;
}

void ProfileTest::SetUp() {
  platform::mapi::ResetHooks();
  // The name has to match the one LoadProfile fills, since the logon there names no profile and
  // asks for the default one.
  platform::mapi::SetDefaultProfile("Default");
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
}

void ProfileTest::TearDown() {
  // The interfaces go before MAPIUninitialize, because they must not be used once MAPI is shut
  // down.
  if (store_ != nullptr) store_->Release();
  if (session_ != nullptr) session_->Release();
  store_ = nullptr;
  session_ = nullptr;
  MAPIUninitialize();
  platform::mapi::ResetHooks();
}

void ProfileTest::LoadProfile(const std::string& text) {
  std::string error;
  ASSERT_TRUE(platform::mapi::LoadFixture("Default", text, &error)) << error;
  ASSERT_EQ(S_OK, MAPILogonEx(0, nullptr, nullptr,
                              MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &session_));
}

IMsgStore* ProfileTest::DefaultStore() {
  // Opened on first use and then kept. The caller borrows the pointer and must not release it, as
  // TearDown does that.
  if (store_ == nullptr) EXPECT_EQ(S_OK, KrMAPIUtility().GetDefaultMsgStore(&store_, session_));
  return store_;
}

std::unique_ptr<CABFolder> ProfileTest::FolderRecord(const std::string& name) {
  IAddrBook* ab = nullptr;
  EXPECT_EQ(S_OK, session_->OpenAddressBook(0, nullptr, 0, &ab));
  if (ab == nullptr) return nullptr;
  std::unique_ptr<CABFolder> record;
  TidyRowSet path;
  EXPECT_EQ(S_OK, ab->GetSearchPath(0, &path));
  for (ULONG i = 0; path.Get() && i < path->cRows && !record; ++i) {
    const SRow& row = path->aRow[i];
    // Column 0 is read as the entry id and column 1 as the name. A missing name comes with another
    // property type, so the type is tested before lpszA is read as a string.
    if (PROP_TYPE(row.lpProps[1].ulPropTag) != PT_STRING8 || name != row.lpProps[1].Value.lpszA)
      continue;
    IUnknown* container = nullptr;
    ULONG type = 0;
    EXPECT_EQ(S_OK, ab->OpenEntry(row.lpProps[0].Value.bin.cb,
                                  reinterpret_cast<LPENTRYID>(row.lpProps[0].Value.bin.lpb),
                                  nullptr, 0, &type, &container));
    if (container == nullptr) break;
    TidyPropValueArray folderId;
    // The search-path row has just the container's id; the folder's own id is read from the opened
    // container, and the record gets both.
    EXPECT_EQ(S_OK, HrGetOneProp(static_cast<IMAPIProp*>(container), 0x66100102, &folderId));
    container->Release();
    if (!folderId.Get()) break;
    record = std::make_unique<CABFolder>(name, Hex(folderId->Value.bin), CABFolder::kContactFolder,
                                         "", 1, 0, KrFileTime(), 0);
    record->SetContainerEntryId(Hex(row.lpProps[0].Value.bin));
  }
  ab->Release();
  EXPECT_TRUE(record) << "no contact folder " << name;
  return record;
}

IMAPIFolder* ProfileTest::OpenContactFolder(const std::string& name) {
  auto record = FolderRecord(name);
  if (!record) return nullptr;
  SBinary id{0, nullptr};
  EXPECT_EQ(S_OK, MapiUtils::HexToBin(record->GetEntryId(), &id));
  IUnknown* folder = nullptr;
  ULONG type = 0;
  // MAPI_MODIFY asks for write access, which a test needs to create messages in the folder. The
  // caller owns the returned folder and releases it; after a failed open it is null.
  EXPECT_EQ(S_OK, session_->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMAPIFolder,
                                      MAPI_MODIFY, &type, &folder));
  MAPIFreeBuffer(id.lpb);
  return static_cast<IMAPIFolder*>(folder);
}

}  // namespace abtesting
