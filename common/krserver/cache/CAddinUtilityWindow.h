// A stand-in for the mail-client add-in's utility window: a hidden top-level window of the
// add-in's class and title on a thread of its own, which records every message 1124 it receives
// (and every other private message, so a caller can see what came first) with its sender as the
// window manager reports it. Tests and the mail-client stand-in read the record.
//
// Start and Stop run on the owning thread; the record is filled on the window's thread and read
// from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/krserver/base/CThreadWindow.h"
#include "platform/window/message.h"

class CAddinUtilityWindow : public CThreadWindow {
 public:
  struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    platform::MessageSender sender;
  };

  // The add-in's class and title unless others are given (a recorder for another window).
  CAddinUtilityWindow(const char* className = nullptr, const char* title = nullptr);
  ~CAddinUtilityWindow() override;

  // Every message from WM_USER up, in the order of arrival.
  std::vector<Received> GetReceived() const;
  // The messages 1124 alone.
  std::vector<Received> GetNotifications() const;
  // Waits until at least `count` messages were recorded; false when that took longer than
  // `timeoutMs` (a safety net for a broken test, not a measure).
  bool WaitForReceived(size_t count, DWORD timeoutMs = 30000) const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_arrived;
  std::vector<Received> m_received;
};
