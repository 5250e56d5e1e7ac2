// The message cache's lock: a re-entrant critical section that knows which thread holds it and
// how often that thread has entered. Only the holder can leave it; a release by another thread,
// or one more release than entries, is refused (false) and changes nothing, so a caller's bug can
// never unlock a section somebody else holds.
//
// Any thread may enter; the owner is read atomically by other threads and cleared when the holder
// leaves for the last time. The depth count is touched only by the holder.
#pragma once

#include <atomic>

#include "platform/base/types.h"
#include "platform/sync/critical_section.h"

class CCheckedCritSec {
 public:
  CCheckedCritSec();
  ~CCheckedCritSec();
  CCheckedCritSec(const CCheckedCritSec&) = delete;
  CCheckedCritSec& operator=(const CCheckedCritSec&) = delete;

  // Waits for the section; the holder may enter again.
  void Enter();
  // True when the calling thread held the section and left it once.
  BOOL Leave();
  // The holder's thread id, 0 while the section is free.
  DWORD GetOwner() const { return m_owner.load(std::memory_order_acquire); }
  // True when the calling thread holds the section.
  bool IsHeldByCurrentThread() const;

 private:
  CRITICAL_SECTION m_section;
  std::atomic<DWORD> m_owner{0};
  int m_depth = 0;
};

// Holds a CCheckedCritSec for its scope, also when the scope is left by an exception.
class CCheckedLock {
 public:
  explicit CCheckedLock(CCheckedCritSec& lock) : m_lock(lock) { m_lock.Enter(); }
  ~CCheckedLock() { m_lock.Leave(); }
  CCheckedLock(const CCheckedLock&) = delete;
  CCheckedLock& operator=(const CCheckedLock&) = delete;

 private:
  CCheckedCritSec& m_lock;
};
