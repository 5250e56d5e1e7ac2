/*
 * Exercises the handle table and the per-thread last error. A registered object is shared between
 * the table and whoever looked it up, so closing the handle drops only the table's share. Dummy
 * reports its own destruction through a flag, which lets the tests see exactly when the last share
 * goes.
 */
#include "platform/base/handles.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/errors.h"

namespace {

// The flag belongs to the test and must outlive the object, because the destructor writes through
// the pointer.
struct Dummy : platform::KernelObject {
  explicit Dummy(bool* destroyed) : destroyed(destroyed) {}
  ~Dummy() override { *destroyed = true; }
  const char* Kind() const override { return "dummy"; }
  bool* destroyed;
};

TEST(Handles, RegisterLookupClose) {
  bool destroyed = false;
  HANDLE h = platform::RegisterHandle(std::make_shared<Dummy>(&destroyed));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(h), 0x100000000u) << "handles fit in 32 bits";
  auto obj = platform::LookupHandleAs<Dummy>(h);
  ASSERT_TRUE(obj);
  EXPECT_STREQ(obj->Kind(), "dummy");
  EXPECT_TRUE(CloseHandle(h));
  // A caller still holding the object keeps it alive after the handle is closed.
  EXPECT_FALSE(destroyed);
  // This was the last owner, so the destructor runs inside reset() and the flag can be checked at
  // once.
  obj.reset();
  EXPECT_TRUE(destroyed);
}

TEST(Handles, UnknownHandleFailsWithInvalidHandle) {
  // The odd starting value shows that CloseHandle itself set the error and that it was not left
  // from an earlier call.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7ff0)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(platform::LookupHandle(nullptr), nullptr);
}

TEST(Handles, DistinctValues) {
  bool d1 = false, d2 = false;
  HANDLE a = platform::RegisterHandle(std::make_shared<Dummy>(&d1));
  HANDLE b = platform::RegisterHandle(std::make_shared<Dummy>(&d2));
  EXPECT_NE(a, b);
  CloseHandle(a);
  CloseHandle(b);
  // The objects were handed straight to the table with no other owner, so each close destroys its
  // object.
  EXPECT_TRUE(d1 && d2);
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  DWORD other = 0xdeadbeef;
  // join() makes the write to `other` visible here before it is read; a new thread starts with
  // error 0, not with this thread's 42.
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 42u);
}

}  // namespace
