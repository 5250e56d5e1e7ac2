/*
 * Checks how a 32-bit exit code becomes a process status and how the whole code is still reported.
 * ExitProcess ends its caller, so it runs in a forked child whose log line comes back through a
 * pipe. The remaining tests run in the test process itself and put back the sink and the modes
 * they change.
 */
#include "platform/base/process_exit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/debug_output.h"

namespace {

TEST(ProcessExit, StatusIsTheLowByteAndNeverZeroForAFailure) {
  // 1814 is 7 * 256 + 22, so its low byte gives 22. 256 and 512 have a low byte of 0, which would
  // read as success, so they become 1.
  struct Case {
    DWORD code;
    int status;
  } cases[] = {{0, 0}, {7, 7}, {255, 255}, {1814, 22}, {256, 1}, {512, 1}, {0xFFFFFFFF, 255}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::ExitStatusForCode(c.code), c.status) << "code " << c.code;
}

// Runs `body` in a forked child and answers its exit status (-1 when it did not exit).
template <class Body>
int StatusOfChild(Body body) {
  // `body` must end the process itself. If it returned, the child would fail in waitpid, answer -1
  // and go on running the parent's tests.
  const pid_t child = fork();
  if (child == 0) body();
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ProcessExit, ExitProcessLeavesWithTheStatusAfterLoggingTheWholeCode) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int status = StatusOfChild([&] {
    // The child has its own copy of memory, so the line is sent through the pipe; changing a
    // captured string would not reach the parent.
    platform::SetExitLog([&](const std::string& line) {
      const std::string text = line + "\n";
      (void)!write(pipe_fds[1], text.data(), text.size());
    });
    ExitProcess(1814);
  });
  close(pipe_fds[1]);
  char buffer[64] = {};
  const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
  close(pipe_fds[0]);
  EXPECT_EQ(status, 22);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "Exit code 1814\n");
}

// The log set in the test above existed only in the forked child, so this process still has none.
TEST(ProcessExit, WithoutALogTheCodeGoesToTheDebuggerOutput) {
  std::vector<std::string> lines;
  platform::SetDebugOutputSink([&](const std::string& text) { lines.push_back(text); });
  platform::ReportExitCode(512);
  // The sink refers to the local `lines` and must be removed before that goes out of scope.
  platform::SetDebugOutputSink(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"Exit code 512"});
}

TEST(ProcessExit, ModesAnswerTheirPreviousValue) {
  // _set_new_mode starts at 0, so a program's "previous mode is 0 or 1" check passes.
  EXPECT_EQ(_set_new_mode(1), 0);
  // A refused value leaves the mode alone, which is why the next call still answers 1.
  EXPECT_EQ(_set_new_mode(7), -1) << "only 0 and 1 exist";
  EXPECT_EQ(_set_new_mode(0), 1);

  // The first call saves the old mode, and the second restores it while returning the flags just
  // set.
  const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(before), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  int cell = 0;
  EXPECT_TRUE(IsBadWritePtr(nullptr, 4));
  // A range of no bytes has nothing to write, so even a null pointer passes.
  EXPECT_FALSE(IsBadWritePtr(nullptr, 0));
  EXPECT_FALSE(IsBadWritePtr(&cell, sizeof cell));
}

}  // namespace
