/*
 * Exercises the GlobalAlloc family. A moveable block has a handle apart from its data and a count
 * of locks; a fixed block is its own address and keeps no count. Locks decide whether resizing may
 * relocate the data, and handles that name no live block must be rejected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/global_memory.h"

namespace {

TEST(GlobalMemory, MoveableBlocksCountTheirLocks) {
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
  auto* first = static_cast<char*>(GlobalLock(block));
  auto* second = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_NE(static_cast<void*>(first), static_cast<void*>(block));
  EXPECT_EQ(std::memcmp(first, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(first), block);
  // The count falls from two to one, and TRUE means still locked. The next unlock reaches zero and
  // returns FALSE with ERROR_SUCCESS; one more fails with ERROR_NOT_LOCKED, so the last error
  // tells the two FALSE results apart.
  EXPECT_TRUE(GlobalUnlock(block));
  SetLastError(0xDEADBEEF);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, FixedBlocksAreTheirAddress) {
  HGLOBAL block = GlobalAlloc(GPTR, 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), static_cast<void*>(block));
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(GlobalHandle(block), block);
  // A fixed block moves only when the caller allows it.
  EXPECT_EQ(GlobalReAlloc(block, 4096, 0), nullptr);
  HGLOBAL moved = GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 4096u);
  EXPECT_EQ(static_cast<char*>(GlobalLock(moved))[4095], 0);
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(GlobalMemory, LockedBlocksNeverMove) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  char* data = static_cast<char*>(GlobalLock(block));
  std::memcpy(data, "abcdefg", 8);
  SetLastError(0);
  // GMEM_MOVEABLE does not help here: the lock has handed out data, which a move would leave
  // dangling.
  EXPECT_EQ(GlobalReAlloc(block, 1 << 20, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GlobalReAlloc(block, 4, 0), block);  // shrinking stays in place
  // This is a second lock, hence the two unlocks below.
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_EQ(GlobalSize(block), 4u);
  GlobalUnlock(block);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalReAlloc(block, 1 << 20, GMEM_ZEROINIT), block);
  char* grown = static_cast<char*>(GlobalLock(block));
  EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
  // This byte held 'e' before the block shrank to 4, so growing must clear from the shrunken size
  // on.
  EXPECT_EQ(grown[4], 0);
  GlobalUnlock(block);
  GlobalFree(block);
}

TEST(GlobalMemory, UnknownAndFreedHandlesFail) {
  HGLOBAL freed = GlobalAlloc(GHND, 1);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  int local = 0;
  for (HGLOBAL bad : {freed, static_cast<HGLOBAL>(nullptr), reinterpret_cast<HGLOBAL>(&local)}) {
    SetLastError(0);
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalReAlloc(bad, 4, 0), nullptr);
    EXPECT_EQ(GlobalFlags(bad), GMEM_INVALID_HANDLE);
    // GlobalFree returns the handle on failure and null on success, so for the null handle the two
    // look alike.
    EXPECT_EQ(GlobalFree(bad), bad);
  }
  EXPECT_EQ(GlobalHandle(&local), nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MODIFY, 4), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
