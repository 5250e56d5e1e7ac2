/*
 * Runs the file calls on real files below a sandbox folder: opening, reading, seeking, file times,
 * and above all the share modes. One table of share pairs is used twice, first with both handles
 * in this process and then with the first one held by a forked child, so the same rules must hold
 * within and across processes. ReadFile and WriteFile without a prefix are the test helpers that
 * take a path and handle whole contents; with :: they are the calls under test. The last error is
 * preset before calls whose effect on it matters.
 */
#include "platform/base/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/file_ops.h"
#include "platform/base/filetime.h"
#include "platform/base/paths.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

// Serves two ends: after a failure it must be gone, and after some successes it must still be
// there, which proves that the call left the last error alone.
constexpr DWORD kSentinel = 0xdeadbeef;
constexpr DWORD kRead = GENERIC_READ;
constexpr DWORD kWrite = GENERIC_WRITE;
constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Differs from kShareRW only in the delete right, which decides whether others may delete or
// rename the file while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens only what exists unless a disposition says otherwise. The caller owns the handle and
// closes it; until then its share mode can refuse later opens.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

using FileIo = SandboxTest;

// Each disposition is tried with and without an existing file. CREATE_ALWAYS and OPEN_ALWAYS set
// the last error even on success, to tell whether the file was there before; the other three leave
// it alone when they succeed.
TEST_F(FileIo, DispositionTable) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD last_error;  // after the call (kSentinel: untouched)
    const char* content_after;
  } cases[] = {
      {CREATE_NEW, false, true, kSentinel, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, kSentinel, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, kSentinel, ""},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A new name for each row, so a file made by one row cannot turn up as existing in the next.
    std::string path = sandbox_.Path("case" + std::to_string(i++));
    if (c.exists) WriteFile(path, "old");
    SetLastError(kSentinel);
    HANDLE h = Open(path, kRead | kWrite, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition;
    EXPECT_EQ(GetLastError(), c.last_error)
        << "disposition " << c.disposition << " exists " << c.exists;
    if (h != INVALID_HANDLE_VALUE) EXPECT_TRUE(CloseHandle(h));
    // Null means that no file may exist afterwards, which is different from "", an existing empty
    // file.
    if (c.content_after)
      EXPECT_EQ(ReadFile(path), c.content_after) << "disposition " << c.disposition;
    else
      EXPECT_EQ(access(path.c_str(), F_OK), -1) << "no file was made";
  }
}

