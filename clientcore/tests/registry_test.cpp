/*
 * Checks where the client's settings come from and what happens when they are missing, have the
 * wrong type or change between two reads. Helpers write straight into the sandbox's user and
 * machine hives, and the tests read the values back through a KrRegistry. The user's settings go
 * first, and when the machine's stand in for them depends on the setting. The object keeps values
 * between reads, so two tests change the hives from this process and from a child and require the
 * next read to follow. The last one covers the private log folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "clientcore/KrAppException.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/tests/fake_core.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace clientcore {
namespace {

// The third part is the name given to KrRegistry in the fixture, so the two have to agree.
const std::string kBase = "Software\\Korvanta\\KrTest\\2.0\\";

// A failed ASSERT in these helpers ends only the helper. The test goes on and then fails at its
// own checks.
void PutString(HKEY root, const std::string& key, const char* name, const std::string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating null, hence the added 1.
  ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

void PutDword(HKEY root, const std::string& key, const char* name, DWORD value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// Makes a key without values, which the fallback rules treat differently from a key that is
// missing.
void MakeKey(HKEY root, const std::string& key) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

class KrRegistryTest : public platform::testing::SandboxTest {
 protected:
  // Turns an expected exception into its code, so that one comparison checks both that it was
  // thrown and which one it was. 0 means that f returned normally; exceptions of other types pass
  // through.
  int CodeOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const QException& e) {
      return ErrorCodeOf(e);
    }
    return 0;
  }
  testing::CollectingLog log_;
  KrRegistry registry_{"KrTest"};
};

TEST_F(KrRegistryTest, MachineHiveStandsInForAMissingUserKey) {
  // The user hive has no Core key at all, and in that case numbers as well as strings come from
  // the machine's key.
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Core", "DPSize", 5);
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Core", "SPSize", 4);
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Core", "UrlSecurity", 2);
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Core", "USType", 1);
  PutString(HKEY_LOCAL_MACHINE, kBase + "Core", "DocName", "sms.cgi");
  PutString(HKEY_LOCAL_MACHINE, kBase + "Core", "DocRoot", "/svc/");
  PutString(HKEY_LOCAL_MACHINE, kBase + "Core", "RemoteHost", "127.0.0.1");
  EXPECT_EQ(registry_.GetDispatchThreadPoolSize(), 5u);
  EXPECT_EQ(registry_.GetStatusThreadPoolSize(), 4u);
  EXPECT_EQ(registry_.GetUrlSecurity(), 2u);
  EXPECT_EQ(registry_.GetUSType(), 1u);
  EXPECT_EQ(registry_.GetDocumentName(), "sms.cgi");
  EXPECT_EQ(registry_.GetDocumentRoot(), "/svc/");
  EXPECT_EQ(registry_.GetRemoteHost(), "127.0.0.1");
}

TEST_F(KrRegistryTest, FallBackTable) {
  // User key without the DWORD values: the defaults, never the machine's values. String values
  // fall back when missing in the user's key.
  MakeKey(HKEY_CURRENT_USER, kBase + "Core");
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Core", "DPSize", 9);
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Core", "SPSize", 9);
  PutString(HKEY_LOCAL_MACHINE, kBase + "Core", "RemoteHost", "machine.example");
  PutString(HKEY_CURRENT_USER, kBase + "Core", "DocName", "user.cgi");
  PutString(HKEY_LOCAL_MACHINE, kBase + "Core", "DocName", "machine.cgi");
  // 3 and 2 are the built-in defaults. A 9 here would mean that the machine's value had been taken
  // although the user has a Core key.
  EXPECT_EQ(registry_.GetDispatchThreadPoolSize(), 3u);
  EXPECT_EQ(registry_.GetStatusThreadPoolSize(), 2u);
  EXPECT_EQ(registry_.GetUrlSecurity(), 0u);
  EXPECT_EQ(registry_.GetRemoteHost(), "machine.example");
  EXPECT_EQ(registry_.GetDocumentName(), "user.cgi");
  // Both Core keys exist but neither holds DocRoot, and there is no default for it, so the code
  // reports an unread value and not an unopened key.
  EXPECT_EQ(CodeOf([&] { registry_.GetDocumentRoot(); }), kRegValueNotRead);
}

TEST_F(KrRegistryTest, NoKeyInEitherHive) {
  // The default pool size applies only where a key exists without the value; with no key in either
  // hive the call throws. GetLogLevel and GetUSType differ and answer 0 even then.
  EXPECT_EQ(CodeOf([&] { registry_.GetDispatchThreadPoolSize(); }), kRegKeyNotOpened);
  EXPECT_EQ(CodeOf([&] { registry_.GetDocumentName(); }), kRegKeyNotOpened);
  // The message names the machine hive, which is tried after the user's.
  EXPECT_NE(log_.All().find("Reg MACHINE: " + kBase + "Core"), std::string::npos) << log_.All();
  EXPECT_EQ(registry_.GetLogLevel(), 0u);
  EXPECT_EQ(CodeOf([&] { registry_.GetLogNames(); }), kRegKeyNotOpened);
  EXPECT_EQ(CodeOf([&] { registry_.GetSPID(); }), kRegKeyNotOpened);
  EXPECT_EQ(registry_.GetUSType(), 0u);
}

TEST_F(KrRegistryTest, WrongTypesFallBack) {
  // A string where a number belongs is not converted. With nothing in the machine hive the result
  // is 0, and once the machine holds a proper number, that is used although the user's key exists.
  // The pool sizes in FallBackTable do not fall back this way when the user's value is missing.
  PutString(HKEY_CURRENT_USER, kBase + "Core", "USType", "2");
  EXPECT_EQ(registry_.GetUSType(), 0u);
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Core", "USType", 2);
  EXPECT_EQ(registry_.GetUSType(), 2u);
  PutDword(HKEY_CURRENT_USER, kBase + "Core", "DocName", 7);
  PutString(HKEY_LOCAL_MACHINE, kBase + "Core", "DocName", "machine.cgi");
  EXPECT_EQ(registry_.GetDocumentName(), "machine.cgi");
  // LogLevel behaves like USType: 0 while only the mistyped value exists, then the machine's 4.
  PutString(HKEY_CURRENT_USER, kBase + "Debug", "LogLevel", "3");
  EXPECT_EQ(registry_.GetLogLevel(), 0u);
  PutDword(HKEY_LOCAL_MACHINE, kBase + "Debug", "LogLevel", 4);
  EXPECT_EQ(registry_.GetLogLevel(), 4u);
}

TEST_F(KrRegistryTest, AuthIdsBelongToTheUser) {
  registry_.SetAuthId("ACC1", "key-1");
  EXPECT_EQ(registry_.GetAuthId("ACC1"), "key-1");
  registry_.SetAuthId("ACC1", "key-2");
  EXPECT_EQ(registry_.GetAuthId("ACC1"), "key-2");
  // An account known only to the machine has no AuthId for this user.
  PutString(HKEY_LOCAL_MACHINE, kBase + "Accounts\\ACC9", "AuthId", "machine-key");
  EXPECT_EQ(CodeOf([&] { registry_.GetAuthId("ACC9"); }), kRegKeyNotOpened);
  // The log names the key that could not be opened, while a stored AuthId must not appear in it.
  EXPECT_NE(log_.All().find("Reg: " + kBase + "Accounts\\ACC9"), std::string::npos);
  EXPECT_EQ(log_.All().find("key-2"), std::string::npos) << log_.All();
}

TEST_F(KrRegistryTest, AccountIdsThatCannotNameAKeyAreRefused) {
  struct Case {
    std::string id;
    bool valid;
  };
  // An id becomes the name of one key below Accounts. 31 characters is the longest accepted here
  // and 32 is refused. A dot within a name is fine, but "." and ".." alone are not, and neither
  // are slashes of either kind or control characters such as 0x7f.
  const Case cases[] = {{"ACC1", true},
                        {std::string(31, 'a'), true},
                        {"a.b", true},
                        {"", false},
                        {std::string(32, 'a'), false},
                        {"..", false},
                        {".", false},
                        {"a\\b", false},
                        {"a/b", false},
                        {"a\nb", false},
                        {std::string("a\x7f", 2), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(KrRegistry::IsValidAccountKeyName(c.id), c.valid) << "[" << c.id << "]";
    if (c.valid) continue;
    // A refused id gives the same codes as a key that could not be created or opened, so a caller
    // needs no separate case for it.
    EXPECT_EQ(CodeOf([&] { registry_.SetAuthId(c.id, "x"); }), kRegKeyNotCreated) << c.id;
    EXPECT_EQ(CodeOf([&] { registry_.GetAuthId(c.id); }), kRegKeyNotOpened) << c.id;
  }
  // Nothing was created beside the accounts key.
  HKEY k = nullptr;
  // If a\b had been taken as a path, it would have left a key named a under Accounts.
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (kBase + "Accounts\\a").c_str(), 0, KEY_READ, &k),
            ERROR_SUCCESS);
}

TEST_F(KrRegistryTest, SpidAndProductId) {
  PutString(HKEY_CURRENT_USER, kBase + "Accounts", "SPID", "SP7");
  EXPECT_EQ(registry_.GetSPID(), "SP7");
  // Neither of the two Windows keys that can hold the product id exists yet.
  EXPECT_EQ(CodeOf([&] { registry_.GetWindowProductId(); }), kRegKeyNotOpened);
  PutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductId",
            "55274-640-1234567-23456");
  EXPECT_EQ(registry_.GetWindowProductId(), "55274-640-1234567-23456");
  PutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProductId",
            "11111-111-1111111-11111");
  // Both keys now hold an id, and the one under Windows wins over the one under Windows NT.
  EXPECT_EQ(registry_.GetWindowProductId(), "11111-111-1111111-11111");
}

// Runs `change` in a child process, as another program writing the settings would.
void InAnotherProcess(const std::function<void()>& change) {
  // The child works on a copy of this process's memory, so what it writes can reach the parent's
  // KrRegistry only through the stored hives.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    change();
    // _exit skips destructors and exit handlers, which would otherwise run on the child's copy of
    // the fixture. Failures recorded in the child are lost with it, so they are passed on as exit
    // code 1.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // False if a signal ended the child, in which case there is no exit code to look at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KrRegistryTest, TheNextReadSeesWhatAnotherProcessChanged) {
  registry_.SetAuthId("ACC1", "key-1");
  PutString(HKEY_LOCAL_MACHINE, kBase + "Accounts", "SPID", "machine-sp");
  // These reads fill what the object keeps, so each step below has to displace a kept value.
  EXPECT_EQ(registry_.GetAuthId("ACC1"), "key-1");
  EXPECT_EQ(registry_.GetSPID(), "machine-sp") << "the user's key has no SPID yet";
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string auth_id;  // "" = no key: 1501
    std::string spid;     // "" = no key in either hive: 1501
  };
  // The steps build on one another. Once the user's key is deleted, SPID falls back to machine-sp
  // while the AuthId is gone, because AuthIds are not taken from the machine hive.
  const Step steps[] = {
      {"values written",
       [] {
         PutString(HKEY_CURRENT_USER, kBase + "Accounts\\ACC1", "AuthId", "key-2");
         PutString(HKEY_CURRENT_USER, kBase + "Accounts", "SPID", "user-sp");
       },
       "key-2", "user-sp"},
      {"the core's key deleted",
       [] {
         ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvanta\\KrTest"), ERROR_SUCCESS);
       },
       "", "machine-sp"},
      {"the core's key made anew",
       [] {
         PutString(HKEY_CURRENT_USER, kBase + "Accounts\\ACC1", "AuthId", "key-3");
         PutString(HKEY_CURRENT_USER, kBase + "Accounts", "SPID", "user-sp-3");
       },
       "key-3", "user-sp-3"},
      {"deleted and made anew between two reads",
       [] {
         // The key exists at the read before this step and at the read after it, so checking only
         // whether it exists would miss that it is a different key with new values.
         ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvanta"), ERROR_SUCCESS);
         PutString(HKEY_CURRENT_USER, kBase + "Accounts\\ACC1", "AuthId", "key-4");
         PutString(HKEY_CURRENT_USER, kBase + "Accounts", "SPID", "user-sp-4");
       },
       "key-4", "user-sp-4"},
      {"the machine's key gone as well",
       [] {
         ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvanta"), ERROR_SUCCESS);
         // With the machine's key gone too, SPID has nothing left to fall back on and fails like
         // the AuthId.
         ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta"), ERROR_SUCCESS);
       },
       "", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    InAnotherProcess(step.change);
    if (step.auth_id.empty())
      EXPECT_EQ(CodeOf([&] { registry_.GetAuthId("ACC1"); }), kRegKeyNotOpened);
    else
      EXPECT_EQ(registry_.GetAuthId("ACC1"), step.auth_id);
    if (step.spid.empty())
      EXPECT_EQ(CodeOf([&] { registry_.GetSPID(); }), kRegKeyNotOpened);
    else
      EXPECT_EQ(registry_.GetSPID(), step.spid);
  }
}

// Values are kept between reads; a change made in this process, through another path than the
// settings object, or to the hive a kept value came from, is seen by the next read.
TEST_F(KrRegistryTest, KeptValuesFollowEveryChange) {
  // The starting values come from both hives: SPID from the machine's, AuthId and DPSize from the
  // user's.
  PutString(HKEY_LOCAL_MACHINE, kBase + "Accounts", "SPID", "machine-sp");
  PutString(HKEY_CURRENT_USER, kBase + "Accounts\\ACC1", "AuthId", "key-1");
  PutDword(HKEY_CURRENT_USER, kBase + "Core", "DPSize", 5);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string auth_id, spid;
    DWORD dp_size;
  };
  // Each step states the full expected result, and values that it does not touch carry over from
  // the one before. The first changes nothing and gives the baseline.
  const Step steps[] = {
      {"nothing changed", [] {}, "key-1", "machine-sp", 5},
      {"the user's values written",
       [] {
         PutString(HKEY_CURRENT_USER, kBase + "Accounts\\ACC1", "AuthId", "key-2");
         PutDword(HKEY_CURRENT_USER, kBase + "Core", "DPSize", 6);
       },
       "key-2", "machine-sp", 6},
      {"the machine's value written",
       [] { PutString(HKEY_LOCAL_MACHINE, kBase + "Accounts", "SPID", "machine-sp-2"); }, "key-2",
       "machine-sp-2", 6},
      {"the user's value now stands in front of the machine's",
       [] { PutString(HKEY_CURRENT_USER, kBase + "Accounts", "SPID", "user-sp"); }, "key-2",
       "user-sp", 6},
      {"a default read while the value is missing, then the value written",
       [] {
         HKEY k = nullptr;
         ASSERT_EQ(
             RegOpenKeyExA(HKEY_CURRENT_USER, (kBase + "Core").c_str(), 0, KEY_ALL_ACCESS, &k),
             ERROR_SUCCESS);
         // Only the value goes, the key stays, so the size returns to the default of 3 and the
         // kept 6 must be dropped.
         ASSERT_EQ(RegDeleteValueA(k, "DPSize"), ERROR_SUCCESS);
         RegCloseKey(k);
       },
       "key-2", "user-sp", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Twice: the second read is one the object may answer from what it kept.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(registry_.GetAuthId("ACC1"), step.auth_id);
      EXPECT_EQ(registry_.GetSPID(), step.spid);
      EXPECT_EQ(registry_.GetDispatchThreadPoolSize(), step.dp_size);
    }
  }
  // A failure is never kept: the key's return is seen at once.
  EXPECT_EQ(CodeOf([&] { registry_.GetAuthId("ACC2"); }), kRegKeyNotOpened);
  registry_.SetAuthId("ACC2", "key-9");
  EXPECT_EQ(registry_.GetAuthId("ACC2"), "key-9");
}

TEST_F(KrRegistryTest, LogFolderIsPrivate) {
  std::string folder = registry_.GetLogFolder();
  ASSERT_FALSE(folder.empty());
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // folder lies inside the sandbox.
  EXPECT_EQ(folder.rfind(sandbox_.root(), 0), 0u) << folder;
  EXPECT_TRUE(folder.ends_with("/Korvanta/")) << folder;
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // All nine permission bits are compared: the owner has full access, group and others have none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The second call meets a folder that already exists and accepts it, because its mode is still
  // private.
  EXPECT_EQ(registry_.GetLogFolder(), folder);
  // A folder others can reach is not used.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  // The refusal is an empty name and not an exception, so callers have to check for it before they
  // build a path.
  EXPECT_EQ(registry_.GetLogFolder(), "");
}

}  // namespace
}  // namespace clientcore
