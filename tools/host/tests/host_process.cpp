#include "tools/host/tests/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hosttest {

HostProcess::~HostProcess() {
  if (in_ >= 0) ::close(in_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

// The pipes are close-on-exec: another child of the test (a msgserver started later) must not
// hold kr_host's input open, or kr_host would never see its end.
bool HostProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return false;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return false;
  }
  // Made before the fork: until it execs, the forked copy of this multithreaded process may only
  // make plain system calls (a lock another thread held at the fork, such as the allocator's, stays
  // held in the copy).
  std::vector<std::string> copy = args;
  std::string binary = program;
  std::vector<char*> argv{binary.data()};
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    ::close(output[0]);
    ::close(output[1]);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  in_ = input[1];
  out_ = output[0];
  return pid_ > 0;
}

void HostProcess::Send(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool HostProcess::ReadMore() {
  pollfd p{out_, POLLIN, 0};
  // A bound only against a broken run; a healthy one prints as it goes.
  if (::poll(&p, 1, 120000) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n <= 0) return false;
  partial_.append(buffer, static_cast<size_t>(n));
  for (size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

bool HostProcess::WaitFor(const std::string& part) {
  for (;;) {
    for (; from_ < lines_.size(); ++from_) {
      if (lines_[from_].find(part) != std::string::npos) {
        ++from_;
        return true;
      }
    }
    if (!ReadMore()) return false;
  }
}

bool HostProcess::EndsWithin(int limit_ms) {
  if (pid_ <= 0) return true;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd < 0) return false;
  bool ended = false;
  for (;;) {
    pollfd p[2] = {{out_, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (::poll(p, 2, limit_ms) <= 0) break;
    if ((p[1].revents & POLLIN) != 0) {
      ended = true;
      break;
    }
    if ((p[0].revents & (POLLIN | POLLHUP)) != 0 && !ReadMore()) {
      // Output closed (the engine may still hold it open after kr_host ends): wait on the pidfd.
      pollfd q{pidfd, POLLIN, 0};
      ended = ::poll(&q, 1, limit_ms) > 0;
      break;
    }
  }
  ::close(pidfd);
  return ended;
}

int HostProcess::Finish() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  if (pid_ <= 0) return -1;
  // The engine that kr_host started shares its output and may outlive it: wait for kr_host's
  // own end (its pidfd) while reading, not for the end of the output.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    pollfd p[2] = {{out_, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (::poll(p, pidfd >= 0 ? 2 : 1, 120000) <= 0) break;
    if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
      if (!ReadMore()) break;
      continue;
    }
    if (pidfd >= 0 && (p[1].revents & POLLIN) != 0) break;
  }
  // What it printed before its end is in the pipe already.
  for (pollfd p{out_, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;) {
    if (!ReadMore()) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  int status = 0;
  if (::waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HostProcess::Output() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text + partial_;
}

}  // namespace hosttest
