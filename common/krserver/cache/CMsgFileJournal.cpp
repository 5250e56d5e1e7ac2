#include "common/krserver/cache/CMsgFileJournal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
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

// The bytes in a sibling temporary file, flushed; the temporary's name, or empty on failure.
std::string WriteTemporary(const std::string& path, const std::string& bytes) {
  std::string temp = platform::xml::SaveTemporaryTemplate(path);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temp.c_str());
    return std::string();
  }
  return temp;
}

bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

CMsgFileJournal::CMsgFileJournal() : m_thread([this] { Run(); }) {}

CMsgFileJournal::~CMsgFileJournal() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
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
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ticket = ++m_nextTicket;
    auto [it, inserted] = m_queued.try_emplace(slot);
    // A version that has not started yet is replaced; the new one answers for its tickets too.
    std::vector<Ticket> tickets = std::move(it->second.tickets);
    tickets.push_back(ticket);
    it->second = std::move(op);
    it->second.tickets = std::move(tickets);
  }
  m_wake.notify_one();
  return ticket;
}

bool CMsgFileJournal::Wait(Ticket ticket) {
  if (ticket == 0) return true;
  std::unique_lock<std::mutex> guard(m_mutex);
  m_done.wait(guard, [&] { return m_doneTicket >= ticket; });
  return m_failedTickets.erase(ticket) == 0;
}

bool CMsgFileJournal::Flush() {
  std::unique_lock<std::mutex> guard(m_mutex);
  const Ticket first = m_doneTicket;
  const Ticket last = m_nextTicket;
  m_done.wait(guard, [&] { return m_doneTicket >= last; });
  const auto failed = m_failedTickets.upper_bound(first);
  return failed == m_failedTickets.end() || *failed > last;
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

void CMsgFileJournal::SetStageHook(StageHook hook) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_hook = std::move(hook);
}

void CMsgFileJournal::Run() {
  std::unique_lock<std::mutex> guard(m_mutex);
  for (;;) {
    m_wake.wait(guard, [&] { return m_stop || !m_queued.empty(); });
    if (m_queued.empty()) return;  // stopped with nothing left
    std::map<int, Op> batch;
    batch.swap(m_queued);
    const Ticket upto = m_nextTicket;
    guard.unlock();
    const std::set<int> failed = Commit(batch);
    guard.lock();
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
}

std::set<int> CMsgFileJournal::Commit(std::map<int, Op>& batch) {
  StageHook hook;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    hook = m_hook;
  }
  std::set<int> failed;
  std::set<std::string> folders;
  struct Written {
    int slot;
    std::string temp;
  };
  std::vector<Written> written;
  uint64_t fileSyncs = 0;
  uint64_t renamed = 0;
  uint64_t removed = 0;
  for (auto& [slot, op] : batch) {
    if (op.remove) continue;
    folders.insert(FolderOf(op.path));
    std::string temp = WriteTemporary(op.path, op.bytes);
    if (temp.empty() && errno == ENOENT) {
      // The folder went meanwhile: it is made again.
      std::error_code ignored;
      std::filesystem::create_directories(FolderOf(op.path), ignored);
      temp = WriteTemporary(op.path, op.bytes);
    }
    ++fileSyncs;
    if (temp.empty()) {
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to write [%s]: %s", op.path.c_str(),
                     std::strerror(errno));
      failed.insert(slot);
      continue;
    }
    written.push_back({slot, std::move(temp)});
    // The version is on its way; its bytes are not needed any more.
    std::string().swap(op.bytes);
  }
  if (hook) hook(Stage::Flushed, 0);
  for (size_t i = 0; i < written.size(); ++i) {
    const Op& op = batch[written[i].slot];
    if (std::rename(written[i].temp.c_str(), op.path.c_str()) != 0) {
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to write [%s]: %s", op.path.c_str(),
                     std::strerror(errno));
      unlink(written[i].temp.c_str());
      failed.insert(written[i].slot);
    } else {
      ++renamed;
    }
    if (hook) hook(Stage::Renamed, i);
  }
  for (const auto& [slot, op] : batch) {
    if (!op.remove) continue;
    folders.insert(FolderOf(op.path));
    if (unlink(op.path.c_str()) != 0 && errno != ENOENT) {
      KR_CACHE_TRACE(1, "CMsgCache::RemoveFile", "Failed to remove [%s]: %s", op.path.c_str(),
                     std::strerror(errno));
      failed.insert(slot);
    } else {
      ++removed;
    }
  }
  // One flush of the folder makes every rename and removal of the batch durable.
  uint64_t folderSyncs = 0;
  for (const std::string& folder : folders) {
    ++folderSyncs;
    if (!SyncFolder(folder)) {
      KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "Failed to flush [%s]: %s", folder.c_str(),
                     std::strerror(errno));
      for (const auto& entry : batch) {
        if (FolderOf(entry.second.path) == folder) failed.insert(entry.first);
      }
    }
  }
  std::lock_guard<std::mutex> guard(m_mutex);
  ++m_stats.batches;
  m_stats.fileSyncs += fileSyncs;
  m_stats.folderSyncs += folderSyncs;
  m_stats.filesWritten += renamed;
  m_stats.filesRemoved += removed;
  return failed;
}
