// Test support: a program run as a child process with its output in a file, and a wait for a
// condition another process brings about.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fstest {

// A child process whose output (both streams) goes to a file.
class Child {
 public:
  // Everything the child needs is made before the fork: the forked copy of this multithreaded
  // process may only make plain system calls until it execs (a lock another thread held at the
  // fork, such as the allocator's, stays held in the copy for good).
  Child(const std::vector<std::string>& args, const std::string& output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (fd >= 0) close(fd);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  int pid() const { return pid_; }
  bool Running() {
    if (reaped_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    Reap(status);
    return false;
  }
  // The exit status (128 + the signal when a signal ended it).
  int Wait() {
    if (!reaped_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      Reap(status);
    }
    return code_;
  }

 private:
  void Reap(int status) {
    reaped_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = -1;
  bool reaped_ = false;
  int code_ = -1;
};

// Checks the condition until it holds; false after a minute (a broken run, not a measure).
template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace fstest
