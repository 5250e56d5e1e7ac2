// The start-up of a program on QApp, seen from outside: the probe program runs as a child process
// and the tests read its real exit status and the steps it logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sync/processes.h"
#include "platform/sync/waits.h"
#include "platform/testing/sandbox.h"

namespace {

struct Outcome {
  int status = -1;
  std::string log;
};

Outcome RunProbe(const platform::testing::ScopedSandbox& sandbox, const std::string& which) {
  Outcome outcome;
  const std::string log = sandbox.Path("probe.log");
  std::string line = std::string("\"") + QBASE_QAPP_PROBE + "\" " + which + " \"" + log + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return outcome;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  outcome.status = static_cast<int>(code);
  outcome.log = platform::testing::ReadFile(log);
  return outcome;
}

class QAppStart : public platform::testing::SandboxTest {};

TEST_F(QAppStart, ExitStatusesAndSteps) {
  struct Case {
    const char* which;
    int status;
    const char* log;  // every step, in order, and the whole exit code
  } cases[] = {
      // A missing resource id is a failed start, never a success.
      {"zero-id", 2, "Exit code 2\n"},
      // 1814 is the loader's missing-resource error; its low byte leaves the process.
      {"no-name", 22, "Exit code 1814\n"},
      {"no-accel", 2, "InitAccelerator\nExit code 2\n"},
      {"quit=7", 7, "InitAccelerator\nInitialize QApp Probe\nclass icon\nShutdown\nExit code 7\n"},
      // A code whose low byte is 0 still leaves as a failure.
      {"quit=512", 1,
       "InitAccelerator\nInitialize QApp Probe\nclass icon\nShutdown\nExit code 512\n"},
      {"throw", 255, "InitAccelerator\nInitialize QApp Probe\nExit code 4294967295\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunProbe(sandbox_, c.which);
    EXPECT_EQ(outcome.status, c.status) << c.which;
    EXPECT_EQ(outcome.log, c.log) << c.which;
    std::remove(sandbox_.Path("probe.log").c_str());
  }
}

}  // namespace
