/*
 * Checks ShellExecuteA and ShellExecuteExA from two sides: the code returned to the caller and the
 * entry each call leaves in the shell record. Open wraps the plain call and turns its handle-typed
 * result into a number. The tests make their calls first and then read the record, whose entries
 * come back in call order. No call here is expected to launch a real program or browser.
 */
#include "platform/shell/shell_execute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/base/errors.h"
#include "platform/module/library.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::shell::ReadShellRecord;

class ShellExecuteTest : public platform::testing::SandboxTest {};

intptr_t Open(LPCSTR file, LPCSTR parameters = nullptr, LPCSTR directory = nullptr) {
  return reinterpret_cast<intptr_t>(
      ShellExecuteA(nullptr, "open", file, parameters, directory, SW_SHOWNORMAL));
}

TEST_F(ShellExecuteTest, OnlyAbsoluteHttpAndHttpsAddressesAreOpened) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://x", true},
      {"HTTP://x", true},
      {"hTtPs://example.org/zu/4.1/help/en/", true},
      {"file:///bin/sh", false},
      {"javascript:alert(1)", false},
      {"javascript:", false},
      {"https://x\n/evil", false},
      {"https://x y", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"ftp://x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Each case needs an empty record, since the size check below expects exactly one entry.
    platform::shell::ClearShellRecord();
    intptr_t result = Open(c.url);
    // ShellExecute reports success as a value above 32; smaller values are error codes such as
    // SE_ERR_FNF.
    EXPECT_EQ(result > 32, c.opened);
    auto record = ReadShellRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, c.opened ? "url" : "refused");
    EXPECT_EQ(record[0].file, c.url);  // recorded whole, line feed included
    EXPECT_FALSE(record[0].launched);  // nothing is launched under a sandbox root
  }
}

TEST_F(ShellExecuteTest, TheBrowserProgramWithAnAddressOpensThatAddress) {
  EXPECT_GT(Open("iexplore.exe", "https://refill.example/pay"), 32);
  // The upper-case name must still be recognised as the browser, and its address must pass the
  // same scheme check as a direct one.
  EXPECT_EQ(Open("IEXPLORE.EXE", "file:///etc/passwd"), SE_ERR_ACCESSDENIED);
  auto record = ReadShellRecord();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].kind, "url");
  EXPECT_EQ(record[0].target, "https://refill.example/pay");
  EXPECT_EQ(record[0].verb, "open");
  EXPECT_EQ(record[0].show, SW_SHOWNORMAL);
  EXPECT_EQ(record[1].kind, "refused");
}

TEST_F(ShellExecuteTest, ADocumentWithoutADesktopIsRecordedAndHasNoAssociation) {
  std::ofstream(sandbox_.Path("picture.jpg")) << "x";
  // The bare file name is resolved against the directory argument, so the recorded target is the
  // full path.
  EXPECT_EQ(Open("picture.jpg", nullptr, sandbox_.root().c_str()), SE_ERR_NOASSOC);
  EXPECT_EQ(Open(sandbox_.Path("gone.jpg").c_str()), SE_ERR_FNF);
  auto record = ReadShellRecord();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].kind, "document");
  EXPECT_EQ(record[0].target, sandbox_.Path("picture.jpg"));
  EXPECT_EQ(record[0].result, SE_ERR_NOASSOC);
  EXPECT_EQ(record[1].kind, "missing");
}

TEST_F(ShellExecuteTest, OpenWithIsRecordedAndNeverRun) {
  std::string params = "shell32.dll,OpenAs_RunDLL " + sandbox_.Path("a.xyz");
  EXPECT_EQ(Open("RUNDLL32.EXE", params.c_str(), "/windows/system32"), SE_ERR_NOASSOC);
  auto record = ReadShellRecord();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].kind, "open-with");
  EXPECT_EQ(record[0].target, sandbox_.Path("a.xyz"));
  EXPECT_FALSE(record[0].launched);
}

TEST_F(ShellExecuteTest, ANamedProgramNeverRuns) {
  std::string program = sandbox_.Path("tool.sh");
  std::string marker = sandbox_.Path("ran");
  // The script would create the marker file if it ran, so a missing marker proves that neither
  // verb started it. The execute permission set next rules out file mode as the reason.
  std::ofstream(program) << "#!/bin/sh\ntouch '" << marker << "'\n";
  ::chmod(program.c_str(), 0700);
  EXPECT_EQ(Open(program.c_str()), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(reinterpret_cast<intptr_t>(
                ShellExecuteA(nullptr, "runas", program.c_str(), nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
  struct stat info {};
  EXPECT_NE(::stat(marker.c_str(), &info), 0);
  auto record = ReadShellRecord();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].kind, "refused");
  EXPECT_EQ(record[1].verb, "runas");
}

TEST_F(ShellExecuteTest, TheExtendedCallChecksItsSizeAndAnswersInTheRecord) {
  SHELLEXECUTEINFOA info{};
  // A size that is off by four bytes must be rejected before anything is recorded, hence the empty
  // record below.
  info.cbSize = sizeof(info) - 4;
  info.lpFile = "https://x";
  // Clearing the last error keeps an older value from satisfying the check.
  SetLastError(0);
  EXPECT_FALSE(ShellExecuteExA(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ReadShellRecord().empty());

  info.cbSize = sizeof(info);
  EXPECT_TRUE(ShellExecuteExA(&info));
  EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
  // The struct is reused, so hInstApp must be overwritten: it still holds the success value from
  // the previous call.
  info.lpFile = "javascript:x";
  EXPECT_FALSE(ShellExecuteExA(&info));
  EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), SE_ERR_ACCESSDENIED);
}

TEST_F(ShellExecuteTest, TheShell32AliasAnswersTheCalls) {
  HMODULE shell32 = LoadLibraryA("shell32.dll");
  // Equal pointers show that the library lookup leads to the very function linked into this
  // program.
  EXPECT_EQ(GetProcAddress(shell32, "ShellExecuteA"), reinterpret_cast<FARPROC>(&ShellExecuteA));
  EXPECT_NE(GetProcAddress(shell32, "ShellExecuteExA"), nullptr);
}

}  // namespace
