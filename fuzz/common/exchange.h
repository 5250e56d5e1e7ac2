// The round of a fuzz target that talks to a local socket server of this process: connects to
// the socket's path, writes the input while reading (and dropping) the answers, then waits for
// the server to close its end. A server that keeps the connection after its peer went would
// hang here, which the fuzzer reports; any other failure traps.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace kr_fuzz {

// between runs before each wait, which lasts at most waitMs (-1: until the socket is ready).
template <typename Between>
void ExchangeUntilClosed(const std::string& path, const std::string& out, int waitMs,
                         Between between) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    __builtin_trap();
  std::size_t sent = 0;
  bool open = true, writing = true;
  while (open) {
    between();
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (poll(&p, 1, waitMs) < 0) {
      if (errno == EINTR) continue;
      __builtin_trap();
    }
    if (writing && (p.revents & POLLOUT)) {
      const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) writing = false;  // the server closed
      if (sent == out.size()) writing = false;
      if (!writing) shutdown(fd, SHUT_WR);
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) open = false;
    }
  }
  close(fd);
}

}  // namespace kr_fuzz
