// Test helper: a window class whose procedure records the messages it receives.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::testing {

// Records "tag:message" for every window created with RecordingClass(); a window's tag is its
// title. A per-message handler can answer instead of DefWindowProcA.
class Recorder {
 public:
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
  static Recorder& Get() {
    static Recorder r;
    return r;
  }
  // The class is registered on the first call only, and a failed registration is remembered too:
  // later calls then keep returning nullptr.
  static const char* RecordingClass() {
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = &Recorder::Proc;
      // Room for two 8-byte window longs, at offsets 0 and 8.
      wc.cbWndExtra = 16;
      wc.lpszClassName = "Recording";
      return RegisterClassA(&wc) != 0;
    }();
    return registered ? "Recording" : nullptr;
  }
  void Watch(UINT msg) {
    std::lock_guard lock(mu_);
    watched_.push_back(msg);
  }
  // A second handler for the same message replaces the first, and an empty one gives the message
  // back to DefWindowProcA.
  void On(UINT msg, Handler h) {
    std::lock_guard lock(mu_);
    handlers_[msg] = std::move(h);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(log_, {});
  }
  void Tag(HWND hwnd, const std::string& tag) {
    std::lock_guard lock(mu_);
    tags_[hwnd] = tag;
  }

  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto& r = Get();
    Handler handler;
    {
      std::lock_guard lock(r.mu_);
      // The tag is taken from the creation parameters before the message is logged, so WM_NCCREATE
      // itself already carries it. Later title changes leave it alone; Tag() replaces it.
      if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        r.tags_[hwnd] = cs->lpszName ? cs->lpszName : "";
      }
      for (UINT w : r.watched_)
        if (w == msg) r.log_.push_back(r.tags_[hwnd] + ":" + std::to_string(msg));
      auto it = r.handlers_.find(msg);
      // The handler is copied here and called after the lock is released: it may send messages
      // that come back into Proc, and one thread cannot lock a std::mutex twice.
      if (it != r.handlers_.end()) handler = it->second;
    }
    if (handler) return handler(hwnd, msg, wparam, lparam);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  }

 private:
  std::mutex mu_;
  std::vector<UINT> watched_;
  std::map<UINT, Handler> handlers_;
  std::map<HWND, std::string> tags_;
  std::vector<std::string> log_;
};

inline std::string M(const std::string& tag, UINT msg) {
  return tag + ":" + std::to_string(msg);
}

// The title doubles as the window's tag in the log, and the id travels in the menu argument.
inline HWND MakeWindow(const char* title, HWND parent = nullptr, DWORD style = 0, int id = 0,
                       int x = 0, int y = 0, int cx = 100, int cy = 100) {
  return CreateWindowExA(0, Recorder::RecordingClass(), title, style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
}

}  // namespace platform::testing
