// SMS throughput of the engine beside the client core it drives, in one run:
//  - the client-core loop: SMS queued through KrSendMessage in this process and collected
//    through message 1547 (bench/clientcore);
//  - the engine loop: the same number of SMS handed to KrServer through AddMsg over the local
//    server, KrServer registered in a sandbox root and started by COM.
// Each loop has a fresh msgserver in memory over HTTPS, with the same dispatch threads and the
// same LogLevel. The engine loop ends when every message holds its server id in the engine's
// message files (written through on every change, so what they hold is what survives): msgserver's
// own count is watched while it runs (no per-message COM calls), then the files are read. Only then
// is the cache read back through GetMsg, as the check of the run, with the clock stopped: it is the
// slowest way a client reads the cache (each read also clears the message's "new" mark, a write),
// not part of sending.
// After the 2,000-message run the engine runs again at 500 and at 8,000 messages (each with a fresh
// msgserver and an empty cache) for the time per message as the cache grows and the peak RSS.
// Beside each engine run, in the engine's own message folder, the floor a durable add allows on
// this disk (a file written, flushed and renamed, then its folder flushed, one message after
// another: each AddMsg answers only once its message is on disk) is measured just before the adds
// and just after the run; it prints engine/core, floor/core and engine/floor (goal: the engine at
// 0.7 of the floor or better).
// It also prints the time from starting KrServer to its class objects registered (the
// activation that starts it, which waits for them) and the engine's idle RSS after Initialize
// with an empty cache. Build it with the release preset. The sandbox root (and with it the
// engine's message cache, written through on every change) lives in $TMPDIR, else /tmp.
//
//   kr_engine_bench [--messages N] [--threads N] [--log-level N] [--scale SMALL,LARGE | --no-scale]
// KR_BENCH_KEEP set: a failed run's folder (logs, cache, msgserver data) is kept.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/clientcore/core_loop.h"
#include "common/krserver/app/KrServerInterfaces.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/CMsgRecipient.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "platform/com/com_runtime.h"
#include "platform/com/oleauto.h"
#include "platform/framework/atl_base.h"
#include "platform/sync/processes.h"
#include "platform/sync/waits.h"
#include "platform/window/broker.h"
#include "platform/window/window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kEngineRoot = "Software\\Korvanta\\OutlookAddin\\2.0";
// How often msgserver's count is asked while the engine sends; the figure's resolution.
constexpr auto kPoll = std::chrono::milliseconds(10);
// How often the message files are read once msgserver has answered every send.
constexpr auto kRecordPoll = std::chrono::milliseconds(2);
// A run whose count stops moving this long has failed; not a measure of anything.
constexpr auto kStall = std::chrono::seconds(60);

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A BSTR owned for its lifetime.
class Text {
 public:
  explicit Text(const std::string& text) : bstr_(platform::com::BstrFromAnsi(text)) {}
  ~Text() { SysFreeString(bstr_); }
  Text(Text&& other) noexcept : bstr_(other.bstr_) { other.bstr_ = nullptr; }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  Text& operator=(Text&&) = delete;
  operator BSTR() const { return bstr_; }

 private:
  BSTR bstr_;
};

std::string EntryId(int i) {
  return "BENCH-" + std::to_string(i);
}

// The envelope the mail client hands over for one SMS.
std::string Envelope(int i) {
  CKrMessage m;
  m.SetEntryId(EntryId(i));
  m.SetText(benchloop::kText);
  m.SetSenderMsisdn(benchloop::kSender);
  m.SetMessageType(CKrMessage::kMessageTypeSms);
  m.AddRecipient(
      new CMsgRecipient("Bench", benchloop::kRecipient, benchloop::kRecipient, 0, "", ""), 0);
  m.SetStatus(MSGSTATUS_PENDING, 1);
  return m.GetXmlText();
}

