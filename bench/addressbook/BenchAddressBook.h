// What the address-book benchmarks start from: a sandbox root of their own (KR_ROOT, with debug
// output dropped), then the "Bench" profile of generated contacts made the default and logged
// on, and the address book loaded over its default store. Close gives it all back and removes
// the root.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "addressbook/CAddressBook.h"
#include "addressbook/testing/ContactFixture.h"
#include "common/shared/MapiUtils/CMsgStoreWrapper.h"
#include "platform/base/debug_output.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_testing.h"

class BenchAddressBook {
 public:
  // The root is made now, so that what the benchmark sets up next lands in it.
  explicit BenchAddressBook(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    m_root = mkdtemp(pattern.data());
    setenv("KR_ROOT", m_root.c_str(), 1);
    platform::SetDebugOutputSink([](const std::string&) {});
  }
  BenchAddressBook(const BenchAddressBook&) = delete;
  BenchAddressBook& operator=(const BenchAddressBook&) = delete;

  // False, with the reason on stderr, when the profile, the logon or the book fails.
  bool Open(int contacts) {
    MAPIInitialize(nullptr);
    abtesting::ContactFixtureOptions options;
    options.contacts = contacts;
    std::string error;
    platform::mapi::SetDefaultProfile("Bench");
    if (!platform::mapi::LoadFixture("Bench", abtesting::MakeContactFixture(options), &error)) {
      std::fprintf(stderr, "fixture: %s\n", error.c_str());
      return false;
    }
    MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &m_session);
    if (m_session == nullptr || FAILED(m_stores.Initialize(m_session)) ||
        FAILED(m_stores.OpenDefaultStore(&m_store))) {
      std::fprintf(stderr, "no session or store\n");
      return false;
    }
    if (FAILED(m_book.Load(m_session, m_store)) || FAILED(m_book.EnumerateHierarchyTable())) {
      std::fprintf(stderr, "the address book did not load\n");
      return false;
    }
    return true;
  }

  // After a successful Open only.
  void Close() {
    m_book.Unload();
    m_store->Release();
    m_session->Logoff(0, 0, 0);
    m_session->Release();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  CAddressBook& Book() { return m_book; }

 private:
  std::string m_root;
  IMAPISession* m_session = nullptr;
  CMsgStoreWrapper m_stores;
  IMsgStore* m_store = nullptr;
  // Last, so that it goes before the store wrapper does.
  CAddressBook m_book;
};
