// The per-user window broker: handle allocation, the published-window records, the listener that
// receives messages from other processes, delivery to them, and registered message numbers.
//
// Layout under platform::RunDir() (0700):
//   hwnd.counter        next free handle value (flock'ed), handed out in blocks of 64
//   window-messages     registered message names, one hex-encoded name a line (flock'ed)
//   windows/<hwnd>      one record per published window:
//                       "pid tid start message_only len len display_id\n" followed by the class
//                       name and the title (display_id: the X window showing it, 0 for none)
//   window-<pid>.sock   the listener of process <pid> (0600; removed when the process ends, and
//                       by the next listener to start when the process was killed)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <dirent.h>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/base/file_stamp.h"
#include "platform/base/local_socket.h"
#include "platform/base/paths.h"
#include "platform/base/process_exit.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/wait_core.h"
#include "platform/window/broker.h"
#include "platform/window/window_internal.h"

namespace platform::wm {
namespace {

constexpr std::uint32_t kFirstHandle = 0x00020000;
constexpr std::uint32_t kLastHandle = 0x7FFFFFFE;
constexpr std::uint32_t kHandleBlock = 64;
constexpr std::uint32_t kMagic = 0x4D57524B;  // "KRWM"
constexpr std::uint32_t kMaxPayload = 64u << 20;

enum Op : std::uint32_t { kPost = 1, kSend = 2, kNotify = 3 };

struct Request {
  std::uint32_t magic;
  std::uint32_t op;
  std::uint32_t hwnd;
  std::uint32_t msg;
  std::uint64_t wparam;
  std::int64_t lparam;
  std::uint64_t copy_data;  // COPYDATASTRUCT.dwData
  std::uint32_t copy_len;   // payload bytes that follow
  std::uint32_t has_copy;
};

struct ReplyFrame {
  std::uint32_t status;  // 0 or a Win32 error
  std::uint32_t pad;
  std::int64_t result;
};

std::string HandleName(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%08x", value);
  return buf;
}

std::string WindowsDir(const std::string& run) {
  return run + "/windows";
}

bool EnsureWindowsDir(const std::string& run) {
  const std::string dir = WindowsDir(run);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

std::string SocketPath(const std::string& run, DWORD pid) {
  return run + "/window-" + std::to_string(pid) + ".sock";
}

bool WriteAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Each read or write of a broker socket gives up after this long without progress.
constexpr timeval kIoLimit{5, 0};
// A whole request must arrive within this, however slowly its bytes trickle in.
constexpr auto kRequestLimit = std::chrono::seconds(30);

void SetIoLimits(int fd, bool reads) {
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kIoLimit, sizeof(kIoLimit));
  if (reads) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kIoLimit, sizeof(kIoLimit));
}

bool ReadAll(
    int fd, void* data, size_t size,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  auto* p = static_cast<char*>(data);
  while (size) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The start time of a process (clock ticks since boot), or 0 when it is not running.
std::uint64_t ProcessStartTime(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Fields after the name start with the state (field 3); the start time is field 22.
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return 0;
  if (fields.fail()) return 0;
  std::string state = line.substr(close + 2, 1);
  if (state == "Z" || state == "X") return 0;  // a zombie has no windows any more
  return std::stoull(field);
}

std::uint64_t MyStartTime() {
  static const std::uint64_t start = ProcessStartTime(GetCurrentProcessId());
  return start;
}

struct Record {
  RemoteWindow window;
  std::uint64_t start = 0;
};

bool ReadRecord(const std::string& path, Record* out) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0 && data.size() < 1 << 20)
    data.append(buf, static_cast<size_t>(n));
  close(fd);
  const auto eol = data.find('\n');
  if (eol == std::string::npos) return false;
  unsigned long pid = 0, tid = 0, mo = 0;
  unsigned long long start = 0;
  size_t class_len = 0, title_len = 0;
  unsigned long display_id = 0;
  if (std::sscanf(data.substr(0, eol).c_str(), "%lu %lu %llu %lu %zu %zu %lu", &pid, &tid, &start,
                  &mo, &class_len, &title_len, &display_id) < 6)
    return false;
  out->window.display_id = static_cast<std::uint32_t>(display_id);
  if (data.size() - eol - 1 != class_len + title_len) return false;
  out->window.process_id = static_cast<DWORD>(pid);
  out->window.thread_id = static_cast<DWORD>(tid);
  out->window.message_only = mo != 0;
  out->window.class_name = data.substr(eol + 1, class_len);
  out->window.title = data.substr(eol + 1 + class_len, title_len);
  out->start = start;
  return true;
}

