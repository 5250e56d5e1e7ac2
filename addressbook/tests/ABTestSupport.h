// Test support of the address book: a sandbox root with a MAPI profile built from a fixture text
// (logged on for the test's own use), the traces written meanwhile (with a wait for a line), the
// address book's settings, and folder records made the way the walk makes them.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addressbook/CABFolder.h"
#include "platform/mapi/mapi.h"
#include "platform/testing/sandbox.h"

namespace abtesting {

// Collects every trace line written while it lives.
class TraceLines {
 public:
  TraceLines();
  ~TraceLines();
  int Count(const std::string& text);
  // Waits until a line holding the text has been written `count` times; false after 30 s.
  bool WaitFor(const std::string& text, int count = 1);

 private:
  std::mutex m_lock;
  std::condition_variable m_written;
  std::vector<std::string> m_lines;
};

// Settings of the address book and the shared number-type flags.
void SetAbDword(const char* name, DWORD value);
void SetRootDword(const char* name, DWORD value);
void SetValidNumber(const std::string& flags);

class ProfileTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The profile "Default" from the text; logs the test's own session on.
  void LoadProfile(const std::string& text);

  // A record of a contact folder (found by display name) as the walk makes it behind an
  // address-book container: the folder's own entry id and the container's.
  std::unique_ptr<CABFolder> FolderRecord(const std::string& name);
  // The contact folder, opened through the test's session.
  IMAPIFolder* OpenContactFolder(const std::string& name);
  IMsgStore* DefaultStore();

  TraceLines traces_;
  IMAPISession* session_ = nullptr;
  IMsgStore* store_ = nullptr;
};

std::string Hex(const SBinary& bytes);

}  // namespace abtesting
