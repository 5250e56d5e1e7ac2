#include "legacy/qbase/Utility/QMessageBox.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_lock;
QMessageBoxHandler& Handler() {
  static QMessageBoxHandler handler;
  return handler;
}
}  // namespace

int QMessageBox(const std::string& text, const std::string& caption, UINT type) {
  QMessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    handler = Handler();
  }
  if (handler) return handler(text, caption, type);
  std::fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
  return IDOK;
}

QMessageBoxHandler QSetMessageBoxHandler(QMessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_lock);
  QMessageBoxHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}