// The record under `value` when another process (live or not) wrote it, with its handle.
bool OthersRecord(const std::string& path, std::uint32_t value, Record* out) {
  if (!ReadRecord(path, out)) return false;
  if (out->window.process_id == GetCurrentProcessId() && out->start == MyStartTime()) return false;
  out->window.hwnd = ToHwnd(value);
  return true;
}

// A record of a live process other than this one; stale records are removed.
bool LiveRemoteRecord(const std::string& path, std::uint32_t value, RemoteWindow* out) {
  Record r;
  if (!OthersRecord(path, value, &r)) return false;
  if (ProcessStartTime(r.window.process_id) != r.start) {
    unlink(path.c_str());  // the process died (or its pid was reused): prune
    return false;
  }
  *out = r.window;
  return true;
}

// ---- listener -------------------------------------------------------------------------------

struct Connection {
  int fd = -1;
  MessageSender peer;
  std::mutex write_mu;
  ~Connection() {
    if (fd >= 0) close(fd);
  }
  void Answer(DWORD status, LRESULT result) {
    ReplyFrame reply{status, 0, result};
    std::lock_guard lock(write_mu);
    WriteAll(fd, &reply, sizeof(reply));
  }
};

// Messages that may cross processes: their parameters are plain integers, except WM_COPYDATA,
// whose payload is copied.
bool AllowedAcrossProcesses(UINT msg) {
  if (msg >= WM_USER) return true;
  switch (msg) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_QUIT:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_COPYDATA:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_ACTIVATEAPP:
      return true;
  }
  return false;
}

