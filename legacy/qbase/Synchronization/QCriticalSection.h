// A recursive lock owned by a thread: the thread that holds it may enter it again and must leave
// it as often as it entered. Not copyable.
#pragma once

#include "platform/sync/critical_section.h"

class QCriticalSection {
 public:
  QCriticalSection() { InitializeCriticalSection(&m_section); }
  QCriticalSection(const QCriticalSection&) = delete;
  QCriticalSection& operator=(const QCriticalSection&) = delete;
  virtual ~QCriticalSection() { DeleteCriticalSection(&m_section); }

  void Enter() { EnterCriticalSection(&m_section); }
  void Leave() { LeaveCriticalSection(&m_section); }

 private:
  CRITICAL_SECTION m_section;
};

// Enters a section for the lifetime of a scope.
class QCriticalSectionLock {
 public:
  explicit QCriticalSectionLock(QCriticalSection& section) : m_section(section) {
    m_section.Enter();
  }
  QCriticalSectionLock(const QCriticalSectionLock&) = delete;
  QCriticalSectionLock& operator=(const QCriticalSectionLock&) = delete;
  ~QCriticalSectionLock() { m_section.Leave(); }

 private:
  QCriticalSection& m_section;
};
