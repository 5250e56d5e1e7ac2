/*
 * Builds Unix socket addresses and uses them to bind or connect. The constructor copies a short
 * path as it is, or opens the folder and writes a /proc/self/fd name for a long one; a failure
 * leaves a text that callers must test for through ok() first. Both functions keep the address
 * object alive across the system call, because its destructor closes the folder that name depends
 * on.
 */
#include "platform/base/local_socket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

LocalSocketAddress::LocalSocketAddress(const std::string& path) {
  addr_.sun_family = AF_UNIX;
  if (path.empty()) {
    error_ = "no socket path";
    return;
  }
  if (path.size() < sizeof addr_.sun_path) {
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
    return;
  }
  const auto slash = path.rfind('/');
  // The slash is kept so that a name directly under the root gives the folder / and not an empty
  // text.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    error_ = "cannot open the socket's folder " + folder + ": " + std::strerror(errno);
    return;
  }
  const std::string through = "/proc/self/fd/" + std::to_string(folder_) + "/" + name;
  // With descriptor 5 the prefix takes 16 characters, leaving 91 for the name.
  if (through.size() >= sizeof addr_.sun_path) {
    error_ = "socket name too long: " + name;
    return;
  }
  std::memcpy(addr_.sun_path, through.c_str(), through.size() + 1);
}

LocalSocketAddress::~LocalSocketAddress() {
  if (folder_ >= 0) ::close(folder_);
}

bool BindPrivateSocket(int fd, const std::string& path, std::string* error) {
  LocalSocketAddress address(path);
  if (!address.ok()) {
    *error = address.error();
    return false;
  }
  // Linux gives the socket file the socket's own mode less the umask: set before the bind, the
  // file is never reachable by others, and no other thread's files see a changed umask.
  if (::fchmod(fd, 0600) != 0) {
    *error = std::string("cannot set the socket's mode: ") + std::strerror(errno);
    return false;
  }
  if (::bind(fd, address.get(), address.size()) != 0) {
    *error = std::string("cannot bind ") + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a link found at the path fails the socket test.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 0077) != 0) {
    *error = "the socket " + path + " did not come out private to this user";
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool ConnectLocalSocket(int fd, const std::string& path) {
  LocalSocketAddress address(path);
  if (!address.ok()) {
    // Stands for each naming failure, also an empty path or a folder that cannot be opened.
    errno = ENAMETOOLONG;
    return false;
  }
  return ::connect(fd, address.get(), address.size()) == 0;
}

}  // namespace platform
