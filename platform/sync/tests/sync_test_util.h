// Small helpers shared by the sync tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/sync/threads.h"
#include "platform/sync/wait_core.h"
#include "platform/sync/waits.h"

namespace sync_test {

inline constexpr DWORD kSentinel = 0xdeadbeef;

// A handle closed at the end of the scope.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_) CloseHandle(h_);
  }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&&) = delete;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  operator HANDLE() const { return h_; }

 private:
  HANDLE h_;
};

// Runs fn on a thread made by CreateThread; the thread's exit code is fn's result.
inline HANDLE StartThread(std::function<DWORD()> fn, DWORD flags = 0, DWORD* id = nullptr) {
  auto* owned = new std::function<DWORD()>(std::move(fn));
  HANDLE h = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<std::function<DWORD()>> body(static_cast<std::function<DWORD()>*>(p));
        return (*body)();
      },
      owned, flags, id);
  if (!h) delete owned;
  return h;
}

// Waits for a thread handle and answers its exit code.
inline DWORD Join(HANDLE thread) {
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = kSentinel;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

}  // namespace sync_test
