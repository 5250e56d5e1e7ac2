// One Win32 event. Failures throw QGenException (codes 19001-19006) with the Win32 error taken
// right after the failing call; the destructor closes the handle without throwing.
#pragma once

#include "platform/base/types.h"

class QEvent {
 public:
  QEvent() = default;
  QEvent(bool manual_reset, bool initially_signalled);
  QEvent(const QEvent&) = delete;
  QEvent& operator=(const QEvent&) = delete;
  virtual ~QEvent();

  void Create(bool manual_reset, bool initially_signalled);
  void Create(bool manual_reset, bool initially_signalled, const char* name);
  // The existing event of that name, or null (nothing thrown) when there is none.
  HANDLE Open(const char* name);
  void Close();
  void PulseEvent();
  void ResetEvent();
  void SetEvent();
  // WAIT_OBJECT_0 or WAIT_TIMEOUT; WAIT_FAILED throws 19003.
  DWORD Wait(DWORD milliseconds);
  HANDLE GetHandle() const { return m_handle; }

 private:
  void Forget();
  HANDLE m_handle = nullptr;
};
