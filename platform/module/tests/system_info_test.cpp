/*
 * Checks the Win32 calls for default language and Windows version, as answered on Linux. The
 * language comes from the environment, which ScopedEnv changes for one block at a time. The
 * version comes from a process-wide record that tests replace with SetReportedWindowsVersion and
 * the fixture resets afterwards. Both the query and the comparison call read that record, so a
 * test must set it before calling them.
 */
#include "platform/module/system_info.h"

#include "platform/module/machine_facts.h"
#include "platform/testing/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value removes the variable instead of setting it to an empty text.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because the pointer from getenv may no longer hold after setenv or
    // unsetenv.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // An unset variable is kept apart from an empty one, so it is removed again and not left
    // behind as "".
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> previous_;
};

// Restores the reported Windows version after a test changed it.
class SystemInfoTest : public platform::testing::SandboxTest {
 protected:
  // An empty initializer stands for the default version, which the first version test spells out.
  void TearDown() override { platform::SetReportedWindowsVersion({}); }
};

TEST_F(SystemInfoTest, LanguageIdsFromLocaleNames) {
  // A language id holds the language in its low 10 bits and the variant above them: 0x0C07 is
  // variant 3 of language 7. A country without an entry falls back to the language's usual id, so
  // de_BE gives 0x0407 like de_DE, and an unknown or empty locale gives 0x0409.
  struct Case {
    const char* locale;
    LANGID id;
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809},
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07},
      {"de_BE.UTF-8", 0x0407}, {"sv_SE.ISO-8859-1", 0x041D},
      {"fr", 0x040C},          {"fr_CA.UTF-8@x", 0x0C0C},
      {"nl_BE", 0x0813},       {"pt_BR", 0x0416},
      {"pt_PT", 0x0816},       {"C", 0x0409},
      {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"xx_YY", 0x0409},       {"", 0x0409},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::LangIdFromLocaleName(c.locale), c.id)
        << c.locale << " gave 0x" << std::hex << platform::LangIdFromLocaleName(c.locale);
}

TEST_F(SystemInfoTest, DefaultLanguageFollowsTheEnvironment) {
  {
    // LC_ALL must be cleared first, or a value from the caller's environment would win over LANG.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv lang("LANG", "de_CH.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0807);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0807);
  }
  {
    ScopedEnv all("LC_ALL", "sv_SE.UTF-8");
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x041D) << "LC_ALL overrides LANG";
  }
  {
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv lang("LANG", nullptr);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
  }
}

TEST_F(SystemInfoTest, VersionDefaultsToWindowsXp) {
  OSVERSIONINFOA info;
  // The filler exposes any field that the call fails to write. The size must be set after it, or
  // it would be overwritten.
  std::memset(&info, 0xbd, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 2600u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_STREQ(info.szCSDVersion, "Service Pack 3");

  // The longer record goes through the same call with a cast pointer; its size field alone says
  // that the extra fields exist.
  OSVERSIONINFOEXA ex;
  std::memset(&ex, 0xbd, sizeof ex);
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.wServicePackMajor, 3);
  EXPECT_EQ(ex.wServicePackMinor, 0);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
}

TEST_F(SystemInfoTest, VersionRecordSizeIsChecked) {
  OSVERSIONINFOEXA ex;
  std::memset(&ex, 0xbd, sizeof ex);
  // One byte less than the shorter record, the nearest size that must be refused.
  ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA) - 1;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(ex.dwMajorVersion, 0xbdbdbdbdu) << "nothing written";
}

TEST_F(SystemInfoTest, ReportedVersionCanBeChanged) {
  platform::ReportedWindowsVersion win98;
  win98.major = 4;
  win98.minor = 10;
  win98.build = 2222;
  win98.platform_id = VER_PLATFORM_WIN32_WINDOWS;
  win98.service_pack_text = " A ";
  win98.service_pack_major = 0;
  platform::SetReportedWindowsVersion(win98);
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 10u);
  // The text starts with a blank, so the letter is at index 1.
  EXPECT_EQ(info.szCSDVersion[1], 'A');

  platform::ReportedWindowsVersion long_text;
  // The text field has 128 bytes, so 300 characters are cut to 127 plus the zero. The service pack
  // number right behind it must keep its default of 3.
  long_text.service_pack_text = std::string(300, 'x');
  platform::SetReportedWindowsVersion(long_text);
  OSVERSIONINFOEXA ex;
  std::memset(&ex, 0xbd, sizeof ex);
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(std::strlen(ex.szCSDVersion), 127u);
  EXPECT_EQ(ex.wServicePackMajor, 3) << "the text does not run into the numbers";
}

TEST_F(SystemInfoTest, ConditionMaskHoldsThreeBitsPerType) {
  ULONGLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_PLATFORMID, VER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  // Each type has its own three-bit slot: minor version at bit 0, major version at bit 3, platform
  // at bit 9. Equal is stored as 1 and greater-or-equal as 3.
  EXPECT_EQ(mask, (1ull << 9) | (3ull << 3) | 3ull) << std::hex << mask;
  // Setting a type again replaces its slot: the 1 becomes 4, not 1 | 4 = 5.
  EXPECT_EQ(VerSetConditionMask(mask, VER_PLATFORMID, VER_LESS), (4ull << 9) | (3ull << 3) | 3ull);
}

TEST_F(SystemInfoTest, VerifyVersionInfoComparesLikeTheVersionCheck) {
  struct Windows {
    DWORD platform, major, minor;
  };
  // The values are platform, major and minor. Vista against XP, 6.0 against 5.1, passes because
  // the higher major version settles it before the minor is looked at. Windows 98 against NT 4
  // fails on the platform alone, although 4.10 is above 4.0.
  const Windows win98{1, 4, 10}, nt4{2, 4, 0}, w2000{2, 5, 0}, xp{2, 5, 1}, w2003{2, 5, 2},
      vista{2, 6, 0};
  struct Case {
    Windows running;
    Windows wanted;
    bool ok;
  } cases[] = {
      {xp, nt4, true},       {xp, w2000, true}, {xp, xp, true},      {xp, w2003, false},
      {w2000, w2003, false}, {vista, xp, true}, {win98, nt4, false}, {nt4, w2000, false},
  };
  ULONGLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_PLATFORMID, VER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  for (const auto& c : cases) {
    // The record must be installed before the call, which compares the wanted values with it.
    platform::ReportedWindowsVersion running;
    running.platform_id = c.running.platform;
    running.major = c.running.major;
    running.minor = c.running.minor;
    platform::SetReportedWindowsVersion(running);
    OSVERSIONINFOEXA wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwPlatformId = c.wanted.platform;
    wanted.dwMajorVersion = c.wanted.major;
    wanted.dwMinorVersion = c.wanted.minor;
    SetLastError(0xdeadbeef);
    const BOOL ok =
        VerifyVersionInfoA(&wanted, VER_PLATFORMID | VER_MAJORVERSION | VER_MINORVERSION, mask);
    EXPECT_EQ(ok != FALSE, c.ok) << c.running.major << "." << c.running.minor << " vs "
                                 << c.wanted.major << "." << c.wanted.minor;
    if (!c.ok) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  }
  OSVERSIONINFOEXA wanted{};
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(
      VerifyVersionInfoA(&wanted, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, 6)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "suites unsupported";
  SetLastError(0xdeadbeef);
  // The type is asked for, but its slot in the mask is zero, which names no comparison.
  EXPECT_FALSE(VerifyVersionInfoA(&wanted, VER_MAJORVERSION, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "no condition given";
}

}  // namespace
