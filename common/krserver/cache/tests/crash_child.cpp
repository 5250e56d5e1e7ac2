// The process that the crash test kills: it loads the cache folder of KR_ROOT, then adds, claims,
// commits, edits and removes messages for ever, chosen by its seed; some adds come in bursts from
// several threads at once, so their files share batches. After each operation returns it
// appends "add|claim|remove <guid>" or "edit <guid>#<version>" to the journal ("removing <guid>"
// before a removal starts, "editing <guid>#<version>" before an edit) (fsync) and writes one line
// to its output, so the parent knows how far it got. Each batch of files pauses briefly after each
// flush and rename of the cache folder's files (the process's file calls are watched), so a kill
// often lands inside one.
//
// With "full" the cache folder is a small file system of its own, which the process fills up
// now and then (a file "filler" beside the messages) and frees again: what the disk does not
// take is refused ("refused-add <guid>", "refused <guid>#<version>"), never acknowledged.
//
// Usage: kr_krcache_crash_child <seed> <journal> [full]
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/tests/file_calls.h"

namespace {

int g_journal = -1;
std::mutex g_journalLock;

void Journal(const char* what, const std::string& guid) {
  std::lock_guard<std::mutex> guard(g_journalLock);
  const std::string line = std::string(what) + " " + guid + "\n";
  if (write(g_journal, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
      fsync(g_journal) != 0) {
    std::_Exit(3);
  }
  std::printf("%s\n", what);
  std::fflush(stdout);
}

// The text of a message's version: 0 as added, then each acknowledged edit.
std::string VersionText(int n, int version) {
  std::string text = "message " + std::to_string(n);
  if (version > 0) text += " edit " + std::to_string(version);
  return text;
}

// Fills the file system of the cache folder up to its last byte.
void FillDisk(const std::string& filler) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string chunk(16384, 'x');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  const char one = 'x';
  while (write(fd, &one, 1) > 0) {
  }
  close(fd);
}

std::string Envelope(const std::string& guid, int n) {
  CKrMessage m;
  m.SetGuid(guid);
  m.SetEntryId("e-" + guid);
  m.SetText(VersionText(n, 0));
  m.SetSenderMsisdn("+4790000000");
  m.AddRecipient(new CMsgRecipient("Ann", "90000001", "+4790000001", 0, "", ""), 0);
  return m.GetXmlText();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const bool fullDisk = argc == 4 && std::string(argv[3]) == "full";
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  g_journal = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (g_journal < 0) return 2;
  std::mt19937 random(seed);
  CMsgCache cache;
  const std::string folder = cache.GetCacheFolder();
  cachetest::FileCallWatch pauses([&folder](cachetest::FileCall call, const std::string& path) {
    if (call == cachetest::FileCall::Renaming || path.rfind(folder, 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  cache.Serialize(0);
  const std::string filler = cache.GetCacheFolder() + "filler";
  // An add the disk refused is journalled; one refused with room on the disk is a fault.
  auto added = [fullDisk](HRESULT hr, const std::string& guid) {
    if (hr == S_OK) {
      Journal("add", guid);
      return true;
    }
    if (!fullDisk) std::_Exit(4);
    Journal("refused-add", guid);
    return false;
  };
  std::vector<std::string> live;
  std::map<std::string, int> versions;  // the last edit asked for, by guid
  for (int n = 0; n < 100000; ++n) {
    if (fullDisk && random() % 6 == 0) {
      // Full for a while, then room again.
      if (access(filler.c_str(), F_OK) == 0) {
        unlink(filler.c_str());
      } else {
        FillDisk(filler);
      }
    }
    const unsigned choice = random() % 15;
    if (choice >= 12 && !live.empty()) {
      // The user's edit of a message's text, as the engine makes it: acknowledged only once on
      // disk. A message already handed to the client core is not edited.
      const std::string guid = live[random() % live.size()];
      const int version = ++versions[guid];
      const std::string token = guid + "#" + std::to_string(version);
      const int number = std::stoi(guid.substr(guid.find('-') + 1));
      Journal("editing", token);
      HRESULT edited = S_FALSE;
      {
        CMsgCacheLock lock(cache);
        CKrMessage* m = nullptr;
        cache.FindMessage("e-" + guid, EID_SELF, &m);
        const bool inFlight = m != nullptr && m->GetMsgIdHigh() == 0 && m->GetMsgIdLow() == 0 &&
                              (m->GetStatus() == MSGSTATUS_AWAITMSGID ||
                               m->GetStatus() == MSGSTATUS_SERVER_AWAITMSGID);
        if (m != nullptr && !inFlight && m->GetStatus() != MSGSTATUS_DELETED) {
          const std::string before = m->GetXmlText();
          m->SetText(VersionText(number, version));
          edited = cache.CommitClientChange(m, before);
        }
      }
      if (edited == S_OK) Journal("edit", token);
      if (FAILED(edited)) {
        if (!fullDisk) return 5;
        Journal("refused", token);
      }
    } else if (choice >= 10) {
      // A burst: several threads add at once; each add is journalled as soon as it returns.
      constexpr int kThreads = 4;
      constexpr int kEach = 3;
      std::vector<std::thread> threads;
      std::vector<std::string> guids;
      std::mutex liveLock;
      for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kEach; ++k) {
          guids.push_back("g" + std::to_string(seed) + "-" + std::to_string(n) + "-" +
                          std::to_string(t * kEach + k));
        }
      }
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, &guids, &added, &live, &liveLock, t, n] {
          for (int k = 0; k < kEach; ++k) {
            const std::string& guid = guids[t * kEach + k];
            if (added(cache.AddMessage(Envelope(guid, n), 1), guid)) {
              std::lock_guard<std::mutex> guard(liveLock);
              live.push_back(guid);
            }
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
    } else if (choice < 5 || live.empty()) {
      const std::string guid = "g" + std::to_string(seed) + "-" + std::to_string(n);
      if (added(cache.AddMessage(Envelope(guid, n), 1), guid)) live.push_back(guid);
    } else if (choice < 8) {
      // The sender: claim the first queued message, commit, and sometimes take its reply.
      std::string claimed;
      {
        CMsgCacheLock lock(cache);
        DWORD count = 0;
        cache.GetQueuedMsgCount(&count);
        for (DWORD i = 0; i < count && claimed.empty(); ++i) {
          CKrMessage* m = nullptr;
          cache.GetQueuedMsg(i, &m);
          if (m != nullptr && cache.ClaimMessage(m, MSGSTATUS_AWAITMSGID) == S_OK) {
            claimed = m->GetGuid();
          }
        }
      }
      if (!claimed.empty()) Journal("claim", claimed);
      {
        CMsgCacheLock lock(cache);
        cache.CommitChanges(FALSE);
        CKrMessage* m = nullptr;
        cache.GetMsgByGuid(claimed, &m);
        if (m == nullptr && !claimed.empty()) {
          cache.FindMessage("e-" + claimed, EID_SELF, &m);
        }
        if (m != nullptr && random() % 2 == 0) {
          m->SetMsgId(1, n + 1);
          m->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
          cache.MapMsg(m);
          cache.CommitChanges(FALSE);
        }
      }
    } else {
      const size_t pick = random() % live.size();
      const std::string guid = live[pick];
      // Said before: a removal may be done when the kill comes, before it is acknowledged.
      Journal("removing", guid);
      const HRESULT removed =
          cache.RemoveMessageFromCache("e-" + guid, EID_SELF | EID_SKIP_DELETED, nullptr,
                                       random() % 2 == 0 ? TRUE : FALSE, TRUE);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
      if (removed == S_OK) Journal("remove", guid);
      if (random() % 3 == 0) cache.ProcessQueuedOperations();
    }
  }
  return 0;
}
