/*
 * Checks the sink that carries core log entries into QLog files. Each test opens logs in the
 * sandbox, installs a sink over them, lets the client's parsing code write, then closes the files
 * and reads them back. The target of an entry picks its log, and an entry whose log is null is
 * dropped.
 */
#include <gtest/gtest.h>

#include "clientcore/KrQLogSink.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrSyncRequests.h"
#include "clientcore/tests/fake_core.h"
#include "legacy/qbase/File/QLog.h"
#include "platform/testing/sandbox.h"

namespace clientcore {
namespace {

using platform::testing::ReadFile;

class QLogSinkTest : public platform::testing::SandboxTest {
 protected:
  void Open(QLog& log, const char* name) {
    log.Open(sandbox_.Path(name), false);
    // 31 is 1 + 2 + 4 + 8 + 16, so entries at the levels 1, 8 and 16 used here pass.
    log.SetLevelMask(31);
    log.SetOutput(QLog::kOutputFile);
  }
  // The sink is a local of the test body and is gone by now, so the core must not keep pointing to
  // it.
  void TearDown() override { SetCoreLog(nullptr); }
};

TEST_F(QLogSinkTest, EntriesReachTheirLogs) {
  QLog main, dispatch, thread;
  Open(main, "main.log");
  Open(dispatch, "dispatch.log");
  Open(thread, "thread.log");
  // The third place is the data log; leaving it null is what drops the Data entry below.
  KrQLogSink sink(&main, &dispatch, nullptr, &thread);
  SetCoreLog(&sink);

  testing::CollectingSink results;
  KrReplyParser parser(results, nullptr);
  parser.Parse("HTTP/1.1 200 OK\r\n", "rspodd00: x\r\n", "G", "", "", "", "", nullptr);
  CoreLog(KrLogTarget::Data, 8, "A::B", "dropped: no data log");
  CoreLog(KrLogTarget::Main, 1, "KrRegistry::GetSPID", "Reg MACHINE: path");
  // The logs are closed before they are read, so that their entries are in the files.
  main.CloseFile();
  dispatch.CloseFile();
  thread.CloseFile();
  // Compared as a whole: no entry meant for another log may have strayed into this one.
  EXPECT_EQ(ReadFile(sandbox_.Path("main.log")), " 1 | KrRegistry::GetSPID | Reg MACHINE: path\n");
  EXPECT_NE(ReadFile(sandbox_.Path("dispatch.log"))
                .find("KrReplyParser::ParseAndCreateObjects | LogNr: 14 | Body keyword unknown"),
            std::string::npos)
      << ReadFile(sandbox_.Path("dispatch.log"));
  EXPECT_NE(ReadFile(sandbox_.Path("thread.log")).find("16 | KrReplyParser::Parse | Enter"),
            std::string::npos);
}

TEST_F(QLogSinkTest, ARegistrationAnswerReachesTheLogMasked) {
  QLog thread;
  Open(thread, "thread.log");
  KrQLogSink sink(nullptr, nullptr, nullptr, &thread);
  SetCoreLog(&sink);
  testing::FakeCore core;
  KRSEND_REGISTRATION record{};
  record.RecordSize = sizeof record;
  KrRequestRegister reg(core, record);
  // The ERROR in the header line makes the parse fail, and the failure is logged together with the
  // answer, which still holds the AuthId in its second line.
  reg.ResponseText =
      "HTTP/1.1 200 OK\r\n\r\nrsphead00: 5000,ERROR,E,M\r\nrspregister00: 0,OK,,R,ACC7,"
      "the-secret-auth\r\n";
  EXPECT_EQ(reg.ParseResponse(), 0);
  thread.CloseFile();
  std::string text = ReadFile(sandbox_.Path("thread.log"));
  // Without this entry the missing AuthId would prove nothing.
  EXPECT_NE(text.find("Error: "), std::string::npos) << text;
  EXPECT_EQ(text.find("the-secret-auth"), std::string::npos) << text;
}

}  // namespace
}  // namespace clientcore
