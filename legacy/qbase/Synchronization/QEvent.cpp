/*
 * Owns one event handle and turns failed Win32 calls into QGenException. Both Create overloads and
 * Open drop the handle held before, so an object can be used again; the other calls work on
 * whatever handle is stored.
 */
#include "legacy/qbase/Synchronization/QEvent.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/sync/events.h"
#include "platform/sync/waits.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\Synchronization\\QEvent";
}  // namespace

namespace {
// Must be read before any other Win32 call, which could overwrite the error.
int LastError() {
  return static_cast<int>(GetLastError());
}
}  // namespace

QEvent::QEvent(bool manual_reset, bool initially_signalled) {
  Create(manual_reset, initially_signalled);
}

QEvent::~QEvent() {
  Forget();
}

// A handle held from an earlier Create or Open is closed quietly, never leaked.
void QEvent::Forget() {
  if (m_handle != nullptr) CloseHandle(m_handle);
  m_handle = nullptr;
}

void QEvent::Create(bool manual_reset, bool initially_signalled) {
  // Runs first, so when creation fails the earlier event is gone too and the handle is null.
  Forget();
  m_handle = CreateEventA(nullptr, manual_reset, initially_signalled, nullptr);
  if (m_handle == nullptr) throw QGenException(kSourceFile, "Create", 75, 19001, LastError());
}

void QEvent::Create(bool manual_reset, bool initially_signalled, const char* name) {
  Forget();
  // In Win32, a name already in use opens that event and ignores both flags.
  m_handle = CreateEventA(nullptr, manual_reset, initially_signalled, name);
  if (m_handle == nullptr) throw QGenException(kSourceFile, "Create", 85, 19001, LastError());
}

HANDLE QEvent::Open(const char* name) {
  Forget();
  m_handle = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
  return m_handle;
}

void QEvent::Close() {
  if (m_handle == nullptr) return;
  // A failed close keeps the handle stored.
  if (!CloseHandle(m_handle)) throw QGenException(kSourceFile, "Close", 63, 19002, LastError());
  m_handle = nullptr;
}

void QEvent::PulseEvent() {
  // The :: is needed: a plain PulseEvent would find this member, which takes no argument.
  if (!::PulseEvent(m_handle))
    throw QGenException(kSourceFile, "PulseEvent", 104, 19006, LastError());
}

void QEvent::ResetEvent() {
  if (!::ResetEvent(m_handle))
    throw QGenException(kSourceFile, "ResetEvent", 113, 19005, LastError());
}

void QEvent::SetEvent() {
  if (!::SetEvent(m_handle)) throw QGenException(kSourceFile, "SetEvent", 122, 19004, LastError());
}

DWORD QEvent::Wait(DWORD milliseconds) {
  const DWORD result = WaitForSingleObject(m_handle, milliseconds);
  // A timeout is an ordinary result and is returned.
  if (result == WAIT_FAILED) throw QGenException(kSourceFile, "Wait", 135, 19003, LastError());
  return result;
}
