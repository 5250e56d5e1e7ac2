/*
 * Checks where a trace call ends up: in the debugger output, caught by a sink that appends to
 * debug_, and in the HTML session log, read back from disk after closing. The session log and the
 * sink are process-wide, so TearDown resets both between tests. Tests that depend on LogLevel
 * write it to the registry before opening the log. Tests that inspect the file fetch its path
 * while the log is still open, because the path is empty once it is closed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/shared/Utils/ProductKey.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/base/debug_output.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;

class WriteTraceTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so it must be removed in TearDown before the fixture is
    // destroyed.
    platform::SetDebugOutputSink([this](const std::string& text) { debug_.push_back(text); });
  }
  void TearDown() override {
    // Closes a log that a failed assertion may have left open; closing when none is open does
    // nothing harmful.
    CloseSessionLog();
    platform::SetDebugOutputSink(nullptr);
  }
  // Stores the level as a DWORD in the Debug subkey of the current user's add-in key, creating the
  // key when needed. The ASSERT macros return from this helper only, not from the calling test.
  void SetLogLevel(DWORD level) {
    HKEY key = nullptr;
    const std::string path = std::string(ProductKey::kAddinKey) + "\\Debug";
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level),
                             sizeof level),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::string Folder() { return platform::JoinPath(platform::PrivateTempDir(), "Korvanta"); }

  std::vector<std::string> debug_;
};

TEST_F(WriteTraceTest, LineGoesToTheDebuggerOutputWithTimeThreadAndMethod) {
  KrTraceRecord record{"file.cpp", "CMsgCache::PersistMessages", 12, 42, 4};
  WriteTrace(&record, "%d = GetPendingMsgCount();", 7);
  // One trace call reaches the sink as two pieces, the text and then a separate newline.
  ASSERT_EQ(debug_.size(), 2u);
  // The fields are time with milliseconds, thread id, method and formatted text, parted by bars.
  // The id 42 is padded to 000042, while the record's file name and the number 12 do not appear.
  EXPECT_TRUE(std::regex_match(
      debug_[0], std::regex(R"(\d\d:\d\d:\d\d:\d\d\d\|000042\|CMsgCache::PersistMessages\|7 = )"
                            R"(GetPendingMsgCount\(\);)")))
      << debug_[0];
  EXPECT_EQ(debug_[1], "\n");
}

TEST_F(WriteTraceTest, TheThreadIdHasAtLeastSixDigits) {
  const struct {
    DWORD threadId;
    const char* shown;
  } cases[] = {{0, "000000"},        {7, "000007"},           {123456, "123456"},
               {1234567, "1234567"}, {0xFFFFFFFF, "-000001"}, {0x80000000, "-2147483648"}};
  for (const auto& c : cases) {
    // Without this the pieces of earlier cases would pile up and the size check would fail from
    // the second case on.
    debug_.clear();
    WriteTraceLine(4, "M::N", c.threadId, 1, "text");
    ASSERT_EQ(debug_.size(), 2u);
    EXPECT_TRUE(std::regex_match(debug_[0], std::regex(R"(\d\d:\d\d:\d\d:\d\d\d\|)" +
                                                       std::string(c.shown) + R"(\|M::N\|text)")))
        << debug_[0];
  }
}

TEST_F(WriteTraceTest, WithoutASessionLogNoFileIsMade) {
  KrTraceRecord record = KR_TRACE_RECORD(4, "KrFormServer::CmdSubmit");
  WriteTrace(&record, "%s", "");
  struct stat st {};
  // stat has to fail: tracing without an open session must not even create the folder.
  EXPECT_NE(::stat(Folder().c_str(), &st), 0) << "the form server never creates a session file";
  EXPECT_EQ(GetSessionLogPath(), "");
}

TEST_F(WriteTraceTest, LogLevelDecidesWhichLevelsReachTheFile) {
  struct Case {
    DWORD setting;
    // Index 0 is filler so that a trace level can index the array directly. Levels 5 to 7 pass
    // under each setting listed. Setting 1 adds level 1, setting 2 adds levels 1 and 2, and
    // settings 3 to 5 add levels 1 to 4; 0 and 6 add nothing.
    bool reaches[8];  // index = trace level 1..7
  } cases[] = {
      {1, {false, true, false, false, false, true, true, true}},
      {2, {false, true, true, false, false, true, true, true}},
      {3, {false, true, true, true, true, true, true, true}},
      {4, {false, true, true, true, true, true, true, true}},
      {5, {false, true, true, true, true, true, true, true}},
      {0, {false, false, false, false, false, true, true, true}},
      {6, {false, false, false, false, false, true, true, true}},
  };
  for (const auto& c : cases) {
    SetLogLevel(c.setting);
    OpenSessionLog("KrCore");
    // Taken now because GetSessionLogPath returns an empty string after the close below.
    const std::string path = GetSessionLogPath();
    ASSERT_FALSE(path.empty());
    for (int level = 1; level <= 7; ++level) {
      KrTraceRecord record = KR_TRACE_RECORD(level, "CTest::Levels");
      WriteTrace(&record, "marker-%d-%u", level, c.setting);
    }
    CloseSessionLog();
    const std::string file = ReadFile(path);
    // These four texts are expected under the settings 0 and 6 too, so the head and the end of a
    // session do not depend on LogLevel.
    EXPECT_NE(file.find("App: MedioraOutlook"), std::string::npos);
    EXPECT_NE(file.find("Version: 4.6.0"), std::string::npos);
    EXPECT_NE(file.find("Session Start"), std::string::npos);
    EXPECT_NE(file.find("Session Ended"), std::string::npos);
    for (int level = 1; level <= 7; ++level) {
      // The marker carries both level and setting, for example marker-3-2, so a match can come
      // only from this round.
      const std::string marker =
          "marker-" + std::to_string(level) + "-" + std::to_string(c.setting);
      EXPECT_EQ(file.find(marker) != std::string::npos, c.reaches[level])
          << "LogLevel " << c.setting << " trace level " << level;
    }
    ::unlink(path.c_str());
  }
}

// Callers skip building costly texts for lines nobody takes: wanted means a debugger-output sink
// is in force or the session log takes the level.
TEST_F(WriteTraceTest, ALineIsWantedWhenASinkOrTheLogTakesIt) {
  // Removes the fixture's sink, so that the answers below depend on the session log alone.
  platform::SetDebugOutputSink(nullptr);
  SetLogLevel(2);
  for (int level = 1; level <= 7; ++level)
    EXPECT_FALSE(TraceWanted(level)) << "no sink, no log: level " << level;
  OpenSessionLog("KrCore");
  const bool taken[8] = {false, true, true, false, false, true, true, true};
  for (int level = 1; level <= 7; ++level)
    EXPECT_EQ(TraceWanted(level), taken[level]) << "LogLevel 2, level " << level;
  platform::SetDebugOutputSink([this](const std::string& text) { debug_.push_back(text); });
  // LogLevel 2 keeps level 3 out of the file, so this answer can come only from the sink; the
  // write below then has to reach debug_ but not the log.
  EXPECT_TRUE(TraceWanted(3)) << "the sink takes every level";
  KrTraceRecord record = KR_TRACE_RECORD(3, "CTest::Wanted");
  WriteTrace(&record, "%s", "to the sink only");
  ASSERT_EQ(debug_.size(), 2u);
  EXPECT_NE(debug_[0].find("to the sink only"), std::string::npos);
  const std::string path = GetSessionLogPath();
  CloseSessionLog();
  EXPECT_EQ(ReadFile(path).find("to the sink only"), std::string::npos);
}

TEST_F(WriteTraceTest, EveryEntryIsEscapedAndTakenLiterally) {
  OpenSessionLog("KrCore");
  const std::string path = GetSessionLogPath();
  KrTraceRecord doc = KR_TRACE_RECORD(3, "CMsgCache::AddMsg");
  // The line breaks around the document do not reach the file: the escaped text follows the bar
  // directly and the closing font tag follows the text. An existing &amp; is escaped again to
  // &amp;amp;, so a browser shows the original characters.
  WriteTrace(&doc, "%s", "\r\n<envelope a=\"1\">x &amp; y</envelope>\r\n");
  KrTraceRecord plain = KR_TRACE_RECORD(4, "CMsgCache::AddMsg");
  // The percent signs come in through an argument, so %s and %n have to appear in the file as
  // plain characters.
  WriteTrace(&plain, "%s", "100% <b>bold</b> %s %n");
  CloseSessionLog();
  const std::string file = ReadFile(path);
  EXPECT_NE(file.find("|CMsgCache::AddMsg|&lt;envelope a=&quot;1&quot;&gt;x &amp;amp; "
                      "y&lt;/envelope&gt;</font>"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("|100% &lt;b&gt;bold&lt;/b&gt; %s %n</font>"), std::string::npos) << file;
  EXPECT_EQ(file.find("<b>bold</b>"), std::string::npos);
}

// One trace call says at most 1024 characters, in the debugger output and in the session log, so
// a traced document of any size costs a bounded line.
TEST_F(WriteTraceTest, ALongTextIsCutAt1024Characters) {
  OpenSessionLog("KrCore");
  const std::string path = GetSessionLogPath();
  const std::string big(20000, 'x');
  KrTraceRecord record = KR_TRACE_RECORD(4, "CTest::Long");
  // The formatted text would be 20004 characters long. The cut comes after formatting and counts
  // this text alone, not the time, thread and method before it, so 1024 x's remain and |end is
  // lost.
  WriteTrace(&record, "%s|end", big.c_str());
  CloseSessionLog();
  std::string debug;
  // Joins the pieces, so the check does not depend on how the line was divided among sink calls.
  for (const std::string& line : debug_) debug += line;
  EXPECT_NE(debug.find("|CTest::Long|" + std::string(1024, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(debug.find(std::string(1025, 'x')), std::string::npos);
  const std::string file = ReadFile(path);
  EXPECT_NE(file.find(std::string(1024, 'x')), std::string::npos);
  EXPECT_EQ(file.find(std::string(1025, 'x')), std::string::npos);
  EXPECT_EQ(file.find("|end"), std::string::npos);
}

TEST_F(WriteTraceTest, SecondOpenKeepsTheFirstLog) {
  OpenSessionLog("KrCore");
  const std::string first = GetSessionLogPath();
  // Opening under another name while a log is open has no effect on the path.
  OpenSessionLog("Other");
  EXPECT_EQ(GetSessionLogPath(), first);
  CloseSessionLog();
  // A second close must be harmless, as TearDown closes once more after tests that already did.
  CloseSessionLog();
  EXPECT_EQ(GetSessionLogPath(), "");
}

}  // namespace
