// InternetGetConnectedState and InternetAttemptConnect answer from the machine's interfaces.
//
// The engine asks before every run of sends, and a scan of the interfaces (a netlink dump) is
// far dearer than the answer is worth at that rate: a scan answers every call of the following
// second (by the process clock). A probe a test installs is asked at every call.
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/net/net_settings.h"
#include "platform/net/wininet.h"

namespace {

std::mutex g_probe_lock;
platform::NetworkStateProbe& Probe() {
  static platform::NetworkStateProbe probe;
  return probe;
}

// How long one scan of the interfaces answers for.
constexpr std::uint64_t kScanLifeMs = 1000;

// The last scan and when it was made (guarded by g_scan_lock).
std::mutex g_scan_lock;
bool g_scanned = false;
std::uint64_t g_scanned_at_ms = 0;
platform::NetworkState g_scan;
std::uint64_t g_scans = 0;

platform::NetworkState ScannedState() {
  std::lock_guard<std::mutex> guard(g_scan_lock);
  const std::uint64_t now = platform::GetClock().MonotonicMs();
  // A clock that went back (a test's clock replaced) counts as a stale scan.
  if (!g_scanned || now < g_scanned_at_ms || now - g_scanned_at_ms >= kScanLifeMs) {
    g_scan = platform::ProbeNetworkInterfaces();
    g_scanned = true;
    g_scanned_at_ms = now;
    ++g_scans;
  }
  return g_scan;
}

platform::NetworkState CurrentState() {
  platform::NetworkStateProbe probe;
  {
    std::lock_guard<std::mutex> guard(g_probe_lock);
    probe = Probe();
  }
  return probe ? probe() : ScannedState();
}

bool ProxyConfigured() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

namespace platform {

void SetNetworkStateProbe(NetworkStateProbe probe) {
  std::lock_guard<std::mutex> guard(g_probe_lock);
  Probe() = std::move(probe);
}

std::uint64_t NetworkInterfaceScansForTests() {
  std::lock_guard<std::mutex> guard(g_scan_lock);
  return g_scans;
}

NetworkState ProbeNetworkInterfaces() {
  NetworkState state;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return state;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    unsigned flags = i->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
    if (flags & IFF_POINTOPOINT)
      state.modem = true;
    else
      state.lan = true;
  }
  freeifaddrs(list);
  return state;
}

}  // namespace platform

BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved) {
  if (reserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::NetworkState state = CurrentState();
  DWORD out = 0;
  if (state.lan) out |= INTERNET_CONNECTION_LAN;
  if (state.modem) out |= INTERNET_CONNECTION_MODEM;
  if (state.offline) out |= INTERNET_CONNECTION_OFFLINE;
  if ((state.lan || state.modem) && ProxyConfigured()) out |= INTERNET_CONNECTION_PROXY;
  if (state.lan || state.modem) out |= INTERNET_CONNECTION_CONFIGURED;
  if (flags) *flags = out;
  bool connected = (state.lan || state.modem) && !state.offline;
  SetLastError(ERROR_SUCCESS);
  return connected ? TRUE : FALSE;
}

DWORD InternetAttemptConnect(DWORD reserved) {
  if (reserved != 0) return ERROR_INVALID_PARAMETER;
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) ? ERROR_SUCCESS : ERROR_INTERNET_DISCONNECTED;
}
