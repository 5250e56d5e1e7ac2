#include "common/krserver/cache/CMsgFileJournal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/krserver/cache/CMsgCacheRecord.h"
#include "platform/xml/document.h"

namespace {

// Failures nobody waited for are forgotten past this many, the oldest first.
constexpr size_t kFailedTicketBound = 4096;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file's name within its folder.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The n-th name of the temporary form beside the target (the form the loader removes).
std::string TemporaryName(const std::string& name, uint64_t n) {
  static constexpr char kLetters[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string temp = platform::xml::SaveTemporaryTemplate(name);
  for (size_t i = temp.size(); i-- > 0 && temp[i] == 'X'; n /= 62) temp[i] = kLetters[n % 62];
  return temp;
}

// Files a batch keeps open between writing and flushing them, at most.
constexpr size_t kOpenFiles = 64;
// Spare files kept per folder, at most.
constexpr size_t kSpareFiles = 64;

// Writes the bytes from the start of an open file and cuts it there; false on failure.
bool WriteWhole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

// Gives the open temporary file (temp, in the folder dir) the target's mode and the bytes, their
// write-back started but not waited for; on failure the file is closed and removed (errno tells
// why).
bool FillTemporary(int fd, int dir, const std::string& temp, const std::string& name,
                   const std::string& bytes) {
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
    fchmod(fd, st.st_mode & 07777);
  }
  if (!WriteWhole(fd, bytes)) {
    const int error = errno;
    close(fd);
    unlinkat(dir, temp.c_str(), 0);
    errno = error;
    return false;
  }
  // The device starts on this file while the next ones are written; the flush only waits.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

// Flushes and closes a written temporary file; on failure it is removed.
bool FinishTemporary(int fd, int dir, const std::string& temp) {
  bool ok = fsync(fd) == 0;
  const int error = errno;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlinkat(dir, temp.c_str(), 0);
    errno = error;
  }
  return ok;
}

uint64_t MicrosSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

}  // namespace

CMsgFileJournal::Folder::~Folder() {
  Release();
}

void CMsgFileJournal::Folder::Release() {
  for (const std::string& spare : spares) unlinkat(fd, spare.c_str(), 0);
  spares.clear();
  if (fd >= 0) close(fd);
  fd = -1;
}

// A written temporary file waiting for its flush.
struct CMsgFileJournal::Temporary {
  int slot = 0;
  int fd = -1;
  int dir = -1;  // its folder
  std::string temp;
  bool ok = false;
  int error = 0;
};

// The flushes of a batch's files, shared by the committer and the flushers that help it: each
// takes the next file until none is left. A flusher that comes late finds none and touches
// nothing else, so the committer waits for the files, not for its helpers.
struct CMsgFileJournal::FileFlush {
  std::vector<Temporary> files;
  size_t count = 0;  // of files, for whoever comes after the committer took them back
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t done = 0;
  uint64_t micros = 0;  // the files' flushes, summed
};

CMsgFileJournal::CMsgFileJournal(std::chrono::milliseconds linger)
    // Nobody was urgent yet: a riding waiter does not wait for company that may never come.
    : m_lastUrge(std::chrono::steady_clock::now() - linger), m_linger(linger) {
  for (size_t i = 0; i < kFlushers; ++i) m_flushers.emplace_back([this] { RunFlusher(); });
  m_thread = std::thread([this] { Run(); });
}

CMsgFileJournal::~CMsgFileJournal() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  {
    std::lock_guard<std::mutex> guard(m_poolMutex);
    m_poolStop = true;
  }
  m_poolWake.notify_all();
  for (std::thread& flusher : m_flushers) flusher.join();
  // The folders go with their spares.
}

void CMsgFileJournal::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(m_poolMutex);
    m_tasks.push_back(std::move(task));
  }
  m_poolWake.notify_one();
}

void CMsgFileJournal::RunFlusher() {
  pthread_setname_np(pthread_self(), "kr-journal-fl");
  std::unique_lock<std::mutex> guard(m_poolMutex);
  for (;;) {
    m_poolWake.wait(guard, [&] { return m_poolStop || !m_tasks.empty(); });
    if (m_tasks.empty()) return;
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    guard.unlock();
    task();
    task = nullptr;
    guard.lock();
  }
}

void CMsgFileJournal::RunFileFlush(FileFlush& job) {
  for (size_t i = job.next++; i < job.count; i = job.next++) {
    Temporary& file = job.files[i];
    const auto start = std::chrono::steady_clock::now();
    file.ok = FinishTemporary(file.fd, file.dir, file.temp);
    file.error = file.ok ? 0 : errno;
    const uint64_t micros = MicrosSince(start);
    std::lock_guard<std::mutex> guard(job.mutex);
    job.micros += micros;
    if (++job.done == job.count) job.finished.notify_all();
  }
}