TEST_F(FileIo, ReadWriteSeekSizeAndEnd) {
  std::string path = sandbox_.Path("data.bin");
  HANDLE h = Open(path, kRead | kWrite, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Preset so that the count checked below must come from the call.
  DWORD written = kSentinel;
  ASSERT_TRUE(::WriteFile(h, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);
  DWORD high = kSentinel;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);

  // The write left the position at 11. From 6 only five bytes remain, so asking for 16 answers 5
  // and leaves the rest of the buffer alone.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16];
  std::memset(buf, 0xbd, sizeof buf);
  DWORD got = kSentinel;
  ASSERT_TRUE(::ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(static_cast<unsigned char>(buf[5]), 0xbd);
  got = kSentinel;
  ASSERT_TRUE(::ReadFile(h, buf, sizeof buf, &got, nullptr)) << "end of file is no failure";
  EXPECT_EQ(got, 0u);

  // Five back from the end of 11 bytes is 6, and one back from there is 5. SetEndOfFile cuts at
  // the current position, which leaves "hello".
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 5u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);

  LONG far_high = 1;  // 4 GB + 16: a sparse extension through the high half
  // The position is split: the low half is returned and the high half comes back through the
  // pointer, so 1 and 16 stand for 4 GB + 16. GetFileSize splits the size in the same way.
  EXPECT_EQ(SetFilePointer(h, 16, &far_high, FILE_BEGIN), 16u);
  EXPECT_EQ(far_high, 1);
  ASSERT_TRUE(SetEndOfFile(h));
  high = kSentinel;
  EXPECT_EQ(GetFileSize(h, &high), 16u);
  EXPECT_EQ(high, 1u);
  // Back to the start and cut again, so the huge length is gone before the file is flushed and
  // read back.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  ASSERT_TRUE(SetEndOfFile(h));

  SetLastError(kSentinel);
  // Without a high half, the distance is a signed 32-bit number, so -1 lies before the start of
  // the file. The failure value could also be a valid low half, which is why the last error counts
  // as well.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  ASSERT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadFile(path), "");
}

// Two handles on one file, opened so that neither blocks the other: what a call may do depends on
// its own handle, not on what the file or the other handle would allow.
TEST_F(FileIo, AccessIsCheckedPerHandle) {
  std::string path = sandbox_.Path("ro.txt");
  WriteFile(path, "abc");
  HANDLE r = Open(path, kRead, kShareRW);
  HANDLE w = Open(path, kWrite, kShareRW);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  DWORD n = kSentinel;
  SetLastError(kSentinel);
  EXPECT_FALSE(::WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A refused call still sets the count to 0, so a caller that looks only at the count sees no
  // bytes moved.
  EXPECT_EQ(n, 0u);
  char c;
  n = kSentinel;
  SetLastError(kSentinel);
  EXPECT_FALSE(::ReadFile(w, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(n, 0u);
  SetLastError(kSentinel);
  // Changing the length counts as writing, so a handle opened for reading is refused.
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(r);
  CloseHandle(w);
}

TEST_F(FileIo, BadHandlesFailWithInvalidHandle) {
  // Not a value received from any open in this test.
  HANDLE bogus = reinterpret_cast<HANDLE>(std::uintptr_t{0x7770});
  char buf[4];
  DWORD n = kSentinel;
  // Lambdas without captures convert to plain function pointers, which lets calls with different
  // arguments share one table. Each one turns its own failure value into false.
  struct Call {
    const char* name;
    bool (*call)(HANDLE, char*, DWORD*);
  } calls[] = {
      {"ReadFile",
       [](HANDLE h, char* b, DWORD* n) { return ::ReadFile(h, b, 4, n, nullptr) != 0; }},
      {"WriteFile",
       [](HANDLE h, char* b, DWORD* n) { return ::WriteFile(h, b, 4, n, nullptr) != 0; }},
      {"SetFilePointer",
       [](HANDLE h, char*, DWORD*) {
         return SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
       }},
      {"GetFileSize",
       [](HANDLE h, char*, DWORD*) { return GetFileSize(h, nullptr) != INVALID_FILE_SIZE; }},
      {"SetEndOfFile", [](HANDLE h, char*, DWORD*) { return SetEndOfFile(h) != 0; }},
      {"FlushFileBuffers", [](HANDLE h, char*, DWORD*) { return FlushFileBuffers(h) != 0; }},
      {"GetFileTime",
       [](HANDLE h, char*, DWORD*) { return GetFileTime(h, nullptr, nullptr, nullptr) != 0; }},
      {"CloseHandle", [](HANDLE h, char*, DWORD*) { return CloseHandle(h) != 0; }},
  };
  for (const auto& c : calls) {
    SetLastError(kSentinel);
    EXPECT_FALSE(c.call(bogus, buf, &n)) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.name;
  }
  SetLastError(kSentinel);
  EXPECT_EQ(Open(sandbox_.Path("x"), 0x1, 0, CREATE_NEW), INVALID_HANDLE_VALUE)
      << "unsupported access bits fail loudly";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(FileIo, PathsWithBackslashesAndMissingFolders) {
  std::string dir = sandbox_.Path("sub");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  // Mixes both kinds of slash. The file must land inside sub and not become a file in the root
  // with backslashes in its name; the check with access below uses forward slashes to prove it.
  std::string windows_style = sandbox_.root() + "\\sub\\a.txt";
  HANDLE h = Open(windows_style, kWrite, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(access((dir + "/a.txt").c_str(), F_OK), 0);

  SetLastError(kSentinel);
  // OPEN_ALWAYS makes a missing file but not a missing folder, and the error names the path rather
  // than the file.
  EXPECT_EQ(Open(sandbox_.Path("missing/a.txt"), kWrite, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  SetLastError(kSentinel);
  EXPECT_EQ(Open(dir, kRead, kShareRW), INVALID_HANDLE_VALUE) << "a folder is no file";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The link lies in the private temporary folder and points out of it. CREATE_ALWAYS would empty
// the target if the link were followed, so the unchanged content shows that the open stopped at
// the link.
TEST_F(FileIo, PrivateFolderRefusesLinks) {
  std::string temp = platform::PrivateTempDir();
  ASSERT_FALSE(temp.empty());
  std::string target = sandbox_.Path("victim.txt");
  WriteFile(target, "keep");
  std::string link = temp + "/log.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  SetLastError(kSentinel);
  EXPECT_EQ(Open(link, kWrite, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadFile(target), "keep");
}

TEST_F(FileIo, FileTimesRoundTrip) {
  std::string path = sandbox_.Path("t.txt");
  HANDLE h = Open(path, kRead | kWrite, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The value lies 0.12345 seconds past a full second, so keeping whole seconds only would fail
  // the comparison.
  FILETIME when = platform::FileTimeFromTicks(133643088001234500ULL);
  FILETIME access_time = platform::FileTimeFromTicks(133497936000000000ULL);
  // The order is creation, access, write; null leaves the creation time out of the change.
  ASSERT_TRUE(SetFileTime(h, nullptr, &access_time, &when));
  FILETIME c{kSentinel, kSentinel}, a{kSentinel, kSentinel}, w{kSentinel, kSentinel};
  ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
  EXPECT_EQ(platform::FileTimeTicks(w), 133643088001234500ULL);
  EXPECT_EQ(platform::FileTimeTicks(a), 133497936000000000ULL);
  // Only shows that a creation time was filled in, as the test sets none to compare with.
  EXPECT_NE(c.dwHighDateTime, kSentinel);
  CloseHandle(h);
}

// A share-mode pair: the first opener holds the file, the second tries.
struct ShareCase {
  // The check runs both ways: the access of each side must be covered by the share bits of the
  // other.
  DWORD first_access, first_share, second_access, second_share;
  bool second_opens;
};

// DELETE access follows the same rule: it needs FILE_SHARE_DELETE from the first opener, which is
// the only difference between the last two rows.
const ShareCase kShareCases[] = {
    {kRead, FILE_SHARE_READ, kRead, FILE_SHARE_READ, true},
    {kRead, FILE_SHARE_READ, kWrite, kShareRW, false},  // the first denies writing
    {kRead, kShareRW, kWrite, kShareRW, true},
    {kWrite, kShareRW, kRead, FILE_SHARE_READ, false},  // the second denies the first's writing
    {kRead, 0, kRead, kShareAll, false},
    {kWrite, FILE_SHARE_READ, kRead, kShareRW, true},
    {kRead | kWrite, kShareRW, kRead | kWrite, kShareRW, true},
    {0, 0, kRead | kWrite, 0, true},  // no data access takes no part
    {kRead, kShareAll, kRead | DELETE, kShareAll, true},
    {kRead, kShareRW, kRead | DELETE, kShareAll, false},
};

TEST_F(FileIo, ShareModesWithinOneProcess) {
  std::string path = sandbox_.Path("shared.txt");
  WriteFile(path, "data");
  for (const auto& c : kShareCases) {
    HANDLE first = Open(path, c.first_access, c.first_share);
    // Without the first handle the row would test nothing, so the test stops here.
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(kSentinel);
    HANDLE second = Open(path, c.second_access, c.second_share);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens)
        << "first " << std::hex << c.first_access << "/" << c.first_share << " second "
        << c.second_access << "/" << c.second_share;
    if (second != INVALID_HANDLE_VALUE)
      CloseHandle(second);
    else
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The same open is then repeated, to show that the refusal came from the first handle and not
    // from the arguments.
    CloseHandle(first);
    // With the first handle gone, nothing stands in the way.
    second = Open(path, c.second_access, c.second_share);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    // Closed so that no share mode carries over into the next row.
    CloseHandle(second);
  }
}

// A second process that opens the file and holds it until told to go (or killed).
class Holder {
 public:
  // Forks a child that opens the file and reports the outcome as one byte. The constructor waits
  // for that byte, so once it returns the file is either held or refused and the caller needs no
  // delay. A second pipe keeps the child alive until its write end is closed.
  Holder(const std::string& path, DWORD access, DWORD share) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = fork();
    // The child never returns from this block. Leaving through _exit keeps it from running the
    // rest of the test and the exit handlers it copied from the parent.
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end, or its read below would never see the
      // end of the pipe.
      close(release[1]);
      HANDLE h = Open(path, access, share);
      char ok = h != INVALID_HANDLE_VALUE ? 1 : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      // Nothing is ever written here; read blocks until the parent closes its end and then answers
      // 0. The file handle stays open all that time and goes with the process.
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    // With this copy closed, a child that dies before reporting ends the read below instead of
    // leaving it waiting.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 0;
    opened_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~Holder() { Release(); }
  bool opened() const { return opened_; }
  // The pipe is closed before waiting, because the child exits only when it sees the end of the
  // pipe. A second call, as from the destructor, finds both members at -1 and does nothing.
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    Reap();
  }
  // SIGKILL gives the child no chance to close its handle. It ends without the pipe, so the order
  // of waiting and closing can be the reverse of Release.
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Reap();
    if (release_ >= 0) close(release_);
    release_ = -1;
  }

 private:
  // Waiting makes sure the child and its open file are gone before the test goes on. Resetting
  // pid_ prevents a second wait or a signal to a number that may since belong to another process.
  void Reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

TEST_F(FileIo, ShareModesAcrossProcesses) {
  std::string path = sandbox_.Path("shared.txt");
  WriteFile(path, "data");
  for (const auto& c : kShareCases) {
    // Lives for one row: its destructor ends the child before the next row opens the file.
    Holder holder(path, c.first_access, c.first_share);
    ASSERT_TRUE(holder.opened());
    SetLastError(kSentinel);
    HANDLE second = Open(path, c.second_access, c.second_share);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens)
        << "first " << std::hex << c.first_access << "/" << c.first_share << " second "
        << c.second_access << "/" << c.second_share;
    if (second != INVALID_HANDLE_VALUE)
      CloseHandle(second);
    else
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  // And the other way round: this process holds, the other is refused.
  HANDLE mine = Open(path, kRead | kWrite, 0);
  // This handle shares nothing, so even a reader that allows everything must be refused.
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  // The forked child begins with a copy of this process's memory, the open handle included, and
  // must still be refused like a stranger.
  Holder refused(path, kRead, kShareAll);
  EXPECT_FALSE(refused.opened());
  CloseHandle(mine);
}

// The share check has to come before the file is emptied. The holder allows reading only, so this
// CREATE_ALWAYS for writing fails, and the content must survive the attempt.
TEST_F(FileIo, RefusedOpenNeverTruncates) {
  std::string path = sandbox_.Path("precious.txt");
  WriteFile(path, "precious");
  Holder holder(path, kRead, FILE_SHARE_READ);
  ASSERT_TRUE(holder.opened());
  SetLastError(kSentinel);
  EXPECT_EQ(Open(path, kWrite, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadFile(path), "precious");
}

TEST_F(FileIo, DeleteRespectsShareDeleteAcrossProcesses) {
  std::string path = sandbox_.Path("held.txt");
  WriteFile(path, "x");
  {
    // Allows reading and writing but not deleting. Renaming is refused for the same reason as
    // deleting.
    Holder holder(path, kRead, kShareRW);
    ASSERT_TRUE(holder.opened());
    SetLastError(kSentinel);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    SetLastError(kSentinel);
    EXPECT_FALSE(MoveFileA(path.c_str(), sandbox_.Path("moved.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The marks die with the process, however it ends.
    holder.Kill();
    EXPECT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
  }
  // The delete above removed the file, so it is made again for the second half.
  WriteFile(path, "x");
  // Still holds the file open while it is deleted; only the added share bit makes the difference.
  Holder sharing(path, kRead, kShareAll);
  ASSERT_TRUE(sharing.opened());
  EXPECT_TRUE(DeleteFileA(path.c_str())) << "FILE_SHARE_DELETE lets it go";
}

}  // namespace
