// Hooks of the HTTP client that the user interface and tests set: the credentials prompt, the
// network-state probe, and the test-only permission to relax certificate checks.
#pragma once

#include <cstdint>

#include <functional>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/net/wininet.h"

namespace platform {

// What InternetErrorDlg asks about.
struct InternetErrorPrompt {
  HWND parent = nullptr;
  HINTERNET request = nullptr;
  DWORD error = 0;   // the error the caller passed (for instance ERROR_INTERNET_INCORRECT_PASSWORD)
  DWORD flags = 0;   // FLAGS_ERROR_UI_*
  DWORD status = 0;  // the answer's status code, 0 when none was received
  bool for_proxy = false;  // the answer was 407
  std::string server;      // host (or proxy) the credentials are for
};

// The prompt's answer: ERROR_CANCELLED, ERROR_SUCCESS or ERROR_INTERNET_FORCE_RETRY; user name and
// password are used only with ERROR_INTERNET_FORCE_RETRY.
struct InternetErrorAnswer {
  DWORD result = ERROR_CANCELLED;
  std::string user;
  std::string password;
};

using InternetErrorDlgHandler = std::function<InternetErrorAnswer(const InternetErrorPrompt&)>;
// Installs the prompt (null restores the default, which cancels). Called on the asking thread.
void SetInternetErrorDlgHandler(InternetErrorDlgHandler handler);

// The machine's network state as InternetGetConnectedState reports it.
struct NetworkState {
  bool lan = false;      // a non-loopback broadcast interface is up
  bool modem = false;    // a point-to-point interface is up
  bool offline = false;  // the user chose to work offline
};
using NetworkStateProbe = std::function<NetworkState()>;
// Replaces the probe (null restores the interface scan); a probe is asked at every call.
void SetNetworkStateProbe(NetworkStateProbe probe);
// The interface scan itself: up, running, non-loopback interfaces with an address. Without a
// probe, InternetGetConnectedState answers from a scan at most a second old (process clock).
NetworkState ProbeNetworkInterfaces();
// Test-only: how many scans InternetGetConnectedState has made.
std::uint64_t NetworkInterfaceScansForTests();

// Test-only: lets INTERNET_FLAG_IGNORE_CERT_* and SECURITY_FLAG_IGNORE_* through. Off by default,
// and nothing in the product turns it on.
void SetIgnoreCertificateFlagsAllowedForTests(bool allowed);

// Test-only: the next `count` InternetQueryDataAvailable calls of the process (-1: every one until
// set again; 0 ends it) fail with `error` before the request is looked at, as a real transfer
// may answer (ERROR_NO_MORE_FILES) though this one never does.
void FailDataAvailableForTests(int count, DWORD error);
// Test-only: how many InternetQueryDataAvailable calls the process has made.
std::uint64_t DataAvailableCallsForTests();

}  // namespace platform
