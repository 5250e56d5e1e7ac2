/*
 * Checks allocation and release on the process heap, the refusal of any other heap handle, and a
 * size ceiling that makes an allocation fail on purpose. The ceiling is state shared by the whole
 * process, so the fixture removes it after each test.
 */
#include "platform/base/process_heap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/errors.h"

namespace {

class ProcessHeapTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early, so a low ceiling cannot fail allocations in
  // later tests; 0 means no ceiling.
  void TearDown() override { platform::SetHeapLimit(0); }
};

TEST_F(ProcessHeapTest, BlocksAreZeroedOnRequestAndFreedWithTheHeap) {
  auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 64));
  ASSERT_NE(block, nullptr);
  const unsigned char zeros[64] = {};
  EXPECT_EQ(std::memcmp(block, zeros, sizeof zeros), 0);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  void* empty = HeapAlloc(GetProcessHeap(), 0, 0);
  EXPECT_NE(empty, nullptr) << "a block of no bytes is still a block";
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, empty));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
}

TEST_F(ProcessHeapTest, AnotherHeapIsRefused) {
  int other = 0;
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(&other, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Freeing null succeeds on the process heap, so this failure comes from the heap handle alone.
  EXPECT_FALSE(HeapFree(&other, 0, nullptr));
}

TEST_F(ProcessHeapTest, TheCeilingFailsOnlyLargerBlocksUntilRemoved) {
  platform::SetHeapLimit(100);
  // The limit is inclusive: 100 bytes pass and 101 fail.
  void* fits = HeapAlloc(GetProcessHeap(), 0, 100);
  EXPECT_NE(fits, nullptr);
  HeapFree(GetProcessHeap(), 0, fits);
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 101), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  platform::SetHeapLimit(0);
  void* large = HeapAlloc(GetProcessHeap(), 0, 101);
  EXPECT_NE(large, nullptr);
  HeapFree(GetProcessHeap(), 0, large);
}

}  // namespace
