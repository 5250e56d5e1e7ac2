// Test support: a running window_peer process (KR_WINDOW_PEER) with its standard output, for
// tests of windows that meet windows of another process.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

extern char** environ;

namespace platform::testing {

// A running window_peer with its standard output.
class Peer {
 public:
  explicit Peer(std::vector<std::string> args) {
    args.insert(args.begin(), KR_WINDOW_PEER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_) fclose(out_);
  }
  // The next line the peer prints ("" at its end).
  std::string Line() {
    char buf[256];
    if (!fgets(buf, sizeof(buf), out_)) return "";
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// The window handle the peer announces on its "ready" line.
inline HWND ReadyHandle(Peer& peer) {
  const std::string line = peer.Line();
  EXPECT_EQ(line.rfind("ready ", 0), 0u) << "peer said: " << line;
  if (line.rfind("ready ", 0) != 0) return nullptr;
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoul(line.substr(6))));
}

}  // namespace platform::testing