void HandleRequest(const std::shared_ptr<Connection>& conn) {
  // The listener serves every peer: one that sends slowly gets a bounded share of it.
  const auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
  Request req{};
  if (!ReadAll(conn->fd, &req, sizeof(req), deadline) || req.magic != kMagic ||
      req.copy_len > kMaxPayload) {
    shutdown(conn->fd, SHUT_RDWR);
    return;
  }
  auto payload = std::make_shared<std::vector<char>>(sizeof(COPYDATASTRUCT) + req.copy_len);
  if (req.copy_len &&
      !ReadAll(conn->fd, payload->data() + sizeof(COPYDATASTRUCT), req.copy_len, deadline)) {
    shutdown(conn->fd, SHUT_RDWR);
    return;
  }
  HWND hwnd = ToHwnd(req.hwnd);
  const DWORD owner = OwnerThread(hwnd);
  if (!owner) {
    conn->Answer(ERROR_INVALID_WINDOW_HANDLE, 0);
    return;
  }
  if (!AllowedAcrossProcesses(req.msg) ||
      (req.msg == WM_COPYDATA && (req.op == kPost || !req.has_copy))) {
    conn->Answer(ERROR_MESSAGE_SYNC_ONLY, 0);
    return;
  }
  LPARAM lparam = static_cast<LPARAM>(req.lparam);
  if (req.msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(payload->data());
    cds->dwData = static_cast<ULONG_PTR>(req.copy_data);
    cds->cbData = req.copy_len;
    cds->lpData = req.copy_len ? payload->data() + sizeof(COPYDATASTRUCT) : nullptr;
    lparam = reinterpret_cast<LPARAM>(cds);
  }
  if (req.op == kPost) {
    PostedMessage p;
    p.msg = MSG{hwnd,
                req.msg,
                static_cast<WPARAM>(req.wparam),
                lparam,
                static_cast<DWORD>(GetClock().MonotonicMs()),
                POINT{}};
    p.sender = conn->peer;
    // Answer before posting: the message may end this process (WM_CLOSE) before a later answer
    // is written. A window that dies in between loses the message, as a posted one would.
    bool alive;
    {
      std::lock_guard lock(WaitMutex());
      auto q = QueueOfLocked(owner);
      alive = q && q->alive;
    }
    conn->Answer(alive ? 0 : ERROR_INVALID_WINDOW_HANDLE, 0);
    if (alive) PostToThread(owner, p);
    return;
  }
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->msg = req.msg;
  sent->wparam = static_cast<WPARAM>(req.wparam);
  sent->lparam = lparam;
  sent->sender = conn->peer;
  sent->keep = payload;
  sent->notify = req.op == kNotify;
  if (sent->notify) {
    // As with posts, the answer goes first.
    conn->Answer(0, 0);
    QueueSent(owner, sent);
    return;
  }
  sent->on_reply = [conn](LRESULT r) { conn->Answer(0, r); };
  if (!QueueSent(owner, sent)) {
    sent->on_reply = nullptr;
    conn->Answer(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
}

void ListenLoop(int listen_fd) {
  std::vector<std::shared_ptr<Connection>> conns;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{listen_fd, POLLIN, 0});
    for (auto& c : conns) fds.push_back(pollfd{c->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::vector<std::shared_ptr<Connection>> keep;
    for (size_t i = 1; i < fds.size(); ++i) {
      auto& conn = conns[i - 1];
      if (fds[i].revents & POLLIN) {
        char probe;
        const ssize_t n = recv(conn->fd, &probe, 1, MSG_PEEK);
        if (n > 0) {
          HandleRequest(conn);
          keep.push_back(conn);
          continue;
        }
      } else if (!(fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        keep.push_back(conn);
        continue;
      }
      // Closed by the peer: replies still owed hold the connection until they are written.
    }
    conns.swap(keep);
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ucred cred{};
      socklen_t len = sizeof(cred);
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(fd);  // only the same user may talk to our windows
        continue;
      }
      // A peer that stops in the middle of a request, or never reads its answers, must not stall
      // every other peer.
      SetIoLimits(fd, true);
      auto conn = std::make_shared<Connection>();
      conn->fd = fd;
      conn->peer.process_id = static_cast<DWORD>(cred.pid);
      conn->peer.user_id = cred.uid;
      conn->peer.thread_id = 0;
      conn->peer.other_process = true;
      conns.push_back(conn);
    }
  }
}

std::mutex& ListenerMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Removes the listening sockets of processes that are gone (they end without removing theirs
// when killed). A live process keeps its socket, whoever it is.
void PruneDeadSockets(const std::string& run) {
  DIR* dir = opendir(run.c_str());
  if (!dir) return;
  std::vector<std::string> dead;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    constexpr std::string_view kPrefix = "window-", kSuffix = ".sock";
    if (name.size() <= kPrefix.size() + kSuffix.size() ||
        name.compare(0, kPrefix.size(), kPrefix) ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix))
      continue;
    const std::string digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) dead.push_back(run + "/" + name);
  }
  closedir(dir);
  for (const auto& path : dead) unlink(path.c_str());
}

// Starts this process's listener for a run folder (once per folder); its socket is removed when
// the process ends.
bool EnsureListener(const std::string& run) {
  static auto* started = new std::vector<std::string>;
  std::lock_guard lock(ListenerMutex());
  for (auto& s : *started)
    if (s == run) return true;
  PruneDeadSockets(run);
  const std::string path = SocketPath(run, GetCurrentProcessId());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unlink(path.c_str());  // left by an earlier process that had our pid
  std::string error;
  if (!BindPrivateSocket(fd, path, &error) || listen(fd, 64) != 0) {
    if (error.empty()) error = "cannot listen on " + path + ": " + std::strerror(errno);
    std::fprintf(stderr, "window broker: %s\n", error.c_str());
    close(fd);
    unlink(path.c_str());
    return false;
  }
  std::thread(ListenLoop, fd).detach();
  started->push_back(run);
  const pid_t me = getpid();
  OnProcessExit([path, me] {
    if (getpid() == me) unlink(path.c_str());
  });
  return true;
}

// Connects to the listener of a window's process and checks that it is that process of ours.
int Connect(const RemoteWindow& target) {
  const std::string run = RunDir();
  if (run.empty()) return -1;
  const std::string path = SocketPath(run, target.process_id);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!ConnectLocalSocket(fd, path)) {
    close(fd);
    return -1;
  }
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid() ||
      static_cast<DWORD>(cred.pid) != target.process_id) {
    close(fd);
    return -1;
  }
  // A listener that stopped reading must not hold a sender for good.
  SetIoLimits(fd, false);
  return fd;
}

