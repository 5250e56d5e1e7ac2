/*
 * Collects the private messages that reach a thread window, so that other threads can wait for
 * them and read them. WindowProc appends on the window's thread and signals; the readers copy or
 * count the record under the same mutex.
 */
#include "common/krserver/cache/CAddinUtilityWindow.h"

#include <chrono>

#include "common/krserver/cache/CMsgCache.h"
#include "platform/window/window_types.h"

CAddinUtilityWindow::CAddinUtilityWindow(const char* className, const char* title) {
  m_className = className != nullptr ? className : CMsgCache::kAddinWindowClass;
  m_windowName = title != nullptr ? title : CMsgCache::kAddinWindowTitle;
}

CAddinUtilityWindow::~CAddinUtilityWindow() {
  // Ends the worker while the record, mutex and condition variable it uses still exist.
  Stop();
}

std::vector<CAddinUtilityWindow::Received> CAddinUtilityWindow::GetReceived() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_received;
}

std::vector<CAddinUtilityWindow::Received> CAddinUtilityWindow::GetNotifications() const {
  std::vector<Received> notifications;
  // Filters a copy, so the window's thread is not held up meanwhile.
  for (const Received& received : GetReceived()) {
    if (received.message == WM_INTERNAL_COM) notifications.push_back(received);
  }
  return notifications;
}

bool CAddinUtilityWindow::WaitForReceived(size_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> guard(m_lock);
  // Counts everything recorded since construction, so it returns at once when enough has already
  // arrived.
  return m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_received.size() >= count; });
}

LRESULT CAddinUtilityWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER) {
    Received received{message, wParam, lParam, {}};
    platform::GetMessageSender(&received.sender);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_received.push_back(received);
    }
    // Signalled after the mutex is free, so a woken reader can take it straight away.
    m_arrived.notify_all();
    return 0;
  }
  return CThreadWindow::WindowProc(message, wParam, lParam);
}
