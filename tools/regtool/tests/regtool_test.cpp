/*
 * Runs the real regtool program as a child process and checks its exit status, its output and what
 * it left in the registry. The sandbox fixture supplies the registry root, which the child finds
 * through the inherited environment, so the test process can read back what the tool wrote. Each
 * tool call is a new process, so a value seen by a later call must have been stored by an earlier
 * one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

using platform::testing::SandboxTest;

// The exit code stays -1 when the program could not be started or was ended by a signal.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads a whole pipe until its writer closes it.
std::string Drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Runs regtool with the test's environment (so its KR_ROOT) and collects its output.
RunResult Regtool(std::vector<std::string> args) {
  RunResult result;
  std::string program = KR_REGTOOL_PATH;
  // The program name must go in before the pointers are collected below, because inserting moves
  // the strings they point into.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 do not
  // inherit the flag, so descriptors 1 and 2 stay open there.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or the reads below would never see the end of the
  // pipe.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program;
    close(out[0]);
    close(err[0]);
    return result;
  }
  // The output is small; stdout first, then stderr, cannot fill both pipes at once.
  result.out = Drain(out[0]);
  result.err = Drain(err[0]);
  int status = 0;
  // Waiting comes after reading, since a child blocked on a full pipe would never exit. It also
  // reaps the child.
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Laid out just as the exporter writes it, because the same text serves as input and as expected
// output. The byte \xae is windows-1252 and must pass through the file unconverted.
const char kFixture[] =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0]\n"
    "\"DefaultAccount\"=\"acc1\"\n"
    "\"MMSPageDuration\"=dword:0000000a\n"
    "\"InstallDate\"=hex:00,80,3e,d5,de,b1,9d,01\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\acc1]\n"
    "\"AuthId\"=\"id-1\"\n"
    "\"Registered \xae\"=dword:00000001\n"
    "\n";

// Import followed by export must reproduce the text byte for byte, both for one key and for
// everything, which also shows that the sandbox holds no other keys.
TEST_F(SandboxTest, RegtoolRoundTripsAHive) {
  std::string in = sandbox_.Path("in.reg"), out = sandbox_.Path("out.reg");
  platform::testing::WriteFile(in, kFixture);
  RunResult r = Regtool({"import", in});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Regtool({"export", "HKEY_CURRENT_USER\\Software\\Korvanta", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(platform::testing::ReadFile(out), kFixture);
  r = Regtool({"export"});  // everything, to standard output
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kFixture);
  // The hive the tool wrote is the one this process reads.
  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\acc1", 0,
                    KEY_READ, &key),
      ERROR_SUCCESS);
  char text[16];
  // Holds the buffer's capacity on entry, as the query requires; the stored text brings its own
  // NUL, which the string comparison relies on.
  DWORD size = sizeof text;
  ASSERT_EQ(
      RegQueryValueExA(key, "AuthId", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(text, "id-1");
  RegCloseKey(key);
}

TEST_F(SandboxTest, RegtoolSetsAndGetsEveryKind) {
  const std::string key = "HKCU\\Software\\Korvanta\\Tool";
  // The expected bytes are given with explicit lengths because a plain literal would end at its
  // first NUL. "caf\xe9 \xae\0" is 7 bytes, one for each accented character although the argument
  // used two.
  struct Case {
    std::vector<std::string> set;  // TYPE VALUE...
    DWORD type;
    std::string stored;
    std::string printed;
  } cases[] = {
      {{"REG_SZ", "caf\xc3\xa9 \xc2\xae"},
       REG_SZ,
       std::string("caf\xe9 \xae\0", 7),
       "caf\xc3\xa9 \xc2\xae\n"},
      {{"sz", ""}, REG_SZ, std::string("\0", 1), "\n"},
      {{"REG_DWORD", "0x10"}, REG_DWORD, std::string("\x10\0\0\0", 4), "16\n"},
      {{"dword", "4294967295"}, REG_DWORD, std::string("\xff\xff\xff\xff", 4), "4294967295\n"},
      {{"REG_QWORD", "1"}, REG_QWORD, std::string("\x01\0\0\0\0\0\0\0", 8), "1\n"},
      {{"REG_BINARY", "01,02,ff"}, REG_BINARY, std::string("\x01\x02\xff", 3), "01,02,ff\n"},
      {{"REG_MULTI_SZ", "a", "bc"}, REG_MULTI_SZ, std::string("a\0bc\0\0", 6), "a\nbc\n"},
      {{"REG_EXPAND_SZ", "%HOME%"}, REG_EXPAND_SZ, std::string("%HOME%\0", 7), "%HOME%\n"},
  };
  // All cases write the same value, so each one must also replace the type and size left by the
  // one before.
  for (const Case& c : cases) {
    std::vector<std::string> args{"set", key, "Value"};
    args.insert(args.end(), c.set.begin(), c.set.end());
    RunResult r = Regtool(args);
    ASSERT_EQ(r.exit_code, 0) << c.set[0] << ": " << r.err;
    HKEY hkey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\Tool", 0, KEY_READ, &hkey),
              ERROR_SUCCESS);
    char data[32];
    DWORD type = 0, size = sizeof data;
    // Value names ignore case: it is set as "Value", read here as "value" and by the tool as
    // "VALUE".
    ASSERT_EQ(
        RegQueryValueExA(hkey, "value", nullptr, &type, reinterpret_cast<LPBYTE>(data), &size),
        ERROR_SUCCESS);
    RegCloseKey(hkey);
    EXPECT_EQ(type, c.type) << c.set[0];
    // Comparing with the returned size also catches a missing or surplus terminator.
    EXPECT_EQ(std::string(data, size), c.stored) << c.set[0];
    r = Regtool({"get", key, "VALUE"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed) << c.set[0];
  }
  // The default value is "@".
  ASSERT_EQ(Regtool({"set", key, "@", "REG_SZ", "dflt"}).exit_code, 0);
  EXPECT_EQ(Regtool({"get", key, "@"}).out, "dflt\n");
}

TEST_F(SandboxTest, RegtoolDeletesAndReportsErrors) {
  ASSERT_EQ(Regtool({"set", "HKLM\\Software\\A\\B", "V", "REG_SZ", "x"}).exit_code, 0);
  ASSERT_EQ(Regtool({"set", "HKLM\\Software\\A", "W", "REG_SZ", "y"}).exit_code, 0);
  EXPECT_EQ(Regtool({"delete", "HKLM\\Software\\A", "W"}).exit_code, 0);
  // Only the value is gone; the key still exists because deleting a value leaves it in place.
  // Error 2 is ERROR_FILE_NOT_FOUND.
  RunResult r = Regtool({"get", "HKLM\\Software\\A", "W"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("error 2"), std::string::npos) << r.err;
  // A has a subkey B at this point, so success shows that the deletion is recursive.
  EXPECT_EQ(Regtool({"delete", "HKLM\\Software\\A"}).exit_code, 0);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\A", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // Deleting a key that is no longer there is reported as an error.
  EXPECT_EQ(Regtool({"delete", "HKLM\\Software\\A"}).exit_code, 1);

  // Status 2 is expected where the command, type or key path is not recognised, and 1 where a
  // value, file or operation is refused. 4294967296 is one more than a REG_DWORD can hold.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"set", "HKCU\\X", "V", "REG_DWORD", "4294967296"}, 1},
      {{"set", "HKCU\\X", "V", "REG_DWORD", "-1"}, 1},
      {{"set", "HKCU\\X", "V", "REG_BINARY", "0g"}, 1},
      {{"set", "HKCU\\X", "V", "REG_NONSENSE", "1"}, 2},
      {{"set", "Software\\X", "V", "REG_SZ", "1"}, 2},
      {{"set", "HKCU\\X", "V", "REG_SZ", "\xe2\x82"}, 1},  // broken UTF-8
      {{"import", sandbox_.Path("missing.reg")}, 1},
      {{"delete", "HKCU"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    r = Regtool(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << (args.empty() ? "(none)" : args[0]) << ": " << r.err;
    // Each failure must also explain itself on standard error.
    EXPECT_FALSE(r.err.empty());
  }
  // None of the refused set commands may have created the key on its way to failing.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(SandboxTest, RegtoolImportReportsTheBadLine) {
  std::string in = sandbox_.Path("bad.reg");
  // The bad number is on the fourth line, as the empty second line counts too.
  platform::testing::WriteFile(in, "REGEDIT4\n\n[HKCU\\Software\\X]\n\"V\"=dword:xyz\n");
  RunResult r = Regtool({"import", in});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
}

}  // namespace
