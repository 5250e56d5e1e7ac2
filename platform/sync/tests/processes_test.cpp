/*
 * Starts real child programs through CreateProcessA and checks what callers see of them: exit
 * codes, arguments, folder, termination, opening by id and process snapshots. Most tests go
 * through Start, which returns the result, the error and the handles together; they wrap the
 * handles in Handle and collect the code with WaitExitCode. The child's "wait" mode never ends by
 * itself, so a test that uses it must end the process before waiting for it. Command line
 * splitting is also tested alone, without a process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sync/processes.h"
#include "platform/sync/tests/sync_test_util.h"
#include "platform/sync/toolhelp.h"
#include "platform/testing/sandbox.h"

namespace {

using sync_test::Handle;
using sync_test::kSentinel;

// KR_SYNC_CHILD must expand to the path of the child program. Tests put the path in quotes inside
// command lines, so that a space in it doesn't split it.
const std::string kChild = KR_SYNC_CHILD;

// What one start attempt gave. On success the caller owns both handles in info and has to close
// them.
struct Started {
  BOOL ok = FALSE;
  DWORD error = 0;
  PROCESS_INFORMATION info{};
};

// Tries one start with fixed flags and no environment block, and leaves the judgement to the
// caller, so it serves the failure tests as well.
Started Start(const std::string& command_line, const char* application = nullptr,
              const char* directory = nullptr) {
  std::string line = command_line;  // CreateProcessA may write into its command line
  STARTUPINFOA si{};
  si.cb = sizeof si;
  Started s;
  // Filled with recognisable junk, so that a field CreateProcessA leaves unwritten shows up, as in
  // the check of dwProcessId against kSentinel.
  s.info = {reinterpret_cast<HANDLE>(0x1), reinterpret_cast<HANDLE>(0x2), kSentinel, kSentinel};
  SetLastError(kSentinel);
  // An empty line is passed as null. Together with a null application this gives the "nothing to
  // run" case.
  s.ok = CreateProcessA(application, line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, directory, &si, &s.info);
  // Read straight after the call, before anything else can change the last error.
  s.error = GetLastError();
  return s;
}

// Blocks until the process ends, then reads its code. The handle stays open and still belongs to
// the caller. If the code can't be read, the result is kSentinel, which then fails the caller's
// comparison too.
DWORD WaitExitCode(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  DWORD code = kSentinel;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

TEST(CommandLines, SplitByWindowsRules) {
  // Backslashes count as escapes only in front of a quote. Two and a quote give one backslash and
  // open or close quoting, so a\\"b c" becomes a\b c; three and a quote give one backslash and a
  // literal quote, so a\\\"b becomes a\"b. Inside quotes a doubled quote stands for one quote. The
  // program name follows simpler rules: its closing quote ends it, and text directly after that
  // starts the next argument.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a  ", {"prog", "a"}},
      {R"("C:\Program Files\x.exe" -Embedding)", {R"(C:\Program Files\x.exe)", "-Embedding"}},
      {R"(C:\dir\prog "two words" x)", {R"(C:\dir\prog)", "two words", "x"}},
      {R"(p a\\b c\d)", {"p", R"(a\\b)", R"(c\d)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      {R"("prog with \ no escapes"rest)", {R"(prog with \ no escapes)", "rest"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << "line: " << c.line;
}

// The fixture supplies sandbox_, whose folder holds the files that the tests and their children
// write.
class Processes : public platform::testing::SandboxTest {};

TEST_F(Processes, HandleSignalledAtExitWithTheExitCode) {
  // A POSIX exit status keeps 8 bits, so 255 is the largest code the child can hand back by
  // itself.
  for (int code : {0, 3, 255}) {
    Started s = Start("\"" + kChild + "\" exit " + std::to_string(code));
    ASSERT_TRUE(s.ok) << "error " << s.error;
    Handle process(s.info.hProcess), thread(s.info.hThread);
    EXPECT_NE(s.info.dwProcessId, kSentinel);
    EXPECT_EQ(GetProcessId(process), s.info.dwProcessId);
    EXPECT_EQ(WaitExitCode(process), static_cast<DWORD>(code));
    // A wait of 0 is enough, because the process has already been seen to end.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the thread handle ends too";
  }
}

TEST_F(Processes, ArgumentsAndFolderReachTheChild) {
  const std::string report = sandbox_.Path("report.txt");
  // With the application given separately, the first word "child" is just argv[0] and need not
  // name a real file. The child writes the arguments after the report path, and a\"b must reach it
  // as a"b.
  Started s = Start("child report \"" + report + "\" \"two words\" a\\\"b plain", kChild.c_str(),
                    sandbox_.root().c_str());
  ASSERT_TRUE(s.ok) << "error " << s.error;
  Handle process(s.info.hProcess), thread(s.info.hThread);
  ASSERT_EQ(WaitExitCode(process), 0u);
  char real_root[4096];
  // The child reports getcwd, which has symbolic links resolved, so the expected root has to be
  // resolved in the same way.
  ASSERT_TRUE(realpath(sandbox_.root().c_str(), real_root));
  EXPECT_EQ(platform::testing::ReadFile(report),
            std::string(real_root) + "\ntwo words\na\"b\nplain\n");
}

TEST_F(Processes, StartFailures) {
  // Empty application and directory strings are passed on as null. The "bad folder" row names a
  // program that exists, so the folder is the one thing that can fail.
  struct Case {
    const char* name;
    std::string line;
    std::string application;
    std::string directory;
    DWORD error;
  } cases[] = {
      {"missing program", "/nonexistent/prog x", "", "", ERROR_FILE_NOT_FOUND},
      {"not in PATH", "kr-no-such-program-anywhere", "", "", ERROR_FILE_NOT_FOUND},
      {"bad folder", "x exit 0", kChild, "/nonexistent/folder", ERROR_DIRECTORY},
      {"nothing to run", "", "", "", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    Started s = Start(c.line, c.application.empty() ? nullptr : c.application.c_str(),
                      c.directory.empty() ? nullptr : c.directory.c_str());
    EXPECT_FALSE(s.ok) << c.name;
    EXPECT_EQ(s.error, c.error) << c.name << ": error " << s.error;
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string line = "\"" + kChild + "\" exit 0";
  SetLastError(kSentinel);
  // Calls CreateProcessA directly because Start has no parameter for flags. A suspended start is
  // refused outright with ERROR_NOT_SUPPORTED, not run unsuspended.
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                              nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(Processes, ExeSuffixIsDroppedWhenTheFileHasNone) {
  // No file has the name with ".exe" added, so the start succeeds only if the suffix is dropped.
  // Exit code 9 shows that the right program ran with its arguments.
  Started s = Start("\"" + kChild + ".exe\" exit 9");
  ASSERT_TRUE(s.ok) << "error " << s.error;
  Handle process(s.info.hProcess), thread(s.info.hThread);
  EXPECT_EQ(WaitExitCode(process), 9u);
}

TEST_F(Processes, TerminateProcessKillsWithTheGivenCode) {
  Started s = Start("\"" + kChild + "\" wait");
  ASSERT_TRUE(s.ok) << "error " << s.error;
  Handle process(s.info.hProcess), thread(s.info.hThread);
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  DWORD code = kSentinel;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  // A running process still gives a successful answer, with STILL_ACTIVE as its code, so a caller
  // needs the wait to tell whether it has ended.
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_TRUE(TerminateProcess(process, 77));
  EXPECT_EQ(WaitExitCode(process), 77u);
  SetLastError(kSentinel);
  // Comes after WaitExitCode, so the process has surely ended and the refusal doesn't depend on
  // timing.
  EXPECT_FALSE(TerminateProcess(process, 1)) << "it has ended already";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Processes, CloseRequestEndsAProcessThatDoesNotHandleIt) {
  Started s = Start("\"" + kChild + "\" wait");
  ASSERT_TRUE(s.ok) << "error " << s.error;
  Handle process(s.info.hProcess), thread(s.info.hThread);
  Handle opened(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, s.info.dwProcessId));
  ASSERT_TRUE(platform::RequestProcessClose(opened));
  // 15 is SIGTERM, and a death by signal is reported as 128 plus its number, here 143. The child
  // installs no handler, so the signal's default action ends it. SIGKILL would have given 137.
  EXPECT_EQ(WaitExitCode(process), 128u + 15u) << "ended by the request, not killed";
  SetLastError(kSentinel);
  EXPECT_FALSE(platform::RequestProcessClose(process)) << "it has ended already";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(kSentinel);
  EXPECT_FALSE(platform::RequestProcessClose(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Processes, OpenProcessByIdSharesTheChild) {
  Started s = Start("\"" + kChild + "\" wait");
  ASSERT_TRUE(s.ok) << "error " << s.error;
  Handle process(s.info.hProcess), thread(s.info.hThread);
  Handle opened(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, s.info.dwProcessId));
  ASSERT_TRUE(opened.get());
  // Ends the child through the second handle. Both handles must then report code 5, since they
  // stand for one process.
  ASSERT_TRUE(TerminateProcess(opened, 5));
  EXPECT_EQ(WaitExitCode(process), 5u);
  EXPECT_EQ(WaitExitCode(opened), 5u);
}

TEST_F(Processes, OpenProcessOfAProcessNotOurChild) {
  // A grandchild: the shell starts the program in the background and ends at once, so the
  // program's parent is the shell (then init), never us.
  const std::string pid_file = sandbox_.Path("pid");
  // The outer double quotes make the script one argument by the Windows rules, and the single
  // quotes inside are for the shell. "$!" is the id of the program in the background.
  Started s = Start("/bin/sh -c \"'" + kChild + "' wait & echo $! > '" + pid_file + "'\"");
  ASSERT_TRUE(s.ok) << "error " << s.error;
  Handle shell(s.info.hProcess), shell_thread(s.info.hThread);
  // The shell writes the id before it ends, so the file is complete after this wait.
  ASSERT_EQ(WaitExitCode(shell), 0u);
  const DWORD pid = static_cast<DWORD>(std::stoul(platform::testing::ReadFile(pid_file)));
  Handle opened(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  ASSERT_TRUE(opened.get()) << "error " << GetLastError();
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(opened, 12));
  // waitpid serves a process's own children only, so the code can't be collected that way here;
  // the handle still has to answer the 12 given to TerminateProcess.
  EXPECT_EQ(WaitExitCode(opened), 12u);
}

TEST_F(Processes, OpenProcessFailures) {
  // The third row uses this process's own id, which surely exists, so the refusal comes from the
  // access right and not from the id.
  struct Case {
    DWORD access;
    DWORD pid;
    DWORD error;
  } cases[] = {
      {SYNCHRONIZE, 0, ERROR_INVALID_PARAMETER},
      {SYNCHRONIZE, 0x7ffffff0u, ERROR_INVALID_PARAMETER},
      {0x0010u /* reading memory */, static_cast<DWORD>(getpid()), ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(OpenProcess(c.access, FALSE, c.pid), nullptr) << "pid " << c.pid;
    EXPECT_EQ(GetLastError(), c.error) << "pid " << c.pid << ": error " << GetLastError();
  }
  // Root may open init, so the check makes sense only for an ordinary user.
  if (getuid() != 0) {
    SetLastError(kSentinel);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 1), nullptr) << "init belongs to root";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(Processes, SnapshotInASandboxLeavesOutOtherRoots) {
  // The same program, started once with our root and once with another one.
  const std::string root = std::string("KR_ROOT=") + getenv("KR_ROOT");
  const std::string other_root = "KR_ROOT=" + sandbox_.Path("other");
  std::vector<DWORD> ids;
  std::vector<Handle> handles;
  for (const std::string& variable : {root, other_root}) {
    // An environment block is a run of NUL-terminated strings closed by one more NUL, hence the
    // two. The child is given this one variable.
    std::string block = variable + '\0' + '\0';
    std::string line = "\"" + kChild + "\" wait";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, block.data(),
                               nullptr, &si, &info));
    ids.push_back(info.dwProcessId);
    // Process and thread handles alternate, so process handles sit at even indexes; the clean-up
    // loop below steps by 2 because of this. ids holds the child with our root at 0 and the other
    // at 1.
    handles.emplace_back(info.hProcess);
    handles.emplace_back(info.hThread);
  }
  // Taken while both children are running, so a missing id means it was filtered out, not that the
  // process had ended.
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  std::vector<DWORD> listed;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    listed.push_back(entry.th32ProcessID);
  EXPECT_NE(std::find(listed.begin(), listed.end(), ids[0]), listed.end()) << "same root";
  EXPECT_EQ(std::find(listed.begin(), listed.end(), ids[1]), listed.end()) << "another root";
  for (size_t i = 0; i < handles.size(); i += 2) {
    TerminateProcess(handles[i], 0);
    WaitExitCode(handles[i]);
  }
}

