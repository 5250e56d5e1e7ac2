// Unix-domain sockets at paths of any length, bound private without touching the umask.
//
// A socket address holds at most 107 bytes of path, and a sandbox root under a long temporary
// folder makes longer ones. A path that does not fit is reached through its folder: the folder
// is opened and the socket named as "/proc/self/fd/<n>/<name>", which the kernel resolves as the
// folder itself. The folder stays open as long as the address lives.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace platform {

class LocalSocketAddress {
 public:
  explicit LocalSocketAddress(const std::string& path);
  ~LocalSocketAddress();
  LocalSocketAddress(const LocalSocketAddress&) = delete;
  LocalSocketAddress& operator=(const LocalSocketAddress&) = delete;

  // False when the path cannot be named (the reason says why).
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof addr_; }

 private:
  sockaddr_un addr_{};
  int folder_ = -1;
  std::string error_;
};

// Binds `fd` (a fresh AF_UNIX socket) at `path` with mode 0600 whatever the process's umask, and
// checks the mode it got. False with the reason in `error` (the socket file, if made, is removed).
bool BindPrivateSocket(int fd, const std::string& path, std::string* error);

// Connects `fd` to the socket at `path`; false with errno set (ENAMETOOLONG when the path cannot
// be named at all).
bool ConnectLocalSocket(int fd, const std::string& path);

}  // namespace platform
