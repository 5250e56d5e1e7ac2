// The process's table of kernel-object handles (files, events, threads, processes, modules ...).
// A HANDLE is a small number that fits in 32 bits; it names a shared KernelObject. Any thread may
// use the table; every call is serialised by one internal lock. An object lives as long as a
// handle or a caller's shared_ptr still holds it, so closing a handle another thread is waiting
// on does not free the object under that thread.
#pragma once

#include <memory>

#include "platform/base/types.h"

namespace platform {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // A short name of the kind of object ("file", "event", "thread" ...), for logs and checks.
  virtual const char* Kind() const = 0;
};

// Adds an object to the table and answers its new handle (never null or INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object a handle names, or null for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes a handle from the table; false when it was not there.
bool UnregisterHandle(HANDLE handle);

// The pseudo handles GetCurrentProcess() and GetCurrentThread() answer.
inline HANDLE CurrentProcessPseudoHandle() {
  return reinterpret_cast<HANDLE>(std::intptr_t{-1});
}
inline HANDLE CurrentThreadPseudoHandle() {
  return reinterpret_cast<HANDLE>(std::intptr_t{-2});
}

}  // namespace platform

// Closes any kernel-object handle; an unknown handle fails with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);
