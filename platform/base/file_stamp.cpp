/*
 * Records a stat result and later compares it with a fresh one; Of judges the age of the last
 * modification once, and a stamp that was too young then never matches.
 */
#include "platform/base/file_stamp.h"

#include <cstdint>

namespace platform {
namespace {

constexpr std::int64_t kSettledNs = 1'000'000'000;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

FileStamp FileStamp::Of(const struct stat& st) {
  FileStamp stamp;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
  stamp.ctime = st.st_ctim;
  // The file system's own clock, not the process's (which tests may replace).
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The nanosecond part may be negative: 5.1 s minus 3.9 s is 2,000,000,000 - 800,000,000 =
  // 1,200,000,000, which is settled. A modification time in the future gives a negative age, so it
  // is not.
  const std::int64_t age =
      (static_cast<std::int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
      (now.tv_nsec - st.st_mtim.tv_nsec);
  stamp.settled = age >= kSettledNs;
  return stamp;
}

bool FileStamp::Matches(const struct stat& st) const {
  return settled && st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
         SameTime(st.st_mtim, mtime) && SameTime(st.st_ctim, ctime);
}

}  // namespace platform
