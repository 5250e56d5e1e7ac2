/*
 * Keeps one process-wide record of the latest error, guarded by a mutex. Set replaces it, Get and
 * Show copy it out, and Free drops it.
 */
#include "legacy/qbase/Synchronization/QLastError.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "legacy/qbase/Utility/QMessageBox.h"
#include "legacy/qbase/Utility/QSystemErrorText.h"

namespace {
std::mutex g_lock;
std::optional<QLastError> g_record;
}  // namespace

void QLastError::Set(DWORD code, const char* text, const char* method, DWORD win32_error) {
  QLastError record;
  record.m_code = code;
  record.m_text = text ? text : "";
  record.m_method = method ? method : "";
  record.m_win32Error = win32_error;
  record.m_unread = true;
  // The record is filled before locking, so the lock covers just the move.
  std::lock_guard<std::mutex> lock(g_lock);
  g_record = std::move(record);
}

bool QLastError::Get(QLastError& out) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_record) return false;
  // Copied before the mark is cleared, so the first reader after a Set still sees it unread.
  out = *g_record;
  g_record->m_unread = false;
  return true;
}

std::string QLastError::GetShowText() const {
  std::string system_text = QSystemErrorText(m_win32Error);
  if (system_text.empty()) system_text = "No Error Message for this Error!";
  char hex[16];
  // Hexadecimal without a prefix: 12029 becomes "2efd".
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(m_win32Error));
  return "App Error Code: " + std::to_string(m_code) + "\nError Code: " + hex +
         "\nError description: " + system_text;
}

void QLastError::Show() {
  QLastError record;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_record) record = *g_record;
  }
  // Outside the lock, so an open message box doesn't block Set or Get in other threads.
  QMessageBox(record.GetShowText(), "ERROR", MB_ICONERROR);
}

void QLastError::Free() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_record.reset();
}
