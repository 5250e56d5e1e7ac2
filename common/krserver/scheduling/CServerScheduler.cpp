#include "common/krserver/scheduling/CServerScheduler.h"

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CMgmtCore.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

CServerScheduler::CServerScheduler(CMsgCache& cache, CMgmtCore& core)
    : m_cache(cache), m_core(core) {
  m_windowName = kWindowName;
  m_className = kWindowName;
  m_controlId = kControlId;
}

CServerScheduler::~CServerScheduler() {
  Stop();
}

HRESULT CServerScheduler::Create(UINT intervalMs) {
  try {
    m_requestedInterval = intervalMs;
    return Start();
  } catch (...) {
    return E_FAIL;
  }
}

bool CServerScheduler::Stop() {
  return CThreadWindow::Stop();
}

bool CServerScheduler::InitializeThread() {
  if (!CThreadWindow::InitializeThread()) return false;
  m_interval = m_requestedInterval != 0 ? m_requestedInterval : kDefaultIntervalMs;
  return true;
}

void CServerScheduler::UnInitializeThread() {
  if (GetSafeHwnd() != nullptr) KillTimer(GetSafeHwnd(), kTimerId);
  CThreadWindow::UnInitializeThread();
}

LRESULT CServerScheduler::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      break;
    case WM_INTERNAL_COM:
      return OnInternalCom(wParam, lParam);
    default:
      break;
  }
  return CThreadWindow::WindowProc(message, wParam, lParam);
}

void CServerScheduler::OnTimer(UINT_PTR /*id*/) {}

LRESULT CServerScheduler::OnInternalCom(WPARAM /*wParam*/, LPARAM /*lParam*/) {
  return 0;
}
