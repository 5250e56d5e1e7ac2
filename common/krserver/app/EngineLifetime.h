// Building and tearing down the engine's worker objects (GUI window, country-code binding,
// message cache, core window, scheduler) in the application context, and keeping a tear-down
// from running under an engine dialog.
//
// Everything here runs on the engine's main thread: the COM calls, the dialogs and the process
// end. A dialog runs a modal loop that serves COM calls, so a client's UnInitialize can arrive
// while a method further down the main thread's stack still waits for its dialog; the tear-down
// is then held back and runs when the outermost dialog has returned.
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace KrEngine {

// The registry root every part of the engine uses, whatever a caller passes.
inline constexpr const char* kRegistryRoot = "Software\\Korvanta\\OutlookAddin\\2.0";
// The core window could not start (CO_E_REMOTE_COMMUNICATION_FAILURE).
inline constexpr HRESULT kCoreNotStarted = static_cast<HRESULT>(0x8000401D);
// A worker object could not be created (a success code under COM's rules).
inline constexpr HRESULT kWorkerNotCreated = 8;

// Builds what the context lacks. S_OK when the core window runs (already or now); otherwise
// what was built stays for the next try.
HRESULT Start(const std::string& appName, const std::string& appVersion);
// Tears down whatever the context holds: scheduler, core window, cache (saved), binding, GUI
// window, clearing each pointer as its object goes.
void TearDown();
// The tear-down a client asked for: now, or, while a dialog runs, once the last one returned.
// True when it ran now.
bool RequestTearDown();
bool IsTearDownPending();
// A client wants the engine again before the held-back tear-down ran: it does not run.
void WithdrawTearDown();

// Marks the span of an engine dialog run from a COM method.
class DialogScope {
 public:
  DialogScope();
  ~DialogScope();
  DialogScope(const DialogScope&) = delete;
  DialogScope& operator=(const DialogScope&) = delete;
};
int RunningDialogs();

// Keeps an envelope handed over while the engine has no cache: written as a new cache file that
// the next start loads and sends. S_OK when stored; the parse error, or E_FAIL when it could
// not be written.
HRESULT StoreForNextStart(const std::string& xml);
// Keeps a removal asked for while the engine has no cache; the next start carries it out after
// loading what was stored before it. S_OK when stored, E_FAIL when it could not be written.
HRESULT StoreRemovalForNextStart(const std::string& text, DWORD mask);

}  // namespace KrEngine
