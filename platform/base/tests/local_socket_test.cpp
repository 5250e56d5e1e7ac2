/*
 * Binds and connects Unix sockets at path lengths on both sides of the address limit, and checks
 * the file mode, the umask and the error texts. PathOfLength builds a folder so that the full path
 * has an exact length, and Socket closes its descriptor at the end of each round. The order within
 * a round matters: bind, restore the umask, listen, then connect.
 */
#include "platform/base/local_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/paths.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::SandboxTest;
using LocalSocketTest = SandboxTest;

// Owns one descriptor; a failed socket() leaves -1, which the destructor skips.
struct Socket {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// A folder under the sandbox whose socket path is `length` bytes long.
std::string PathOfLength(const std::string& root, size_t length) {
  const std::string name = "/endpoint.sock";
  // The folder grows one character at a time until folder plus name reach `length`. A slash goes
  // in whenever the size is a multiple of 50, which keeps the added folder names far below the
  // file system's limit for one name.
  std::string folder = root + "/s";
  while (folder.size() + name.size() < length) folder += folder.size() % 50 == 0 ? '/' : 'd';
  // The socket name brings its own slash, so a trailing one is turned into a letter; replacing it
  // rather than removing it keeps the length exact.
  if (folder.back() == '/') folder.back() = 'd';
  EXPECT_TRUE(platform::CreateDirectories(folder)) << folder;
  return folder + name;
}

TEST_F(LocalSocketTest, ShortAndLongPathsBindPrivateUnderAnyUmaskAndTakeConnections) {
  // 107 bytes is the most an address holds; beyond it the folder is reached another way.
  const size_t shortest = sandbox_.root().size() + 18;
  for (size_t length : {shortest, size_t{107}, size_t{108}, size_t{300}}) {
    if (length < shortest) continue;  // a sandbox root too long for this case
    SCOPED_TRACE(length);
    const std::string path = PathOfLength(sandbox_.root(), length);
    ASSERT_EQ(path.size(), length);
    const mode_t before = ::umask(0);  // the most open umask: the socket is still private
    Socket server;
    // On success the error text must be left as it was, which the sentinel shows.
    std::string error = "sentinel";
    const bool bound = platform::BindPrivateSocket(server.fd, path, &error);
    // umask() returns the mask it replaces, so this one call both restores the old mask and proves
    // that binding left it at 0. It comes before the ASSERT so that a failed bind cannot leave the
    // process with an open mask.
    EXPECT_EQ(::umask(before), 0u) << "the process's umask was changed";
    ASSERT_TRUE(bound) << error;
    EXPECT_EQ(error, "sentinel");
    ASSERT_EQ(::listen(server.fd, 4), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
    Socket client;
    // No accept() is needed: the kernel completes the connection into the listen queue.
    EXPECT_TRUE(platform::ConnectLocalSocket(client.fd, path)) << std::strerror(errno);
  }
}

TEST_F(LocalSocketTest, ANameThatCannotBeNamedIsRefusedWithItsReason) {
  // The final name alone is 120 bytes, more than the 107 an address holds, so reaching the folder
  // another way cannot help.
  const std::string name(120, 'n');
  Socket server;
  std::string error;
  EXPECT_FALSE(platform::BindPrivateSocket(server.fd, sandbox_.Path(name), &error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  EXPECT_FALSE(platform::BindPrivateSocket(server.fd, sandbox_.Path("missing/x.sock"), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  Socket client;
  // Cleared so that ENAMETOOLONG can only come from the connect call.
  errno = 0;
  EXPECT_FALSE(platform::ConnectLocalSocket(client.fd, sandbox_.Path(name)));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