// Resident set of a process in KiB, or -1.
long ResidentKb(DWORD pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

DWORD EnginePid() {
  HWND gui = FindWindowA(nullptr, "KrGUIManagementWindow");
  DWORD pid = 0;
  if (gui != nullptr) GetWindowThreadProcessId(gui, &pid);
  return pid;
}

// One pass over the engine's cache: how many of the benchmark's messages hold a server id, and
// how many of those ended in error.
struct ReadBack {
  int withId = 0;
  int failed = 0;
  bool ok = false;
  std::map<int, int> withoutIdByStatus;  // what a failed run reports
  std::vector<std::string> guids;        // the request identifiers the cache holds
};

ReadBack ReadCache(ICKrApplication* app) {
  ReadBack r;
  ULONG count = 0;
  if (app->GetMsgCount(&count) != S_OK) return r;
  for (ULONG i = 0; i < count; ++i) {
    BSTR xml = nullptr;
    if (app->GetMsg(i, &xml) != S_OK) return r;
    const std::string text = platform::com::AnsiFromBstr(xml);
    SysFreeString(xml);
    CKrMessage m;
    if (m.Construct(text) != S_OK || m.GetEntryId().rfind("BENCH-", 0) != 0) continue;
    r.guids.push_back(m.GetGuid());
    if (m.GetMsgIdHigh() != 0 || m.GetMsgIdLow() != 0)
      ++r.withId;
    else
      ++r.withoutIdByStatus[m.GetStatus()];
    if (m.GetStatus() == MSGSTATUS_ERROR) ++r.failed;
  }
  r.ok = true;
  return r;
}

// The folder of the engine's message files under the sandbox root, or empty when there is none.
std::string CacheFolder(const std::string& root) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "MsgCache" && it->is_directory(ec)) return it->path().string();
  }
  return {};
}

// "msg<number>.xml": a message's file (not a temporary or spare file beside it).
bool IsMessageFile(const std::string& name) {
  if (name.size() < 8 || name.rfind("msg", 0) != 0 || name.substr(name.size() - 4) != ".xml")
    return false;
  for (size_t i = 3; i + 4 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Reads the engine's message files for the benchmark's messages that hold no server id yet. A
// file seen holding one is not read again while it keeps its inode: every new version of a file
// is swapped in whole, under a new inode. A message whose file went is final.
class FileScan {
 public:
  // The benchmark's message files without a server id, or -1 when the folder cannot be read.
  int WithoutId(const std::string& folder) {
    std::error_code ec;
    int open = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!IsMessageFile(name)) continue;
      struct stat st {};
      if (stat(it->path().c_str(), &st) != 0) continue;  // gone meanwhile: final
      const auto known = withId_.find(name);
      if (known != withId_.end() && known->second == st.st_ino) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      const Ids ids = IdsOf(text.str());
      if (!ids.read) {
        ++open;  // read again next time
        continue;
      }
      if (ids.entryId.rfind("BENCH-", 0) != 0) continue;
      if (ids.high != "0" || ids.low != "0")
        withId_[name] = st.st_ino;
      else
        ++open;
    }
    return ec ? -1 : open;
  }

 private:
  struct Ids {
    bool read = false;
    std::string entryId, high, low;
  };

  // The entry id and server id of a message file, from its "msgid" element as the engine writes
  // it; a file of any other shape is read whole.
  static Ids IdsOf(const std::string& text) {
    Ids ids;
    const size_t open = text.find("<msgid ");
    const size_t close = open == std::string::npos ? open : text.find('>', open);
    auto attribute = [&](const char* name, std::string* value) {
      const std::string key = std::string(" ") + name + "=\"";
      const size_t at = text.find(key, open);
      if (at == std::string::npos || at > close) return false;
      const size_t end = text.find('"', at + key.size());
      if (end == std::string::npos || end > close) return false;
      *value = text.substr(at + key.size(), end - at - key.size());
      return true;
    };
    if (close != std::string::npos && attribute("entryid", &ids.entryId) &&
        attribute("high", &ids.high) && attribute("low", &ids.low)) {
      ids.read = true;
      return ids;
    }
    CKrMessage m;
    if (m.Construct(text) != S_OK) return ids;
    ids.read = true;
    ids.entryId = m.GetEntryId();
    ids.high = std::to_string(m.GetMsgIdHigh());
    ids.low = std::to_string(m.GetMsgIdLow());
    return ids;
  }

  std::map<std::string, ino_t> withId_;
};

