// The cache's file writer: group commit of the message files.
//
// The cache renders a message's file to bytes under its own lock and hands them here with the
// file's slot (its number); the call returns a ticket at once. A batch takes everything handed
// over since the last one, writes each file to a sibling temporary file, flushes them, renames
// them over their targets, flushes the folder once and then completes the batch's tickets.
// Whoever needs a file durable waits for its ticket without holding the cache's lock, so adds,
// claims and replies of several threads share one flush instead of queueing for one each. A
// waiter that finds no batch running writes the batch itself, on its own thread (a wake-up of
// another thread and back costs a scheduler's delay each on a busy machine); the committer thread
// writes what nobody waits for once it has lingered or enough of it is queued.
//
// Flushers: a flush mostly waits for the device, and flushes that run at the same time share its
// work (the block layer joins the cache flushes that wait behind one in progress). So a small
// pool of flusher threads flushes a batch's files beside the committer when it has many. The
// folder is flushed by the committer: flushed beside the next batch's files it only queued
// behind them on the device.
//
// Order: only the newest version of a slot is written (a later write or a removal replaces an
// older one that has not started yet); every file of a batch is flushed before the batch renames
// any, and a batch is finished before the next begins, so a removal always lands after its slot's
// last write, and what a ticket covers is on disk in the version handed over last. A crash leaves
// either the old file or the new one, never half a file: the loader removes the temporary files
// whose rename never happened.
//
// Spare files: creating a file and freeing the one it replaces costs the file system far more
// than writing (an ext4 without a journal scans past every inode freed in the last half minute
// for each new one). So a replaced version is not freed: the new one is swapped in with one
// atomic exchange of names, and the old one stays under a temporary name as a spare that a later
// write overwrites (flushed before it is swapped in, like a new file); a removal renames the file
// to a spare name. Spares are never anybody's file: a crash leaves them to the loader, which
// removes temporary names, and the journal's end removes them. A file becomes a spare (to be
// overwritten or freed) only once the folder flush after its rename has finished: until then the
// folder on disk may still give it its old name.
//
// Folders: each folder the files go to is held open, and every file's call names the file within
// it: walking a long folder path again for every file cost more than the call itself. Before a
// batch touches a folder it checks that the path still names the folder it holds; a folder moved
// away, removed or replaced is let go and the path's folder opened again (made again for a write,
// as a folder that went meanwhile always was), so nothing is written where nobody looks for it.
//
// Threads: every method may be called from any thread; neither the committer nor a flusher takes
// the cache's lock. The destructor finishes what was handed over, then stops the threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CMsgFileJournal {
 public:
  using Ticket = uint64_t;

  // How long a write nobody waits for may wait for company, and how many queued slots start a
  // batch without a waiter.
  static constexpr std::chrono::milliseconds kLingerDelay{20};
  static constexpr size_t kLingerCount = 64;
  // Flusher threads beside the batch's writer, and how many files a batch flushes before they
  // help: from two files when a file's flush has been taking longer than kSlowFlush (a disk: the
  // flushes that run at the same time share the device's work), else from eight (a flush in
  // memory costs less than waking a flusher).
  static constexpr size_t kFlushers = 3;
  static constexpr size_t kSharedFlush = 8;
  static constexpr size_t kSharedSlowFlush = 2;
  static constexpr std::chrono::microseconds kSlowFlush{1000};

  // What the flushes cost so far: one batch flushes each file it writes and its folders once.
  struct Stats {
    uint64_t batches = 0;
    uint64_t fileSyncs = 0;
    uint64_t folderSyncs = 0;
    uint64_t filesWritten = 0;
    uint64_t filesRemoved = 0;
    // Microseconds from the first flush of a batch's files to the last one's end, and of its
    // folder flushes, summed over the batches.
    uint64_t fileFlushMicros = 0;
    uint64_t folderFlushMicros = 0;
  };

  // linger: how long a write nobody waits for may wait for company (a test makes it long).
  explicit CMsgFileJournal(std::chrono::milliseconds linger = kLingerDelay);
  ~CMsgFileJournal();
  CMsgFileJournal(const CMsgFileJournal&) = delete;
  CMsgFileJournal& operator=(const CMsgFileJournal&) = delete;

  // Hands over the slot's new content (path is where it goes). A failure of a write nobody waits
  // for is reported through TakeFailedSlots.
  Ticket Write(int slot, const std::string& path, std::string bytes);
  // Hands over the slot's removal: its file goes, after any write of the slot already started.
  Ticket Remove(int slot, const std::string& path);
  // How a waiter wants its batch: Urgent starts one at once if none covers the ticket (writing
  // it on the waiter's thread when no batch runs); Ride does so only when no waiter was urgent
  // within the linger delay, and otherwise waits for the next batch somebody else starts (or the
  // one the linger starts): a waiter that comes while others keep waiting urgently (adds, one
  // after another) shares their next batch instead of running one of its own that the next of
  // them would wait for first.
  enum class Haste { Urgent, Ride };
  // Waits until the ticket's batch is done. True when what the ticket handed over (or a newer
  // version of its slot) is on disk; false when its batch failed to write it.
  bool Wait(Ticket ticket, Haste haste = Haste::Urgent);
  // Waits until everything handed over so far is done; true when all that was not done yet when
  // it was called was written.
  bool Flush();
  // The slots whose last write or removal failed since the last call, for the cache to hand
  // them over again.
  std::vector<int> TakeFailedSlots();

  Stats GetStats() const;

 private:
  struct Op {
    bool remove = false;
    std::string path;
    std::string bytes;
    std::vector<Ticket> tickets;  // every hand-over this version stands for
  };

  struct Temporary;
  struct FileFlush;

  // A folder the files go to, held open; its descriptor is closed with it.
  struct Folder {
    int fd = -1;
    uint64_t device = 0;  // what the descriptor is, to tell whether the path still names it
    uint64_t inode = 0;
    std::vector<std::string> spares;  // names in it, ready to take
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
    // Removes the spares and closes the descriptor.
    void Release();
  };

  Ticket Enqueue(int slot, Op op);
  // Under m_mutex (released meanwhile): until the ticket is done. With `lead`, a waiter whose
  // version nobody writes yet, while no batch runs, writes the batch itself.
  void AwaitLocked(std::unique_lock<std::mutex>& guard, Ticket ticket, bool lead);
  // Under m_mutex (released meanwhile): takes what is queued as the running batch, writes it and
  // ends it.
  void RunBatchLocked(std::unique_lock<std::mutex>& guard);
  void Run();
  // Writes one batch and completes its tickets.
  void Commit(std::map<int, Op> batch, Ticket upto);
  // Flushes and closes the written temporary files, the flushers helping.
  void FlushFiles(std::vector<Temporary>& files);
  static void RunFileFlush(FileFlush& job);
  void Post(std::function<void()> task);
  void RunFlusher();
  // The batch runner's own (as everything below that touches a Folder): the folder whose path is
  // given, open and still the one the path names; made when it is missing and `make`. nullptr
  // when it cannot be opened (errno tells why).
  Folder* OpenFolder(const std::string& path, bool make);
  // A spare file of the folder for a new version, or a new temporary file beside the target
  // (name: its name in the folder); the descriptor (temporary name in *temp) or -1.
  int OpenTemporary(Folder& folder, const std::string& name, const std::string& bytes,
                    std::string* temp);
  // A new temporary file beside the target, with the bytes; the descriptor or -1.
  int CreateTemporary(int dir, const std::string& name, const std::string& bytes,
                      std::string* temp);
  // Puts the flushed temporary file in the target's place; an old version becomes a spare.
  bool Replace(Folder& folder, const std::string& temp, const std::string& name);
  // Takes the target away (into a spare when there is room); true when it is gone.
  bool Take(Folder& folder, const std::string& name);
  // Keeps a spare, or removes it when the folder has enough.
  void KeepSpare(Folder& folder, std::string spare);

  // Touched only by whoever runs the batch (one at a time: m_committing).
  std::map<std::string, Folder> m_folders;  // by path
  // The spares the running batch makes (folder, name), kept once their folder is flushed.
  std::vector<std::pair<Folder*, std::string>> m_newSpares;
  bool m_exchange = true;      // the file system swaps names
  uint64_t m_flushMicros = 0;  // what one file's flush took lately (a running average)
  uint64_t m_spareName = 0;    // the next removal's spare name
  uint64_t m_tempName = 0;     // where new temporary names start (random per journal)

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // the committer: work arrived or stop
  std::condition_variable m_done;  // waiters: a batch finished
  std::map<int, Op> m_queued;      // by slot: the newest version not started yet
  Ticket m_nextTicket = 0;
  Ticket m_doneTicket = 0;     // every ticket up to here is finished
  Ticket m_startedTicket = 0;  // every ticket up to here is in a finished or running batch
  bool m_committing = false;   // a batch runs (on the committer or on a waiter that leads it)
  std::chrono::steady_clock::time_point m_lastUrge;      // when a waiter last wanted its batch now
  std::chrono::steady_clock::time_point m_oldestQueued;  // when m_queued last became non-empty
  std::set<Ticket> m_failedTickets;  // until their waiter looks (the oldest go past a bound)
  std::set<int> m_failedSlots;
  const std::chrono::milliseconds m_linger;
  bool m_stop = false;
  Stats m_stats;

  std::mutex m_poolMutex;
  std::condition_variable m_poolWake;
  std::deque<std::function<void()>> m_tasks;
  bool m_poolStop = false;
  std::vector<std::thread> m_flushers;
  std::thread m_thread;  // the committer
};