bool BuildRequest(Op op, const RemoteWindow& target, UINT msg, WPARAM wparam, LPARAM lparam,
                  Request* req, const char** data) {
  *req = Request{kMagic, op, HwndValue(target.hwnd), msg, wparam, lparam, 0, 0, 0};
  *data = nullptr;
  if (!AllowedAcrossProcesses(msg)) {
    std::fprintf(stderr,
                 "window broker: message 0x%x carries pointers and cannot reach another process\n",
                 msg);
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (op == kPost || !cds || (cds->cbData && !cds->lpData) || cds->cbData > kMaxPayload) {
      SetLastError(op == kPost ? ERROR_MESSAGE_SYNC_ONLY : ERROR_INVALID_PARAMETER);
      return false;
    }
    req->lparam = 0;
    req->copy_data = cds->dwData;
    req->copy_len = cds->cbData;
    req->has_copy = 1;
    *data = static_cast<const char*>(cds->lpData);
  }
  return true;
}

// The connection failed: the window's process is gone or refused us.
void ConnectFailed(const RemoteWindow& target) {
  RemoteWindow again;
  SetLastError(LookupRemote(target.hwnd, &again) ? ERROR_ACCESS_DENIED
                                                 : ERROR_INVALID_WINDOW_HANDLE);
}

std::mutex& CounterMutex() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

std::uint32_t AllocateHandleValue() {
  static std::string block_run;
  static std::uint32_t next = 0, end = 0;
  std::lock_guard lock(CounterMutex());
  const std::string run = RunDir();
  if (run == block_run && next && next < end) return next++;
  std::uint32_t start = 0;
  if (!run.empty()) {
    const std::string path = run + "/hwnd.counter";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
      char buf[32] = {};
      const ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
      unsigned long value = n > 0 ? std::strtoul(buf, nullptr, 16) : 0;
      if (value < kFirstHandle || value > kLastHandle - kHandleBlock) value = kFirstHandle;
      start = static_cast<std::uint32_t>(value);
      const std::string text = HandleName(start + kHandleBlock) + "\n";
      if (ftruncate(fd, 0) != 0 ||
          pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        start = 0;
    }
    if (fd >= 0) close(fd);
  }
  if (!start) {
    // No shared counter: handles stay unique within this process only.
    static std::uint32_t local = kFirstHandle;
    start = local;
    local += kHandleBlock;
  }
  block_run = run;
  next = start;
  end = start + kHandleBlock;
  return next++;
}

