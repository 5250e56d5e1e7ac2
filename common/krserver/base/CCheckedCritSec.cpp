#include "common/krserver/base/CCheckedCritSec.h"

#include "platform/sync/thread_ids.h"

CCheckedCritSec::CCheckedCritSec() {
  InitializeCriticalSection(&m_section);
}

CCheckedCritSec::~CCheckedCritSec() {
  DeleteCriticalSection(&m_section);
}

void CCheckedCritSec::Enter() {
  EnterCriticalSection(&m_section);
  if (m_depth++ == 0) m_owner.store(GetCurrentThreadId(), std::memory_order_release);
}

BOOL CCheckedCritSec::Leave() {
  // Another thread never sees its own id here, so it stays away from the depth count.
  if (!IsHeldByCurrentThread() || m_depth == 0) return FALSE;
  if (--m_depth == 0) m_owner.store(0, std::memory_order_release);
  LeaveCriticalSection(&m_section);
  return TRUE;
}

bool CCheckedCritSec::IsHeldByCurrentThread() const {
  return m_owner.load(std::memory_order_acquire) == GetCurrentThreadId();
}
