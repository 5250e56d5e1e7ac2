#include "common/krserver/cache/CMsgFileJournal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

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

// Gives the open temporary file the target's mode and the bytes, their write-back started but not
// waited for; on failure the file is closed and removed (errno tells why).
bool FillTemporary(int fd, const std::string& temp, const std::string& path,
                   const std::string& bytes) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  if (!WriteWhole(fd, bytes)) {
    const int error = errno;
    close(fd);
    unlink(temp.c_str());
    errno = error;
    return false;
  }
  // The device starts on this file while the next ones are written; the flush only waits.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

// The bytes in a new sibling temporary file: the descriptor (its name in *temp), or -1 on failure
// (errno tells why, nothing is left behind).
int WriteTemporary(const std::string& path, const std::string& bytes, std::string* temp) {
  *temp = platform::xml::SaveTemporaryTemplate(path);
  const int fd = mkostemp(temp->data(), O_CLOEXEC);
  if (fd < 0) return -1;
  return FillTemporary(fd, *temp, path, bytes) ? fd : -1;
}

// Flushes and closes a temporary file from WriteTemporary; on failure it is removed.
bool FinishTemporary(int fd, const std::string& temp) {
  bool ok = fsync(fd) == 0;
  const int error = errno;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temp.c_str());
    errno = error;
  }
  return ok;
}

uint64_t MicrosSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

// A written temporary file waiting for its flush.
struct CMsgFileJournal::Temporary {
  int slot = 0;
  int fd = -1;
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
  RemoveSpares();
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
    file.ok = FinishTemporary(file.fd, file.temp);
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

int CMsgFileJournal::OpenTemporary(const std::string& path, const std::string& bytes,
                                   std::string* temp) {
  auto spares = m_spares.find(FolderOf(path));
  while (spares != m_spares.end() && !spares->second.empty()) {
    *temp = std::move(spares->second.back());
    spares->second.pop_back();
    const int fd = open(temp->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // gone with its folder: the next, or a new file
    if (FillTemporary(fd, *temp, path, bytes)) return fd;
  }
  return WriteTemporary(path, bytes, temp);
}

bool CMsgFileJournal::Replace(const std::string& temp, const std::string& path) {
  if (m_exchange) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      // The old version now has the temporary name; it is taken once the folder is flushed.
      m_newSpares.emplace_back(FolderOf(path), temp);
      return true;
    }
    // No old version (a first write) goes the plain way; so does a file system that cannot.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) m_exchange = false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool CMsgFileJournal::Take(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (m_exchange && m_spares[folder].size() < kSpareFiles) {
    static constexpr char kLetters[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0; attempt < 4; ++attempt) {
      // A name of the temporary form that the loader removes.
      std::string spare = platform::xml::SaveTemporaryTemplate(path);
      uint64_t n = m_spareName++;
      for (size_t i = spare.size(); i-- > 0 && spare[i] == 'X'; n /= 62)
        spare[i] = kLetters[n % 62];
      if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, spare.c_str(), RENAME_NOREPLACE) == 0) {
        m_newSpares.emplace_back(folder, std::move(spare));
        return true;
      }
      if (errno == ENOENT) return true;  // nothing to remove
      if (errno != EEXIST) break;
    }
  }
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

void CMsgFileJournal::KeepSpare(const std::string& folder, std::string spare) {
  std::vector<std::string>& spares = m_spares[folder];
  if (spares.size() < kSpareFiles) {
    spares.push_back(std::move(spare));
  } else {
    unlink(spare.c_str());
  }
}

void CMsgFileJournal::RemoveSpares() {
  for (const auto& [folder, spares] : m_spares) {
    for (const std::string& spare : spares) unlink(spare.c_str());
  }
  m_spares.clear();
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
  std::set<std::string> folders;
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
    folders.insert(FolderOf(op.path));
    std::string temp;
    int fd = OpenTemporary(op.path, op.bytes, &temp);
    if (fd < 0 && errno == ENOENT) {
      // The folder went meanwhile: it is made again.
      std::error_code ignored;
      std::filesystem::create_directories(FolderOf(op.path), ignored);
      fd = WriteTemporary(op.path, op.bytes, &temp);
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
    file.temp = std::move(temp);
    unflushed.push_back(std::move(file));
    // The version is on its way; its bytes are not needed any more.
    std::string().swap(op.bytes);
    if (unflushed.size() == kOpenFiles) finishOpen();
  }
  finishOpen();
  for (size_t i = 0; i < written.size(); ++i) {
    const Op& op = batch[written[i].slot];
    if (!Replace(written[i].temp, op.path)) {
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to write [%s]: %s", op.path.c_str(),
                     std::strerror(errno));
      unlink(written[i].temp.c_str());
      failed.insert(written[i].slot);
    } else {
      ++renamed;
    }
  }
  for (const auto& [slot, op] : batch) {
    if (!op.remove) continue;
    folders.insert(FolderOf(op.path));
    if (!Take(op.path)) {
      KR_CACHE_TRACE(1, "CMsgCache::RemoveFile", "Failed to remove [%s]: %s", op.path.c_str(),
                     std::strerror(errno));
      failed.insert(slot);
    } else {
      ++removed;
    }
  }
  // One flush of the folder makes every rename and removal of the batch durable.
  const auto start = std::chrono::steady_clock::now();
  std::set<std::string> failedFolders;
  for (const std::string& folder : folders) {
    if (!SyncFolder(folder)) {
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to flush [%s]: %s", folder.c_str(),
                     std::strerror(errno));
      failedFolders.insert(folder);
      for (const auto& entry : batch) {
        if (FolderOf(entry.second.path) == folder) failed.insert(entry.first);
      }
    }
  }
  const uint64_t folderMicros = folders.empty() ? 0 : MicrosSince(start);
  // Now the old versions and removed files are spares; what a failed folder flush left is not
  // known on disk, so those are not written into again.
  for (auto& [folder, spare] : m_newSpares) {
    if (failedFolders.count(folder) != 0) {
      unlink(spare.c_str());
    } else {
      KeepSpare(folder, std::move(spare));
    }
  }
  m_newSpares.clear();
  std::lock_guard<std::mutex> guard(m_mutex);
  ++m_stats.batches;
  m_stats.fileSyncs += fileSyncs;
  m_stats.folderSyncs += folders.size();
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