void Publish(const Window& window) {
  const std::string run = RunDir();
  if (run.empty() || !EnsureWindowsDir(run) || !EnsureListener(run)) return;
  const std::string name = HandleName(HwndValue(window.hwnd));
  const std::string path = WindowsDir(run) + "/" + name;
  const std::string tmp =
      WindowsDir(run) + "/." + name + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  char head[160];
  std::snprintf(head, sizeof(head), "%lu %lu %llu %d %zu %zu %lu\n",
                static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long>(window.thread_id),
                static_cast<unsigned long long>(MyStartTime()),
                window.parent == HWND_MESSAGE ? 1 : 0, window.cls->name.size(), window.text.size(),
                static_cast<unsigned long>(window.display_id));
  const std::string data = head + window.cls->name + window.text;
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

void Unpublish(HWND hwnd) {
  const std::string run = RunDir();
  if (run.empty()) return;
  unlink((WindowsDir(run) + "/" + HandleName(HwndValue(hwnd))).c_str());
}

bool LookupRemote(HWND hwnd, RemoteWindow* out) {
  const auto raw = reinterpret_cast<std::uintptr_t>(hwnd);
  if (!hwnd || raw > 0xFFFFFFFFu) return false;
  const std::string run = RunDir();
  if (run.empty()) return false;
  return LiveRemoteRecord(WindowsDir(run) + "/" + HandleName(HwndValue(hwnd)), HwndValue(hwnd),
                          out);
}

namespace {

// FindWindowA runs often (the engine looks for the add-in's window at every notification), and
// each listing used to open and read every record in the folder. The folder changes only when a
// record is written (a new file renamed into place) or removed, and each of those changes its
// modification and change times; so the records read are kept with the folder's stamp and read
// again only when it differs (or was taken too soon after a change to be trusted). Whether a
// record's process still runs is checked at every listing, as before.
struct Listing {
  std::string dir;
  FileStamp stamp;
  std::vector<std::pair<std::uint32_t, Record>> records;  // other processes' records, newest first
};

std::mutex& ListingMutex() {
  static auto* m = new std::mutex;
  return *m;
}

Listing& CachedListing() {
  static auto* listing = new Listing;
  return *listing;
}

// Every record of another process in the folder, newest first; stale ones are left for the
// liveness check.
std::vector<std::pair<std::uint32_t, Record>> ReadListing(const std::string& dir) {
  std::vector<std::pair<std::uint32_t, Record>> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  std::vector<std::uint32_t> values;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != 8 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
      continue;
    values.push_back(static_cast<std::uint32_t>(std::strtoul(name.c_str(), nullptr, 16)));
  }
  closedir(d);
  std::sort(values.rbegin(), values.rend());  // newest first
  for (auto v : values) {
    // The record under the value of a window this process published is this process's own
    // (handle values are shared out among the processes of a run folder): left out unread.
    {
      std::lock_guard own_lock(Reg().mu);
      const auto own = FindLocked(ToHwnd(v));
      if (own && own->published) continue;
    }
    Record r;
    if (OthersRecord(dir + "/" + HandleName(v), v, &r)) out.emplace_back(v, std::move(r));
  }
  return out;
}

}  // namespace

std::vector<RemoteWindow> ListRemote() {
  std::vector<RemoteWindow> out;
  const std::string run = RunDir();
  if (run.empty()) return out;
  const std::string dir = WindowsDir(run);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return out;
  std::vector<std::pair<std::uint32_t, Record>> records;
  {
    std::lock_guard lock(ListingMutex());
    Listing& cached = CachedListing();
    if (cached.dir == dir && cached.stamp.Matches(st)) {
      records = cached.records;
    } else {
      records = ReadListing(dir);
      cached.dir = dir;
      cached.stamp = FileStamp::Of(st);
      cached.records = records;
    }
  }
  // One look at each process, however many windows it has.
  std::map<DWORD, bool> alive;
  for (auto& [value, r] : records) {
    auto it = alive.find(r.window.process_id);
    if (it == alive.end())
      it = alive.emplace(r.window.process_id, ProcessStartTime(r.window.process_id) == r.start)
               .first;
    if (it->second) {
      out.push_back(r.window);
    } else {
      // The process died (or its pid was reused): prune. The folder changes, so the next listing
      // is read anew.
      unlink((dir + "/" + HandleName(value)).c_str());
    }
  }
  return out;
}

DWORD RemotePost(const RemoteWindow& target, UINT msg, WPARAM wparam, LPARAM lparam) {
  Request req;
  const char* data;
  if (!BuildRequest(kPost, target, msg, wparam, lparam, &req, &data)) return GetLastError();
  const int fd = Connect(target);
  if (fd < 0) {
    ConnectFailed(target);
    return GetLastError();
  }
  SetIoLimits(fd, true);  // a post's acknowledgement comes at once
  ReplyFrame reply{};
  const bool ok = WriteAll(fd, &req, sizeof(req)) && ReadAll(fd, &reply, sizeof(reply));
  close(fd);
  if (!ok) return ERROR_INVALID_WINDOW_HANDLE;
  return reply.status;
}

