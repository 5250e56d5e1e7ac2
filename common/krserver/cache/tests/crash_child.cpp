// The process that the crash test kills: it loads the cache folder of KR_ROOT, then adds, claims,
// commits and removes messages for ever, chosen by its seed; some adds come in bursts from
// several threads at once, so their files share batches. After each operation returns it
// appends "add|claim|remove <guid>" to the journal ("removing <guid>" before a removal starts)
// (fsync) and writes one line to its output, so the parent knows how far it got. Each batch of
// files pauses briefly between its steps, so a kill often lands inside one.
//
// Usage: kr_krcache_crash_child <seed> <journal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"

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

std::string Envelope(const std::string& guid, int n) {
  CKrMessage m;
  m.SetGuid(guid);
  m.SetEntryId("e-" + guid);
  m.SetText("message " + std::to_string(n));
  m.SetSenderMsisdn("+4790000000");
  m.AddRecipient(new CMsgRecipient("Ann", "90000001", "+4790000001", 0, "", ""), 0);
  return m.GetXmlText();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  g_journal = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (g_journal < 0) return 2;
  std::mt19937 random(seed);
  CMsgCache cache;
  cache.SetFileStageHook([](CMsgFileJournal::Stage, size_t) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  cache.Serialize(0);
  std::vector<std::string> live;
  for (int n = 0; n < 100000; ++n) {
    const unsigned choice = random() % 12;
    if (choice >= 10) {
      // A burst: several threads add at once; each add is journalled as soon as it returns.
      constexpr int kThreads = 4;
      constexpr int kEach = 3;
      std::vector<std::thread> threads;
      std::vector<std::string> guids;
      for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kEach; ++k) {
          guids.push_back("g" + std::to_string(seed) + "-" + std::to_string(n) + "-" +
                          std::to_string(t * kEach + k));
        }
      }
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, &guids, t, n] {
          for (int k = 0; k < kEach; ++k) {
            const std::string& guid = guids[t * kEach + k];
            if (cache.AddMessage(Envelope(guid, n), 1) != S_OK) std::_Exit(4);
            Journal("add", guid);
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      live.insert(live.end(), guids.begin(), guids.end());
    } else if (choice < 5 || live.empty()) {
      const std::string guid = "g" + std::to_string(seed) + "-" + std::to_string(n);
      if (cache.AddMessage(Envelope(guid, n), 1) != S_OK) return 4;
      live.push_back(guid);
      Journal("add", guid);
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
