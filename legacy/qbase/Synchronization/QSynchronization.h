// Waits on handles; WAIT_FAILED throws QGenException 19501 with the Win32 error.
#pragma once

#include "platform/base/types.h"

class QSynchronization {
 public:
  static DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool wait_all,
                                      DWORD milliseconds);
  static DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
};