bool RemoteSend(const RemoteWindow& target, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                DWORD timeout_ms, bool notify, LRESULT* result) {
  Request req;
  const char* data;
  if (!BuildRequest(notify ? kNotify : kSend, target, msg, wparam, lparam, &req, &data))
    return false;
  const int fd = Connect(target);
  if (fd < 0) {
    ConnectFailed(target);
    return false;
  }
  if (!WriteAll(fd, &req, sizeof(req)) || (req.copy_len && !WriteAll(fd, data, req.copy_len))) {
    close(fd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The answer is read on a helper thread so that this thread can serve messages sent to it
  // meanwhile (the receiver may send back to us before it answers).
  auto call = std::make_shared<SentMessage>();
  auto status = std::make_shared<std::atomic<DWORD>>(ERROR_INVALID_WINDOW_HANDLE);
  std::thread reader([fd, call, status] {
    ReplyFrame reply{};
    if (ReadAll(fd, &reply, sizeof(reply))) {
      status->store(reply.status);
      Reply(call, reply.status ? 0 : reply.result);
    } else {
      Reply(call, 0);
    }
  });
  const bool answered = WaitForReply(call, flags & SMTO_BLOCK, timeout_ms);
  if (!answered) shutdown(fd, SHUT_RDWR);
  reader.join();
  close(fd);
  if (!answered) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  if (status->load()) {
    SetLastError(status->load());
    return false;
  }
  *result = call->result;
  return true;
}

UINT RegisteredMessageNumber(const std::string& name) {
  constexpr UINT kFirst = 0xC000, kLast = 0xFFFF;
  std::string hex;
  for (unsigned char c : name) {
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", c);
    hex += b;
  }
  const std::string run = RunDir();
  if (run.empty()) {
    static auto* local = new std::map<std::string, UINT>;
    static std::mutex mu;
    std::lock_guard lock(mu);
    auto it = local->find(hex);
    if (it != local->end()) return it->second;
    if (kFirst + local->size() > kLast) return 0;
    const UINT n = kFirst + static_cast<UINT>(local->size());
    (*local)[hex] = n;
    return n;
  }
  const std::string path = run + "/window-messages";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    if (fd >= 0) close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::string content;
  char buf[4096];
  ssize_t n;
  off_t offset = 0;
  while ((n = pread(fd, buf, sizeof(buf), offset)) > 0) {
    content.append(buf, static_cast<size_t>(n));
    offset += n;
  }
  UINT index = 0, number = 0;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == hex) {
      number = kFirst + index;
      break;
    }
    ++index;
  }
  if (!number && kFirst + index <= kLast) {
    const std::string entry = hex + "\n";
    // A torn line from a crash would shift every later number, so a partial line is completed.
    std::string prefix = (!content.empty() && content.back() != '\n') ? "\n" : "";
    if (!prefix.empty()) ++index;
    const std::string out = prefix + entry;
    if (pwrite(fd, out.data(), out.size(), offset) == static_cast<ssize_t>(out.size()))
      number = kFirst + index;
  }
  close(fd);
  if (!number) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return number;
}

}  // namespace platform::wm

using namespace platform::wm;

namespace {

bool ClassMatches(LPCSTR wanted, const std::string& name, ATOM atom) {
  if (!wanted) return true;
  if (reinterpret_cast<std::uintptr_t>(wanted) < 0x10000)
    return atom && atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(wanted));
  return SameText(wanted, name);
}

}  // namespace

HWND FindWindowExA(HWND parent, HWND child_after, LPCSTR class_name, LPCSTR window_name) {
  struct Candidate {
    HWND hwnd;
    std::string cls;
    ATOM atom;
    std::string title;
  };
  std::vector<Candidate> candidates;
  const bool top = !parent || parent == GetDesktopWindow();
  const bool message_only = parent == HWND_MESSAGE;
  {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    const std::vector<HWND>* list = nullptr;
    if (top) {
      list = &reg.top_level;
    } else if (message_only) {
      list = &reg.message_only;
    } else {
      auto p = FindLocked(parent);
      if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      list = &p->children;
    }
    for (HWND h : *list)
      if (auto w = FindLocked(h))
        candidates.push_back(Candidate{h, w->cls->name, w->cls->atom, w->text});
  }
  if (top || message_only)
    for (auto& r : ListRemote())
      if (r.message_only == message_only)
        candidates.push_back(Candidate{r.hwnd, r.class_name, 0, r.title});
  bool started = child_after == nullptr;
  for (auto& c : candidates) {
    if (!started) {
      started = c.hwnd == child_after;
      continue;
    }
    if (ClassMatches(class_name, c.cls, c.atom) && (!window_name || SameText(window_name, c.title)))
      return c.hwnd;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  return FindWindowExA(nullptr, nullptr, class_name, window_name);
}
