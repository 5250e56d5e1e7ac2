/*
 * Wraps the two system waits so that a failure arrives as an exception: WAIT_FAILED is thrown,
 * while every other result, a timeout included, is returned for the caller to check. The
 * exceptions carry fixed line literals that the event tests compare.
 */
#include "legacy/qbase/Synchronization/QSynchronization.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/sync/waits.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\Synchronization\\QSynchronization";
}  // namespace

DWORD QSynchronization::WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool wait_all,
                                               DWORD milliseconds) {
  // The :: is needed: the bare name would find this method and recurse.
  const DWORD result = ::WaitForMultipleObjects(count, handles, wait_all, milliseconds);
  if (result == WAIT_FAILED)
    throw QGenException(kSourceFile, "WaitForMultipleObjects", 31, 19501,
                        static_cast<int>(GetLastError()));
  return result;
}

DWORD QSynchronization::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const DWORD result = ::WaitForSingleObject(handle, milliseconds);
  if (result == WAIT_FAILED)
    throw QGenException(kSourceFile, "WaitForSingleObject", 44, 19501,
                        static_cast<int>(GetLastError()));
  return result;
}
