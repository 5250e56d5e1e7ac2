/*
 * Maps small numeric handles to shared objects in one locked hash table. RegisterHandle stores an
 * owner under a fresh number, LookupHandle hands out a further owner, and UnregisterHandle drops
 * the table's own. CloseHandle wraps the last with Win32 error reporting.
 */
#include "platform/base/handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/base/errors.h"

namespace platform {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never destroyed: handles may be closed at exit
  return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  // Multiples of 4 below 2^32, skipping values still in use after a wrap.
  for (;;) {
    std::uintptr_t value = t.next;
    t.next += 4;
    // The last value given before the wrap is 0xFFFFFEFC, so INVALID_HANDLE_VALUE is never
    // reached.
    if (t.next >= 0xFFFFFF00u) t.next = 0x100;
    if (!t.objects.contains(value)) {
      t.objects.emplace(value, std::move(object));
      return reinterpret_cast<HANDLE>(value);
    }
  }
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool UnregisterHandle(HANDLE handle) {
  // Declared before the guard, so it dies after the unlock: a destructor that closes another
  // handle would otherwise deadlock on this mutex.
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
  // Pseudo handles are not in the table, so closing them succeeds and does nothing.
  if (handle == platform::CurrentProcessPseudoHandle() ||
      handle == platform::CurrentThreadPseudoHandle())
    return TRUE;
  if (!platform::UnregisterHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
