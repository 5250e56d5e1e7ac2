#include "platform/net/internet_objects.h"

#include <curl/curl.h>

#include <array>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "platform/net/net_settings.h"

namespace platform::net {
namespace {

// WinINet's usual default for every time-out.
constexpr DWORD kDefaultTimeoutMs = 60000;

struct TableEntry {
  std::shared_ptr<InternetObject> object;
  HINTERNET tree_parent = nullptr;
  std::vector<HINTERNET> children;
};

// The table is split by handle value, each part with its own lock: every call on a handle looks
// it up (a dozen times per request), and with one lock for all, its word moved between the
// processors of the threads sending side by side on every look-up. A structure change locks one
// part at a time, so no two locks are ever held together.
constexpr std::size_t kParts = 16;

struct alignas(64) TablePart {
  std::mutex lock;
  std::unordered_map<HINTERNET, TableEntry> entries;
};

struct Table {
  std::array<TablePart, kParts> parts;
  // The next handle value to hand out; values wrap after about a billion.
  std::mutex next_lock;
  std::uintptr_t next = 0xCC0004;

  TablePart& PartOf(HINTERNET handle) {
    return parts[(reinterpret_cast<std::uintptr_t>(handle) >> 2) % kParts];
  }
  HINTERNET NextValue() {
    std::lock_guard<std::mutex> hold(next_lock);
    auto* handle = reinterpret_cast<HINTERNET>(next);
    next += 4;
    if (next > 0xFFFFFFF0u) next = 0xCC0004;
    return handle;
  }
};

Table& GetTable() {
  static Table* table = new Table;  // outlives static destructors of other users
  return *table;
}

std::atomic<bool> g_ignore_cert_allowed{false};

}  // namespace

InternetOptions& GlobalOptions() {
  static InternetOptions options;
  return options;
}

std::mutex& GlobalOptionsLock() {
  static std::mutex lock;
  return lock;
}

void InternetObject::Notify(DWORD status, LPVOID information, DWORD length) {
  INTERNET_STATUS_CALLBACK cb;
  {
    std::lock_guard<std::mutex> guard(lock);
    cb = callback;
  }
  if (cb && context != 0) cb(handle, context, status, information, length);
}

// The single settings are read from the whole resolution: one rule for which object's value wins.
DWORD InternetObject::ConnectTimeoutMs() const {
  return *Resolved().connect_timeout_ms;
}
DWORD InternetObject::SendTimeoutMs() const {
  return *Resolved().send_timeout_ms;
}
DWORD InternetObject::ReceiveTimeoutMs() const {
  return *Resolved().receive_timeout_ms;
}
std::optional<std::string> InternetObject::User() const {
  return Resolved().user;
}
std::optional<std::string> InternetObject::Password() const {
  return Resolved().password;
}
std::optional<std::string> InternetObject::ProxyUser() const {
  return Resolved().proxy_user;
}
std::optional<std::string> InternetObject::ProxyPassword() const {
  return Resolved().proxy_password;
}
DWORD InternetObject::SecurityFlags() const {
  return Resolved().security_flags;
}

InternetOptions InternetObject::Resolved() const {
  InternetOptions out;
  // The nearest object that sets a field wins, then the process default; security flags add up.
  auto take = [](auto& field, const auto& from) {
    if (!field && from) field = from;
  };
  for (const InternetObject* o = this; o; o = o->parent.get()) {
    std::lock_guard<std::mutex> guard(o->lock);
    take(out.connect_timeout_ms, o->options.connect_timeout_ms);
    take(out.send_timeout_ms, o->options.send_timeout_ms);
    take(out.receive_timeout_ms, o->options.receive_timeout_ms);
    take(out.user, o->options.user);
    take(out.password, o->options.password);
    take(out.proxy_user, o->options.proxy_user);
    take(out.proxy_password, o->options.proxy_password);
    out.security_flags |= o->options.security_flags;
  }
  std::lock_guard<std::mutex> guard(GlobalOptionsLock());
  const InternetOptions& global = GlobalOptions();
  take(out.connect_timeout_ms, global.connect_timeout_ms);
  take(out.send_timeout_ms, global.send_timeout_ms);
  take(out.receive_timeout_ms, global.receive_timeout_ms);
  take(out.user, global.user);
  take(out.password, global.password);
  take(out.proxy_user, global.proxy_user);
  take(out.proxy_password, global.proxy_password);
  if (!out.connect_timeout_ms) out.connect_timeout_ms = kDefaultTimeoutMs;
  if (!out.send_timeout_ms) out.send_timeout_ms = kDefaultTimeoutMs;
  if (!out.receive_timeout_ms) out.receive_timeout_ms = kDefaultTimeoutMs;
  return out;
}

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ConnectionCache::ConnectionCache() {
  EnsureCurlInitialised();
  share_ = curl_share_init();
  if (!share_) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionCache::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionCache::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  // Name look-ups and TLS sessions, so that a request made beside the kept handle (on another
  // thread) still resumes the session. Connections stay with the handle that made them: libcurl
  // does not support one connection pool used by concurrent threads, and the kept handle's own
  // pool already carries a connection from one request to the next.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ConnectionCache::~ConnectionCache() {
  // The kept handle uses the share: it goes first.
  if (easy_) DeleteEasyState(easy_);
  if (share_) curl_share_cleanup(share_);
}

EasyState* ConnectionCache::TakeEasy() {
  std::lock_guard<std::mutex> hold(easy_lock_);
  if (easy_taken_) return nullptr;
  if (!easy_) easy_ = NewEasyState(share_);
  if (!easy_) return nullptr;
  easy_taken_ = true;
  return easy_;
}

void ConnectionCache::ReturnEasy(EasyState* easy) {
  // The handle keeps its options for the next request, which sets again what differs; what
  // they point to (callback state, header list, error text) lives as long as the handle.
  std::lock_guard<std::mutex> hold(easy_lock_);
  if (easy == easy_) easy_taken_ = false;
}

void ConnectionCache::Lock(void*, int data, int, void* user) {
  auto* self = static_cast<ConnectionCache*>(user);
  self->locks_[static_cast<unsigned>(data) % 8].lock();
}

void ConnectionCache::Unlock(void*, int data, void* user) {
  auto* self = static_cast<ConnectionCache*>(user);
  self->locks_[static_cast<unsigned>(data) % 8].unlock();
}

HINTERNET Register(std::shared_ptr<InternetObject> object, HINTERNET tree_parent) {
  Table& table = GetTable();
  // A value still in use (after a wrap) is skipped, never reused.
  HINTERNET handle = nullptr;
  for (;;) {
    handle = table.NextValue();
    TablePart& part = table.PartOf(handle);
    std::lock_guard<std::mutex> hold(part.lock);
    if (part.entries.count(handle) != 0) continue;
    object->handle = handle;
    part.entries[handle] = TableEntry{object, tree_parent, {}};
    break;
  }
  if (!tree_parent) return handle;
  // Linked below its parent only while the parent is there (a parent closed meanwhile has taken
  // its subtree as it stood); otherwise the new object goes again, unseen.
  {
    TablePart& part = table.PartOf(tree_parent);
    std::lock_guard<std::mutex> hold(part.lock);
    auto it = part.entries.find(tree_parent);
    if (it != part.entries.end()) {
      it->second.children.push_back(handle);
      return handle;
    }
  }
  TablePart& part = table.PartOf(handle);
  std::lock_guard<std::mutex> hold(part.lock);
  part.entries.erase(handle);
  return nullptr;
}

std::shared_ptr<InternetObject> Lookup(HINTERNET handle) {
  TablePart& part = GetTable().PartOf(handle);
  std::lock_guard<std::mutex> hold(part.lock);
  auto it = part.entries.find(handle);
  if (it == part.entries.end()) return nullptr;
  return it->second.object;
}

std::vector<std::shared_ptr<InternetObject>> Unregister(HINTERNET handle) {
  Table& table = GetTable();
  std::vector<std::shared_ptr<InternetObject>> removed;
  // Takes one object out of the table, marked closed, with its children still to go.
  std::vector<HINTERNET> pending;
  auto take = [&](HINTERNET h) -> std::optional<HINTERNET> {
    TablePart& part = table.PartOf(h);
    std::lock_guard<std::mutex> hold(part.lock);
    auto e = part.entries.find(h);
    if (e == part.entries.end()) return std::nullopt;
    const HINTERNET parent = e->second.tree_parent;
    pending.insert(pending.end(), e->second.children.begin(), e->second.children.end());
    e->second.object->closed = true;
    removed.push_back(std::move(e->second.object));
    part.entries.erase(e);
    return parent;
  };
  const std::optional<HINTERNET> parent = take(handle);
  if (!parent) return removed;
  if (*parent) {
    TablePart& part = table.PartOf(*parent);
    std::lock_guard<std::mutex> hold(part.lock);
    auto p = part.entries.find(*parent);
    if (p != part.entries.end()) std::erase(p->second.children, handle);
  }
  while (!pending.empty()) {
    const HINTERNET h = pending.back();
    pending.pop_back();
    take(h);
  }
  return removed;
}

bool IgnoreCertificateFlagsAllowed() {
  return g_ignore_cert_allowed;
}

void LogRefusal(const std::string& what) {
  std::fprintf(stderr, "[net] refused: %s\n", what.c_str());
}

}  // namespace platform::net

namespace platform {
void SetIgnoreCertificateFlagsAllowedForTests(bool allowed) {
  net::g_ignore_cert_allowed = allowed;
}
}  // namespace platform