// msgserver's send log against the cache: each cached message's request identifier sent exactly
// once, and no send the cache does not know. Prints what differs; true when nothing does.
bool SendLogMatches(const msgserver::testing::ServerProcess& server, const ReadBack& back) {
  const std::string log =
      msgserver::testing::Get(server.url() + "/__requests", server.ca_file()).body;
  std::map<std::string, int> sends;
  const std::string keyword = "reqsend00: ";
  for (size_t at = log.find(keyword); at != std::string::npos; at = log.find(keyword, at + 1)) {
    const size_t begin = at + keyword.size();
    const size_t end = log.find_first_of(",\r\n", begin);
    ++sends[log.substr(begin, end == std::string::npos ? std::string::npos : end - begin)];
  }
  int once = 0, twice = 0, never = 0, unknown = 0;
  std::map<std::string, int> cached;
  for (const std::string& guid : back.guids) ++cached[guid];
  for (const auto& [guid, n] : cached) {
    const auto it = sends.find(guid);
    const int sent = it == sends.end() ? 0 : it->second;
    if (sent == 0)
      ++never;
    else if (sent == 1 && n == 1)
      ++once;
    else
      ++twice;
  }
  for (const auto& [guid, n] : sends)
    if (cached.find(guid) == cached.end()) unknown += n;
  std::printf(
      "send log against the cache: %d sent once, %d more than once, %d never, %d sends "
      "of no cached message\n",
      once, twice, never, unknown);
  return twice == 0 && never == 0 && unknown == 0;
}

struct EngineRun {
  double seconds = -1;
  double startMs = -1;
  long idleKb = -1;
  int readBacks = 0;
  // Where the time went: Initialize, waiting for idle, the AddMsg calls, until msgserver counted
  // every send, then until the message files held every server id (the clock stops there), the
  // check's read-backs, and UnInitialize to the process's end.
  double initializeS = 0, idleS = 0, addS = 0, countedS = 0, recordedS = 0, readBackS = 0,
         uninitS = 0, endS = 0;
  std::string cacheFolder;
  // The floor's seconds per message, measured before and after the engine's run.
  double floorBefore = -1, floorAfter = -1;
  bool ended = false;
  long peakKb = -1;
  bool logMatches = false;
};

// The engine's own count of its message-file writes, from the line its UnInitialize traces into
// its log somewhere under `root`; empty when no log holds it (a LogLevel below 3).
std::string CacheFileLine(const std::string& root) {
  constexpr const char* kKey = "Cache files: ";
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(kKey);
      if (at != std::string::npos) return line.substr(at + std::strlen(kKey));
    }
  }
  return {};
}

// "N written, N removed, N batches, N file flushes, N folder flushes, N us flushing files, N us
// flushing folders" -> the flushes and the time they took per message. The line counts the whole
// session, the check's read-backs included (each read clears the message's "new" mark: a write).
void PrintFlushesPerMessage(const std::string& line, int messages) {
  unsigned long long written = 0, removed = 0, batches = 0, files = 0, folders = 0;
  unsigned long long fileMicros = 0, folderMicros = 0;
  const int fields =
      line.empty()
          ? 0
          : std::sscanf(line.c_str(),
                        "%llu written, %llu removed, %llu batches, %llu file flushes, "
                        "%llu folder flushes, %llu us flushing files, %llu us flushing "
                        "folders",
                        &written, &removed, &batches, &files, &folders, &fileMicros, &folderMicros);
  if (fields < 5) {
    std::printf("flushes per message: not known (no cache line in the engine's log)\n");
    return;
  }
  std::printf(
      "flushes per message, the check's read-back included: %.2f file + %.2f folder (%llu "
      "batches, %llu files written, %llu removed)",
      static_cast<double>(files) / messages, static_cast<double>(folders) / messages, batches,
      written, removed);
  if (fields == 7)
    std::printf("; flushing took %.3f ms (files) + %.3f ms (folders) per message",
                fileMicros / 1000.0 / messages, folderMicros / 1000.0 / messages);
  std::printf("\n");
}