void CMsgFileJournal::FlushFiles(std::vector<Temporary>& files) {
  if (files.empty()) return;
  auto job = std::make_shared<FileFlush>();
  job->files = std::move(files);
  job->count = job->files.size();
  // The batch's writer flushes too; a few files it flushes alone, unless each flush waits for a
  // disk long enough that flushing them side by side saves more than waking the flushers costs.
  const size_t shareFrom =
      m_flushMicros >= static_cast<uint64_t>(kSlowFlush.count()) ? kSharedSlowFlush : kSharedFlush;
  const size_t helpers = job->count < shareFrom ? 0 : std::min(m_flushers.size(), job->count - 1);
  for (size_t i = 0; i < helpers; ++i) Post([job] { RunFileFlush(*job); });
  RunFileFlush(*job);
  std::unique_lock<std::mutex> guard(job->mutex);
  job->finished.wait(guard, [&] { return job->done == job->count; });
  // A running average, so one slow flush among fast ones (or the reverse) changes little.
  m_flushMicros = (3 * m_flushMicros + job->micros / job->count) / 4;
  files = std::move(job->files);
}

CMsgFileJournal::Folder* CMsgFileJournal::OpenFolder(const std::string& path, bool make) {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    if (errno != ENOENT || !make) return nullptr;
    // The folder went meanwhile: it is made again.
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    if (stat(path.c_str(), &named) != 0) return nullptr;
  }
  if (!S_ISDIR(named.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  Folder& folder = m_folders[path];
  if (folder.fd >= 0 && folder.device == named.st_dev && folder.inode == named.st_ino) {
    return &folder;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat opened {};
  if (fd < 0 || fstat(fd, &opened) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    return nullptr;
  }
  // Another folder now has the path: the one held before keeps no spares of this journal.
  folder.Release();
  folder.fd = fd;
  folder.device = opened.st_dev;
  folder.inode = opened.st_ino;
  return &folder;
}

int CMsgFileJournal::OpenTemporary(Folder& folder, const std::string& name,
                                   const std::string& bytes, std::string* temp) {
  while (!folder.spares.empty()) {
    *temp = std::move(folder.spares.back());
    folder.spares.pop_back();
    const int fd = openat(folder.fd, temp->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // gone meanwhile: the next, or a new file
    if (FillTemporary(fd, folder.fd, *temp, name, bytes)) return fd;
  }
  return CreateTemporary(folder.fd, name, bytes, temp);
}

int CMsgFileJournal::CreateTemporary(int dir, const std::string& name, const std::string& bytes,
                                     std::string* temp) {
  if (m_tempName == 0) m_tempName = std::random_device()() | 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = TemporaryName(name, m_tempName++);
    const int fd = openat(dir, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return FillTemporary(fd, dir, *temp, name, bytes) ? fd : -1;
    if (errno != EEXIST) return -1;
    // Left by an earlier run: a name further on.
    m_tempName += std::random_device()();
  }
  return -1;
}

bool CMsgFileJournal::Replace(Folder& folder, const std::string& temp, const std::string& name) {
  if (m_exchange) {
    if (renameat2(folder.fd, temp.c_str(), folder.fd, name.c_str(), RENAME_EXCHANGE) == 0) {
      // The old version now has the temporary name; it is taken once the folder is flushed.
      m_newSpares.emplace_back(&folder, temp);
      return true;
    }
    // No old version (a first write) goes the plain way; so does a file system that cannot.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) m_exchange = false;
  }
  return renameat(folder.fd, temp.c_str(), folder.fd, name.c_str()) == 0;
}

bool CMsgFileJournal::Take(Folder& folder, const std::string& name) {
  if (m_exchange && folder.spares.size() < kSpareFiles) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::string spare = TemporaryName(name, m_spareName++);
      if (renameat2(folder.fd, name.c_str(), folder.fd, spare.c_str(), RENAME_NOREPLACE) == 0) {
        m_newSpares.emplace_back(&folder, std::move(spare));
        return true;
      }
      if (errno == ENOENT) return true;  // nothing to remove
      if (errno != EEXIST) break;
    }
  }
  return unlinkat(folder.fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

void CMsgFileJournal::KeepSpare(Folder& folder, std::string spare) {
  if (folder.spares.size() < kSpareFiles) {
    folder.spares.push_back(std::move(spare));
  } else {
    unlinkat(folder.fd, spare.c_str(), 0);
  }
}

CMsgFileJournal::Ticket CMsgFileJournal::Write(int slot, const std::string& path,
                                               std::string bytes) {
  Op op;
  op.path = path;
  op.bytes = std::move(bytes);
  return Enqueue(slot, std::move(op));
}

CMsgFileJournal::Ticket CMsgFileJournal::Remove(int slot, const std::string& path) {
  Op op;
  op.remove = true;
  op.path = path;
  return Enqueue(slot, std::move(op));
}

CMsgFileJournal::Ticket CMsgFileJournal::Enqueue(int slot, Op op) {
  Ticket ticket = 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ticket = ++m_nextTicket;
    if (m_queued.empty()) m_oldestQueued = std::chrono::steady_clock::now();
    auto [it, inserted] = m_queued.try_emplace(slot);
    // A version that has not started yet is replaced; the new one answers for its tickets too.
    std::vector<Ticket> tickets = std::move(it->second.tickets);
    tickets.push_back(ticket);
    it->second = std::move(op);
    it->second.tickets = std::move(tickets);
    // The committer learns of the first hand-over (to time its linger) and of a full queue;
    // everything else waits for a waiter.
    wake = m_queued.size() == 1 || m_queued.size() == kLingerCount;
  }
  if (wake) m_wake.notify_one();
  return ticket;
}

bool CMsgFileJournal::Wait(Ticket ticket, Haste haste) {
  if (ticket == 0) return true;
  std::unique_lock<std::mutex> guard(m_mutex);
  const auto now = std::chrono::steady_clock::now();
  // Only an urgent waiter counts as company coming: a rider that found none writes its batch
  // itself, and the next rider does the same.
  if (haste == Haste::Urgent) m_lastUrge = now;
  AwaitLocked(guard, ticket, haste == Haste::Urgent || now - m_lastUrge >= m_linger);
  return m_failedTickets.erase(ticket) == 0;
}

bool CMsgFileJournal::Flush() {
  std::unique_lock<std::mutex> guard(m_mutex);
  const Ticket first = m_doneTicket;
  const Ticket last = m_nextTicket;
  m_lastUrge = std::chrono::steady_clock::now();
  AwaitLocked(guard, last, true);
  const auto failed = m_failedTickets.upper_bound(first);
  return failed == m_failedTickets.end() || *failed > last;
}

void CMsgFileJournal::AwaitLocked(std::unique_lock<std::mutex>& guard, Ticket ticket, bool lead) {
  while (m_doneTicket < ticket) {
    // Nobody writes the ticket's version yet and no batch runs: the waiter writes the batch
    // itself rather than wake the committer and sleep until it is done (two thread switches per
    // wait, each a scheduler's delay on a busy machine).
    if (lead && !m_committing && ticket > m_startedTicket && !m_queued.empty()) {
      RunBatchLocked(guard);
      continue;
    }
    m_done.wait(guard);
  }
}

void CMsgFileJournal::RunBatchLocked(std::unique_lock<std::mutex>& guard) {
  std::map<int, Op> batch;
  batch.swap(m_queued);
  m_startedTicket = m_nextTicket;
  m_committing = true;
  const Ticket upto = m_startedTicket;
  guard.unlock();
  Commit(std::move(batch), upto);
  guard.lock();
  m_committing = false;
  // The committer may have work that waited for this batch; a waiter may lead the next one.
  m_wake.notify_one();
  m_done.notify_all();
}

std::vector<int> CMsgFileJournal::TakeFailedSlots() {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<int> slots(m_failedSlots.begin(), m_failedSlots.end());
  m_failedSlots.clear();
  return slots;
}

CMsgFileJournal::Stats CMsgFileJournal::GetStats() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_stats;
}

void CMsgFileJournal::Run() {
  // Named, so a profile or a debugger tells its time from the cache's users'.
  pthread_setname_np(pthread_self(), "kr-journal");
  std::unique_lock<std::mutex> guard(m_mutex);
  for (;;) {
    if (m_queued.empty() || m_committing) {
      if (m_stop && !m_committing) return;
      m_wake.wait(guard);
      continue;
    }
    const auto lingerEnd = m_oldestQueued + m_linger;
    const bool due =
        m_stop || m_queued.size() >= kLingerCount || std::chrono::steady_clock::now() >= lingerEnd;
    if (!due) {
      m_wake.wait_until(guard, lingerEnd);
      continue;
    }
    RunBatchLocked(guard);
  }
}

void CMsgFileJournal::Commit(std::map<int, Op> batch, Ticket upto) {
  std::set<int> failed;
  // The batch's folders by path, opened before any of their files is touched (a folder that went
  // meanwhile is made again for a write); a folder that cannot be opened fails its files.
  struct Place {
    bool write = false;
    Folder* folder = nullptr;
    int error = 0;
  };
  std::map<std::string, Place> places;
  for (const auto& [slot, op] : batch) places[FolderOf(op.path)].write |= !op.remove;
  for (auto& [path, place] : places) {
    place.folder = OpenFolder(path, place.write);
    if (place.folder == nullptr) place.error = errno;
  }
  const auto placeOf = [&places](const Op& op) -> Place& {
    return places.find(FolderOf(op.path))->second;
  };
  struct Written {
    int slot;
    std::string temp;
  };
  std::vector<Written> written;
  uint64_t fileSyncs = 0;
  uint64_t fileMicros = 0;
  uint64_t renamed = 0;
  uint64_t removed = 0;
  // All temporary files are written before any is flushed, and then flushed together, so the
  // file system can make them durable together instead of one after another.
  std::vector<Temporary> unflushed;
  const auto finishOpen = [&] {
    if (unflushed.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    FlushFiles(unflushed);
    fileMicros += MicrosSince(start);
    for (Temporary& file : unflushed) {
      ++fileSyncs;
      if (!file.ok) {
        KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to write [%s]: %s",
                       batch[file.slot].path.c_str(), std::strerror(file.error));
        failed.insert(file.slot);
        continue;
      }
      written.push_back({file.slot, std::move(file.temp)});
    }
    unflushed.clear();
  };
  for (auto& [slot, op] : batch) {
    if (op.remove) continue;
    const Place& place = placeOf(op);
    std::string temp;
    int fd = -1;
    if (place.folder == nullptr) {
      errno = place.error;
    } else {
      fd = OpenTemporary(*place.folder, NameOf(op.path), op.bytes, &temp);
    }
    if (fd < 0) {
      ++fileSyncs;
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to write [%s]: %s", op.path.c_str(),
                     std::strerror(errno));
      failed.insert(slot);
      continue;
    }
    Temporary file;
    file.slot = slot;
    file.fd = fd;
    file.dir = place.folder->fd;
    file.temp = std::move(temp);
    unflushed.push_back(std::move(file));
    // The version is on its way; its bytes are not needed any more.
    std::string().swap(op.bytes);
    if (unflushed.size() == kOpenFiles) finishOpen();
  }
  finishOpen();
  for (size_t i = 0; i < written.size(); ++i) {
    const Op& op = batch[written[i].slot];
    Folder& folder = *placeOf(op).folder;
    if (!Replace(folder, written[i].temp, NameOf(op.path))) {
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to write [%s]: %s", op.path.c_str(),
                     std::strerror(errno));
      unlinkat(folder.fd, written[i].temp.c_str(), 0);
      failed.insert(written[i].slot);
    } else {
      ++renamed;
    }
  }
  for (const auto& [slot, op] : batch) {
    if (!op.remove) continue;
    const Place& place = placeOf(op);
    if (place.folder != nullptr) {
      if (Take(*place.folder, NameOf(op.path))) {
        ++removed;
        continue;
      }
    } else {
      errno = place.error;
    }
    KR_CACHE_TRACE(1, "CMsgCache::RemoveFile", "Failed to remove [%s]: %s", op.path.c_str(),
                   std::strerror(errno));
    failed.insert(slot);
  }
  // One flush of the folder makes every rename and removal of the batch durable.
  const auto start = std::chrono::steady_clock::now();
  std::set<const Folder*> failedFolders;
  uint64_t folderSyncs = 0;
  for (const auto& [path, place] : places) {
    if (place.folder == nullptr) continue;
    ++folderSyncs;
    if (fsync(place.folder->fd) != 0) {
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to flush [%s]: %s", path.c_str(),
                     std::strerror(errno));
      failedFolders.insert(place.folder);
      for (const auto& entry : batch) {
        if (FolderOf(entry.second.path) == path) failed.insert(entry.first);
      }
    }
  }
  const uint64_t folderMicros = folderSyncs == 0 ? 0 : MicrosSince(start);
  // Now the old versions and removed files are spares; what a failed folder flush left is not
  // known on disk, so those are not written into again.
  for (auto& [folder, spare] : m_newSpares) {
    if (failedFolders.count(folder) != 0) {
      unlinkat(folder->fd, spare.c_str(), 0);
    } else {
      KeepSpare(*folder, std::move(spare));
    }
  }
  m_newSpares.clear();
  std::lock_guard<std::mutex> guard(m_mutex);
  ++m_stats.batches;
  m_stats.fileSyncs += fileSyncs;
  m_stats.folderSyncs += folderSyncs;
  m_stats.filesWritten += renamed;
  m_stats.filesRemoved += removed;
  m_stats.fileFlushMicros += fileMicros;
  m_stats.folderFlushMicros += folderMicros;
  for (int slot : failed) {
    m_failedSlots.insert(slot);
    for (Ticket ticket : batch[slot].tickets) m_failedTickets.insert(ticket);
  }
  while (m_failedTickets.size() > kFailedTicketBound)
    m_failedTickets.erase(m_failedTickets.begin());
  // A slot written since its failure has a newer version on its way.
  for (const auto& [slot, op] : m_queued) m_failedSlots.erase(slot);
  m_doneTicket = upto;
  m_done.notify_all();
}
