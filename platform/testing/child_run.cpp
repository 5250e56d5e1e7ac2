/*
 * Starts programs as child processes for tests, either run to their end with both output streams
 * captured, or left running beside the test with standard output on a pipe. The first way sends
 * output to scratch files and reads them back once the child has ended; registry import and export
 * are built on it. The second keeps the process id, the pipe's read end and the exit status in the
 * object, so the child is reaped once and its status remembered.
 */
#include "platform/testing/child_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

#include "platform/testing/child_environment.h"
#include "platform/testing/sandbox.h"

extern char** environ;

namespace platform::testing {
namespace {

// The process id and counter keep names apart between processes and between calls: in process 4120
// without KR_ROOT, the first two calls from RunChild give /tmp/child-4120-1.out and
// /tmp/child-4120-2.err.
std::string ScratchFile(const std::string& name) {
  const char* root = std::getenv("KR_ROOT");
  static int counter = 0;
  return std::string(root ? root : "/tmp") + "/child-" + std::to_string(getpid()) + "-" +
         std::to_string(++counter) + "." + name;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_environment) {
  ChildResult result;
  std::vector<std::string> argument_texts = {program};
  argument_texts.insert(argument_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the list is complete, since growing it could move the strings.
  for (auto& a : argument_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildEnvironment environment(extra_environment);

  const std::string out_file = ScratchFile("out"), err_file = ScratchFile("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With files instead of pipes, the child cannot stall on a full pipe while we wait for it.
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << rc;
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status 3 gives 3; an end by SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = platform::testing::ReadFile(out_file);
  result.err = platform::testing::ReadFile(err_file);
  unlink(out_file.c_str());
  unlink(err_file.c_str());
  return result;
}

BackgroundChild::BackgroundChild(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argument_texts = {program};
  argument_texts.insert(argument_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argument_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_ends[2];
  // Close-on-exec keeps both pipe ends out of the child; the duplicate made on descriptor 1 does
  // not carry the flag and survives the exec.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While our copy of the write end is open, reading never reports the end of output, so ReadLine
  // would wait forever.
  close(pipe_ends[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << rc;
    close(pipe_ends[0]);
    return;
  }
  // Set only after a successful start; otherwise both stay -1 and the other methods treat the
  // child as absent.
  pid_ = pid;
  output_ = pipe_ends[0];
}

BackgroundChild::~BackgroundChild() {
  // A reaped process id may be reused by the system, so it must not be signalled.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (output_ >= 0) close(output_);
}

std::string BackgroundChild::ReadLine() {
  for (;;) {
    // One read may bring part of a line or several: from "ab\ncd", "ab" is returned and "cd" stays
    // buffered.
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    char chunk[256];
    const ssize_t n = output_ >= 0 ? read(output_, chunk, sizeof chunk) : 0;
    if (n < 0 && errno == EINTR) continue;
    // At the end, an unfinished last line is handed out once, then "".
    if (n <= 0) return std::exchange(buffered_, std::string());
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

bool BackgroundChild::Running() const {
  if (pid_ <= 0 || reaped_) return false;
  siginfo_t info{};
  // WNOWAIT leaves the exit status for Wait to collect; si_pid stays 0 while the child runs.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

int BackgroundChild::Wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

std::string CopyProgram(const std::string& program, const std::string& folder,
                        const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::string target = folder + "/" + name;
  std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  return target;
}

void ImportRegistry(const std::string& text) {
  const std::string file = ScratchFile("reg");
  platform::testing::WriteFile(file, "REGEDIT4\n\n" + text);
  ChildResult imported = RunChild(KR_REGTOOL_PATH, {"import", file});
  // A non-fatal check, so the scratch file is still removed after a failed import.
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  unlink(file.c_str());
}

std::string ExportRegistry(const std::string& key) {
  std::vector<std::string> args = {"export"};
  if (!key.empty()) args.push_back(key);
  ChildResult exported = RunChild(KR_REGTOOL_PATH, args);
  return exported.exit_code == 0 ? exported.out : std::string();
}

// A line counts once however often it contains the part.
int CountLinesContaining(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) ++count;
  return count;
}

}  // namespace platform::testing