// The floor a durable add allows on this disk: one file written, flushed and renamed into place
// and its folder flushed, one message after another, as a one-at-a-time add needs at least. Run
// in the engine's own folder beside the engine's run (before and after it), under a name the
// engine's loader leaves alone. Answers the seconds per message, or a negative value.
double FloorSecondsPerMessage(const std::string& folder, int cycles) {
  const std::string target = folder + "/floor-probe.xml";
  const std::string temp = folder + "/floor-probe.xml.next";
  const std::string bytes = Envelope(0);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const auto start = Clock::now();
  bool ok = true;
  for (int i = 0; i < cycles && ok; ++i) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         fsync(fd) == 0;
    if (fd >= 0) close(fd);
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0 && fsync(dir) == 0;
  }
  const double seconds = Since(start);
  close(dir);
  unlink(target.c_str());
  return ok ? seconds / cycles : -1;
}

// The engine loop against `server`; the settings are seeded already.
// `sandbox` is the root KrServer keeps everything under.
EngineRun RunEngine(int count, const msgserver::testing::ServerProcess& server,
                    const std::string& sandbox) {
  EngineRun run;
  CComPtr<ICKrApplication> app;
  const auto started = Clock::now();
  if (app.CoCreateInstance("KrServer.CKrApplication", nullptr, CLSCTX_LOCAL_SERVER) != S_OK) {
    std::fprintf(stderr, "KrServer did not start\n");
    return run;
  }
  run.startMs = Since(started) * 1000;
  auto phase = Clock::now();
  {
    Text root(""), name("OutlookAddin"), version("4.6.0");
    const HRESULT hr = app->Initialize(root, name, version);
    if (hr != S_OK) {
      std::fprintf(stderr, "Initialize answered 0x%08X\n", static_cast<unsigned>(hr));
      return run;
    }
  }
  run.initializeS = Since(phase);
  phase = Clock::now();
  const DWORD pid = EnginePid();
  auto sample = [&] {
    if (pid != 0) run.peakKb = std::max(run.peakKb, ResidentKb(pid));
  };
  // A failed run still ends the engine in order, so nothing writes into a folder being removed.
  auto failed = [&] {
    const auto at = Clock::now();
    app->UnInitialize();
    std::fprintf(stderr, "UnInitialize after the failure: %.2f s\n", Since(at));
    return run;
  };
  // Idle: nothing queued, nothing due.
  const auto idleBy = Clock::now() + kStall;
  while (app->IsIdle() != S_OK && Clock::now() < idleBy) std::this_thread::sleep_for(kPoll);
  if (pid != 0) run.idleKb = ResidentKb(pid);
  run.idleS = Since(phase);

  // Built beforehand: the envelopes are the caller's work, not the engine's.
  std::vector<Text> envelopes;
  envelopes.reserve(count);
  for (int i = 0; i < count; ++i) envelopes.emplace_back(Envelope(i));

  // The floor in the engine's folder, with the engine idle: before its run and again after.
  const int floorCycles = std::clamp(count / 4, 100, 500);
  const std::string floorFolder = CacheFolder(sandbox);
  if (!floorFolder.empty()) run.floorBefore = FloorSecondsPerMessage(floorFolder, floorCycles);

  const long long before = benchloop::ServerSentCount(server);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (app->AddMsg(envelopes[i], VARIANT_TRUE) != S_OK) {
      std::fprintf(stderr, "AddMsg failed at message %d\n", i);
      return failed();
    }
  }
  run.addS = Since(start);
  long long sent = 0, seen = -1;
  auto moved = Clock::now();
  while ((sent = benchloop::ServerSentCount(server) - before) < count) {
    if (sent != seen) {
      seen = sent;
      moved = Clock::now();
    } else if (Clock::now() - moved > kStall) {
      std::fprintf(stderr, "gave up: msgserver counted %lld of %d\n", sent, count);
      return failed();
    }
    sample();
    std::this_thread::sleep_for(kPoll);
  }
  run.countedS = Since(start);
  // msgserver has answered every send; the engine may still be recording the last answers.
  phase = Clock::now();
  const std::string folder = CacheFolder(sandbox);
  if (folder.empty()) {
    std::fprintf(stderr, "the engine's message folder is not under %s\n", sandbox.c_str());
    return failed();
  }
  run.cacheFolder = folder;
  FileScan scan;
  int open = -1, seenOpen = -1;
  while ((open = scan.WithoutId(folder)) != 0) {
    if (open < 0) {
      std::fprintf(stderr, "cannot read %s\n", folder.c_str());
      return failed();
    }
    if (open != seenOpen) {
      seenOpen = open;
      moved = Clock::now();
    } else if (Clock::now() - moved > kStall) {
      std::fprintf(stderr, "gave up: %d message files still without a server id\n", open);
      return failed();
    }
    sample();
    std::this_thread::sleep_for(kRecordPoll);
  }
  const double seconds = Since(start);
  run.recordedS = Since(phase);
  run.floorAfter = FloorSecondsPerMessage(folder, floorCycles);
  // The check, with the clock stopped: the cache read back through COM agrees, message by message,
  // and with msgserver's send log. Read again only while the engine still records ids.
  phase = Clock::now();
  ReadBack back;
  int recorded = -1;
  moved = Clock::now();
  for (;;) {
    back = ReadCache(app);
    ++run.readBacks;
    sample();
    if (!back.ok || back.withId >= count) break;
    if (back.withId > recorded) {
      recorded = back.withId;
      moved = Clock::now();
    } else if (Clock::now() - moved > kStall) {
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  run.readBackS = Since(phase);
  if (!back.ok || back.withId < count || back.failed != 0) {
    std::fprintf(stderr, "read back: %d of %d hold a server id, %d failed\n", back.withId, count,
                 back.failed);
    for (const auto& [status, n] : back.withoutIdByStatus)
      std::fprintf(stderr, "  without an id: %d in status %d\n", n, status);
    if (back.ok) SendLogMatches(server, back);
    return failed();
  }
  run.logMatches = SendLogMatches(server, back);
  if (!run.logMatches) return failed();
  run.seconds = seconds;
  sample();
  phase = Clock::now();
  app->UnInitialize();
  run.uninitS = Since(phase);
  phase = Clock::now();
  app.Release();
  // The engine ends by itself a few seconds after its last client; wait so the sandbox can go.
  if (pid != 0) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process != nullptr) {
      run.ended = WaitForSingleObject(process, 120000) == WAIT_OBJECT_0;
      CloseHandle(process);
    }
  }
  run.endS = Since(phase);
  return run;
}

