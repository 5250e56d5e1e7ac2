/*
 * Covers the module path, the command line, environment variables and debug output. Buffers start
 * with a fill pattern and the last error with a sentinel, so the tests can tell what a call wrote
 * from what it left alone. The lengths follow two conventions: a successful read counts the
 * characters without the closing zero, while a size still needed includes it. The path resolver
 * and the debug sink are process-wide hooks, and each test that sets one clears it again.
 */
#include "platform/base/process_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/environment.h"
#include "platform/base/errors.h"

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;

TEST(ProcessFacts, ModuleFileNameIsTheProgram) {
  char buf[4096];
  std::memset(buf, 0xbd, sizeof buf);
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, std::strlen(buf));
  EXPECT_EQ(buf[0], '/');
  EXPECT_NE(std::string(buf).find("kr_base_tests"), std::string::npos) << buf;

  char small[5];
  std::memset(small, 0xbd, sizeof small);
  SetLastError(kSentinel);
  // When the path does not fit, only the first byte is set to zero; small[1] keeps its fill, so no
  // partial path can be mistaken for a real one.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[0], 0) << "a path that does not fit is not cut";
  EXPECT_EQ(static_cast<unsigned char>(small[1]), 0xbd);

  SetLastError(kSentinel);
  // Without a resolver only the null module, the program itself, has a known path.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1234), buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The resolver answers an empty string for a module it does not know.
  platform::SetModulePathResolver([](HMODULE m) {
    return m == reinterpret_cast<HMODULE>(0x1234) ? std::string("/opt/kr/KrCountryCodes.so")
                                                  : std::string();
  });
  // The path has 25 characters; the closing zero is not counted.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1234), buf, sizeof buf), 25u);
  EXPECT_STREQ(buf, "/opt/kr/KrCountryCodes.so");
  platform::SetModulePathResolver(nullptr);
}

TEST(ProcessFacts, CommandLineStartsWithTheProgram) {
  std::string line = GetCommandLineA();
  EXPECT_NE(line.find("kr_base_tests"), std::string::npos) << line;
  // This compares the two pointers, not the text, so both calls must return the same buffer.
  EXPECT_EQ(GetCommandLineA(), GetCommandLineA()) << "one text for the whole process";
}

TEST(ProcessFacts, CommandLineQuoting) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"a dir\\", "\"a dir\\\\\""},
      {"x\\\"y", "\"x\\\\\\\"y\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::QuoteCommandLineArgument(c.arg), c.quoted) << c.arg;
}

TEST(Environment, GetSetAndExpand) {
  ASSERT_TRUE(SetEnvironmentVariableA("KR_TEST_VALUE", "abc"));
  char buf[16];
  std::memset(buf, 0xbd, sizeof buf);
  EXPECT_EQ(GetEnvironmentVariableA("KR_TEST_VALUE", buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(GetEnvironmentVariableA("kr_test_value", buf, sizeof buf), 3u)
      << "names match without regard to case";
  // Three bytes hold "abc" but not its zero, so the answer is the 4 bytes needed and not a length.
  EXPECT_EQ(GetEnvironmentVariableA("KR_TEST_VALUE", buf, 3), 4u) << "size needed with the zero";
  // Callers use one byte, E9, for the accented letter, while the process environment holds the two
  // UTF-8 bytes C3 A9. Reading it back converts again, so the length below is 4 and not 5.
  ASSERT_TRUE(SetEnvironmentVariableA("KR_TEST_VALUE", "caf\xE9"));
  EXPECT_STREQ(std::getenv("KR_TEST_VALUE"), "caf\xC3\xA9") << "kept as UTF-8 underneath";
  EXPECT_EQ(GetEnvironmentVariableA("KR_TEST_VALUE", buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "caf\xE9");

  // A percent sign that does not begin a known name stays in the text. In "50%%KR_TEST_VALUE%" the
  // first sign is therefore kept, and the second opens the name that is replaced.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%KR_TEST_VALUE%\\x", "caf\xE9\\x"},
      {"100% sure", "100% sure"},
      {"%KR_NOT_SET_AT_ALL%", "%KR_NOT_SET_AT_ALL%"},
      {"50%%KR_TEST_VALUE%", "50%caf\xE9"},
      {"%%", "%%"},
  };
  for (const auto& c : cases) {
    char out[64];
    std::memset(out, 0xbd, sizeof out);
    DWORD n = ExpandEnvironmentStringsA(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
    // Unlike GetEnvironmentVariableA, a successful expansion counts the closing zero.
    EXPECT_EQ(n, std::strlen(c.out) + 1) << c.in;
  }
  char small[3];
  std::memset(small, 0xbd, sizeof small);
  // The four characters and their zero need 5 bytes; with only 3 given, the buffer is not touched.
  EXPECT_EQ(ExpandEnvironmentStringsA("%KR_TEST_VALUE%", small, sizeof small), 5u);
  EXPECT_EQ(static_cast<unsigned char>(small[0]), 0xbd);

  // A null value removes the variable, so the next read fails with an error instead of giving an
  // empty text.
  ASSERT_TRUE(SetEnvironmentVariableA("KR_TEST_VALUE", nullptr));
  SetLastError(kSentinel);
  EXPECT_EQ(GetEnvironmentVariableA("KR_TEST_VALUE", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  SetLastError(kSentinel);
  // The equals sign separates name from value in the environment, so a name cannot contain one.
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DebugOutput, GoesToTheSink) {
  std::vector<std::string> seen;
  // Text sent without a sink is dropped, not queued; otherwise `seen` would hold more than two
  // entries.
  OutputDebugStringA("dropped: no sink yet");
  platform::SetDebugOutputSink([&](const std::string& text) { seen.push_back(text); });
  OutputDebugStringA("12:00:01:002 line");
  OutputDebugStringA("\n");
  // A null text never reaches the sink, not even as an empty string.
  OutputDebugStringA(nullptr);
  platform::SetDebugOutputSink(nullptr);
  OutputDebugStringA("dropped again");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "12:00:01:002 line");
  EXPECT_EQ(seen[1], "\n");
  EXPECT_EQ(lstrlenA("abc"), 3);
  EXPECT_EQ(lstrlenA(nullptr), 0);
}

}  // namespace
