#include "platform/net/internet_objects.h"

#include <curl/curl.h>

#include <cstdio>
#include <shared_mutex>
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

struct Table {
  // Every call on a handle looks it up; only opening and closing handles change the table.
  std::shared_mutex lock;
  std::unordered_map<HINTERNET, TableEntry> entries;
  std::uintptr_t next = 0xCC0004;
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
  std::lock_guard<std::shared_mutex> guard(table.lock);
  if (tree_parent && !table.entries.count(tree_parent)) return nullptr;
  // Handle values wrap after about a billion; a value still in use is skipped, never reused.
  HINTERNET handle = nullptr;
  do {
    handle = reinterpret_cast<HINTERNET>(table.next);
    table.next += 4;
    if (table.next > 0xFFFFFFF0u) table.next = 0xCC0004;
  } while (table.entries.count(handle) != 0);
  object->handle = handle;
  table.entries[handle] = TableEntry{std::move(object), tree_parent, {}};
  if (tree_parent) table.entries[tree_parent].children.push_back(handle);
  return handle;
}

std::shared_ptr<InternetObject> Lookup(HINTERNET handle) {
  Table& table = GetTable();
  std::shared_lock<std::shared_mutex> guard(table.lock);
  auto it = table.entries.find(handle);
  if (it == table.entries.end()) return nullptr;
  return it->second.object;
}

std::vector<std::shared_ptr<InternetObject>> Unregister(HINTERNET handle) {
  Table& table = GetTable();
  std::lock_guard<std::shared_mutex> guard(table.lock);
  std::vector<std::shared_ptr<InternetObject>> removed;
  auto it = table.entries.find(handle);
  if (it == table.entries.end()) return removed;
  if (HINTERNET parent = it->second.tree_parent) {
    auto p = table.entries.find(parent);
    if (p != table.entries.end()) std::erase(p->second.children, handle);
  }
  std::vector<HINTERNET> pending{handle};
  while (!pending.empty()) {
    HINTERNET h = pending.back();
    pending.pop_back();
    auto e = table.entries.find(h);
    if (e == table.entries.end()) continue;
    pending.insert(pending.end(), e->second.children.begin(), e->second.children.end());
    e->second.object->closed = true;
    removed.push_back(std::move(e->second.object));
    table.entries.erase(e);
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