bool Number(const char* text, int min, int max, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < min || value > max) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int messages = 2000;
  int threads = 4;
  int logLevel = 5;  // the engine's own default
  int scaleSmall = 500, scaleLarge = 8000;
  auto scalePair = [&](const char* text) {
    int a = 0, b = 0;
    char tail = 0;
    if (std::sscanf(text, "%d,%d%c", &a, &b, &tail) != 2 || a < 1 || b < a || b > 1000000)
      return false;
    scaleSmall = a;
    scaleLarge = b;
    return true;
  };
  for (int i = 1; i < argc;) {
    if (std::strcmp(argv[i], "--no-scale") == 0) {
      scaleSmall = scaleLarge = 0;
      ++i;
      continue;
    }
    const bool ok =
        i + 1 < argc &&
        ((std::strcmp(argv[i], "--messages") == 0 && Number(argv[i + 1], 1, 1000000, &messages)) ||
         (std::strcmp(argv[i], "--threads") == 0 && Number(argv[i + 1], 1, 64, &threads)) ||
         (std::strcmp(argv[i], "--log-level") == 0 && Number(argv[i + 1], 0, 100, &logLevel)) ||
         (std::strcmp(argv[i], "--scale") == 0 && scalePair(argv[i + 1])));
    if (!ok) {
      std::fprintf(stderr,
                   "usage: kr_engine_bench [--messages N] [--threads 1..64] [--log-level N] "
                   "[--scale SMALL,LARGE | --no-scale]\n");
      return 2;
    }
    i += 2;
  }

  benchloop::Workspace ws;
  if (!ws.Make("kr-engine-bench-XXXXXX")) {
    std::perror("mkdtemp");
    return 1;
  }
  // Everything KrServer reads and registers stays in this sandbox root; it inherits it.
  setenv("KR_ROOT", (ws.root + "/root").c_str(), 1);
  std::filesystem::create_directories(ws.root + "/root");
  const std::string install = ws.root + "/install";
  if (!benchloop::PrepareInstall(install)) {
    std::fprintf(stderr, "kr_engine_bench: cannot prepare the install folder\n");
    return 1;
  }
  std::printf("%d SMS, %d threads, LogLevel %d, msgserver in memory over HTTPS\n", messages,
              threads, logLevel);
  std::fflush(stdout);

  // The client core alone.
  double coreSeconds = -1;
  {
    msgserver::testing::ServerProcess server;
    if (!benchloop::StartServer(server, ws.root + "/core-server", ws.root + "/tls")) return 1;
    setenv("KR_CA_FILE", server.ca_file().c_str(), 1);
    if (!benchloop::SeedCoreSettings("Software\\Korvanta\\KrBench\\2.0", install, server.port(),
                                     threads, static_cast<DWORD>(logLevel))) {
      std::fprintf(stderr, "kr_engine_bench: cannot seed the registry\n");
      return 1;
    }
    coreSeconds = benchloop::RunCoreLoop("KrBench", messages);
    server.Stop();
  }

  // The engine over the local server, the same client core inside it. Every run has a fresh
  // msgserver; the engine's message files of a run are removed after its process has ended, so the
  // next starts with an empty cache.
  const std::string root = kEngineRoot;
  if (std::system(("'" KR_SERVER_BINARY "' /RegServer")) != 0) {
    std::fprintf(stderr, "kr_engine_bench: KrServer /RegServer failed\n");
    return 1;
  }
  if (FAILED(CoInitialize(nullptr))) return 1;
  RegisterKrServerInterfaces();
  int serverRuns = 0;
  auto engineAt = [&](int count) {
    EngineRun run;
    msgserver::testing::ServerProcess server;
    const std::string data = ws.root + "/engine-server-" + std::to_string(serverRuns++);
    if (!benchloop::StartServer(server, data, ws.root + "/tls")) return run;
    if (!benchloop::SeedCoreSettings(root, install, server.port(), threads,
                                     static_cast<DWORD>(logLevel)) ||
        !benchloop::SetString(root, "DefaultAccount", benchloop::kAccount) ||
        !benchloop::SetDword(root, "TruncationMode", 1)) {
      std::fprintf(stderr, "kr_engine_bench: cannot seed the registry\n");
      return run;
    }
    run = RunEngine(count, server, ws.root + "/root");
    server.Stop();
    if (!run.cacheFolder.empty() && run.ended) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(run.cacheFolder, ec))
        std::filesystem::remove_all(entry.path(), ec);
    }
    return run;
  };
  EngineRun engine = engineAt(messages);
  // Read now: the later runs trace their own counts into the same log.
  const std::string cacheLine = CacheFileLine(ws.root);
  EngineRun small, large;
  if (engine.seconds > 0 && scaleSmall > 0) {
    small = engineAt(scaleSmall);
    if (small.seconds > 0) large = engineAt(scaleLarge);
  }
  CoUninitialize();

  if (coreSeconds <= 0 || engine.seconds <= 0) {
    std::fprintf(stderr, "kr_engine_bench: a run failed\n");
    if (getenv("KR_BENCH_KEEP") != nullptr) {
      std::fprintf(stderr, "kept for a look: %s\n", ws.root.c_str());
      ws.root.clear();
    }
    return 1;
  }
  const double coreRate = messages / coreSeconds;
  const double engineRate = messages / engine.seconds;
  std::printf("client core: %8.1f SMS/s (%.2f s)\n", coreRate, coreSeconds);
  std::printf("engine:      %8.1f SMS/s (%.2f s)\n", engineRate, engine.seconds);
  std::printf("ratio engine/core: %.2f at LogLevel %d\n", engineRate / coreRate, logLevel);
  // The floor: a durable add needs a file flush and a folder flush, one add after another.
  const double floorSeconds = engine.floorBefore > 0 && engine.floorAfter > 0
                                  ? (engine.floorBefore + engine.floorAfter) / 2
                                  : std::max(engine.floorBefore, engine.floorAfter);
  if (floorSeconds > 0) {
    const double floorRate = 1 / floorSeconds;
    std::printf(
        "floor (write, flush, rename, folder flush per message in the engine's folder): %.1f "
        "SMS/s (%.3f ms before the run, %.3f ms after)\n",
        floorRate, engine.floorBefore * 1000, engine.floorAfter * 1000);
    if (floorRate < coreRate) {
      std::printf("engine/core %.2f, floor/core %.2f, engine/floor %.2f (goal >= 0.70)%s\n",
                  engineRate / coreRate, floorRate / coreRate, engineRate / floorRate,
                  engineRate / floorRate >= 0.70 ? "" : "  -- goal missed");
    } else {
      // Flushes cost less than the client core's pace (a folder in memory): the core binds.
      std::printf(
          "engine/core %.2f (goal >= 0.85 where the floor does not bind)%s, floor/core %.2f, "
          "engine/floor %.2f\n",
          engineRate / coreRate, engineRate / coreRate >= 0.85 ? "" : "  -- goal missed",
          floorRate / coreRate, engineRate / floorRate);
    }
  } else {
    std::printf("floor: not measured (the engine's folder was not found)\n");
  }
  std::printf(
      "engine phases (s): Initialize %.2f, to idle %.2f, AddMsg calls %.2f, msgserver "
      "counted all %.2f, files held every id %.3f later; after the clock: %d read-back%s "
      "%.2f, UnInitialize %.2f, last release to exit %.2f%s\n",
      engine.initializeS, engine.idleS, engine.addS, engine.countedS, engine.recordedS,
      engine.readBacks, engine.readBacks == 1 ? "" : "s", engine.readBackS, engine.uninitS,
      engine.endS, engine.ended ? "" : " (still running)");
  std::printf("KrServer start to class objects registered: %.1f ms\n", engine.startMs);
  std::printf("KrServer idle RSS after Initialize, empty cache: %.1f MiB\n",
              engine.idleKb / 1024.0);
  std::printf(
      "engine time per message: %.3f ms; UnInitialize %.2f s; peak RSS %.1f MiB (goal "
      "< 150)\n",
      engine.seconds * 1000.0 / messages, engine.uninitS, engine.peakKb / 1024.0);
  PrintFlushesPerMessage(cacheLine, messages);
  if (scaleSmall > 0) {
    if (small.seconds <= 0 || large.seconds <= 0) {
      std::fprintf(stderr, "kr_engine_bench: a scale run failed\n");
      return 1;
    }
    const double smallMs = small.seconds * 1000.0 / scaleSmall;
    const double largeMs = large.seconds * 1000.0 / scaleLarge;
    std::printf(
        "engine at %d SMS: %.3f ms per message; at %d SMS: %.3f ms per message, %.2f times "
        "(goal <= 1.5); peak RSS %.1f MiB (goal < 150); UnInitialize %.2f s\n",
        scaleSmall, smallMs, scaleLarge, largeMs, largeMs / smallMs, large.peakKb / 1024.0,
        large.uninitS);
  }
  return 0;
}