TEST_F(Processes, SnapshotListsOurChildByExecutableName) {
  Started s = Start("\"" + kChild + "\" wait");
  ASSERT_TRUE(s.ok) << "error " << s.error;
  Handle process(s.info.hProcess), thread(s.info.hThread);
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // A failed snapshot is INVALID_HANDLE_VALUE, not null, so a plain test for null would miss it.
  ASSERT_NE(snapshot.get(), INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry;
  // Fills the entry with junk, so that the fields checked below must really have been written by
  // the walk. dwSize has to be set after this.
  std::memset(&entry, 0xbd, sizeof entry);
  entry.dwSize = sizeof entry;
  bool found = false, found_self = false;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == s.info.dwProcessId) {
      found = true;
      EXPECT_STREQ(entry.szExeFile, "kr_sync_child");
      EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getpid()));
      EXPECT_GE(entry.cntThreads, 1u);
    }
    if (entry.th32ProcessID == static_cast<DWORD>(getpid())) found_self = true;
  }
  // Shows that the walk stopped because the list ran out and not because of some other failure.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(found) << "child " << s.info.dwProcessId << " not listed";
  EXPECT_TRUE(found_self);
  TerminateProcess(process, 0);
  WaitExitCode(process);

  // One byte short of the full structure is already refused, with ERROR_BAD_LENGTH.
  entry.dwSize = sizeof entry - 1;
  SetLastError(kSentinel);
  EXPECT_FALSE(Process32First(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  SetLastError(kSentinel);
  EXPECT_EQ(CreateToolhelp32Snapshot(0x8 /* modules */, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
