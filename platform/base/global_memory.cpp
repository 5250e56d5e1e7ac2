/*
 * Keeps the Global* memory blocks as heap arrays recorded in one process-wide map from handle
 * value to block. GlobalAlloc picks the key, either the data's address or a counter value, and the
 * other calls find the block again under the table's mutex. GlobalReAlloc resizes in place while
 * the new size fits the capacity and otherwise swaps in a larger array, which a lock on the block
 * forbids. Failures are reported through SetLastError.
 */
#include "platform/base/global_memory.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/errors.h"

namespace {

constexpr SIZE_T kMaxBlock = SIZE_T{1} << 31;
// Moveable handles are numbers below 4 GiB, far from any heap address of a 64-bit process; they
// step by 16 and skip the low page so they never look like small integers.
constexpr std::uintptr_t kFirstMoveable = 0x10000;
constexpr std::uintptr_t kLastMoveable = 0xFFFFFFF0;

struct Block {
  std::unique_ptr<std::uint8_t[]> data;
  SIZE_T size = 0;
  // Bytes asked for when the array was made; shrinking lowers only size, so size never exceeds
  // this. A block of 100 cut to 40 can go back to 80 in place.
  SIZE_T capacity = 0;
  bool moveable = false;
  UINT locks = 0;
};

struct Table {
  std::mutex lock;
  std::map<std::uintptr_t, Block> blocks;  // by handle value
  // Moves on past freed numbers, so a stale moveable handle is not given out again until the
  // counter wraps.
  std::uintptr_t next_moveable = kFirstMoveable;
};

Table& TheTable() {
  static auto* table = new Table;
  return *table;
}

std::uintptr_t Key(HGLOBAL handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

// The caller must hold the table's lock; the returned pointer is good only until the entry is
// erased or the lock is released.
Block* Find(Table& table, HGLOBAL handle) {
  auto it = table.blocks.find(Key(handle));
  if (handle == nullptr || it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

bool NewData(Block& block, SIZE_T bytes, bool zero) {
  auto data = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes ? bytes : 1]);
  if (!data) return false;
  if (zero) std::memset(data.get(), 0, bytes ? bytes : 1);
  block.data = std::move(data);
  block.size = bytes;
  block.capacity = bytes;
  return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if ((uFlags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Block block;
  block.moveable = (uFlags & GMEM_MOVEABLE) != 0;
  if (dwBytes > kMaxBlock || !NewData(block, dwBytes, (uFlags & GMEM_ZEROINIT) != 0)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  std::uintptr_t key = reinterpret_cast<std::uintptr_t>(block.data.get());
  if (block.moveable) {
    // The next free number (wrapping round), never one in use.
    for (std::uintptr_t tries = 0;; ++tries) {
      key = table.next_moveable;
      table.next_moveable = key >= kLastMoveable ? kFirstMoveable : key + 16;
      if (table.blocks.count(key) == 0) break;
      // Ends the search once a full round has found the numbers taken, instead of looping forever
      // under the lock.
      if (tries > (kLastMoveable - kFirstMoveable) / 16) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    }
  }
  table.blocks.emplace(key, std::move(block));
  return reinterpret_cast<HGLOBAL>(key);
}

LPVOID GlobalLock(HGLOBAL hMem) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  Block* block = Find(table, hMem);
  if (block == nullptr) return nullptr;
  // The count sticks at 255, so it fits the bits GlobalFlags answers with.
  if (block->moveable && block->locks < GMEM_LOCKCOUNT) ++block->locks;
  return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  Block* block = Find(table, hMem);
  if (block == nullptr) return FALSE;
  // A fixed block ends here too, as its count is always 0.
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  // A return of 0 also means failure, so the last error is cleared to tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  Block* block = Find(table, hMem);
  return block ? block->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  if ((uFlags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  Block* block = Find(table, hMem);
  if (block == nullptr) return nullptr;
  const bool zero = (uFlags & GMEM_ZEROINIT) != 0;
  if (dwBytes <= block->capacity) {
    // The added bytes may still hold data from before a shrink; without GMEM_ZEROINIT they are
    // left as they are.
    if (zero && dwBytes > block->size)
      std::memset(block->data.get() + block->size, 0, dwBytes - block->size);
    block->size = dwBytes;
    return hMem;
  }
  // Growing needs new memory: a locked block stays where its owner's pointers are, and a fixed
  // block's handle is its address, so it may move only when the caller allows it.
  const bool may_move = block->locks == 0 && (block->moveable || (uFlags & GMEM_MOVEABLE));
  if (!may_move || dwBytes > kMaxBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Block grown;
  grown.moveable = block->moveable;
  if (!NewData(grown, dwBytes, false)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Reached only when dwBytes is above capacity, and size is at most capacity, so the old contents
  // fit.
  std::memcpy(grown.data.get(), block->data.get(), block->size);
  if (zero) std::memset(grown.data.get() + block->size, 0, dwBytes - block->size);
  if (block->moveable) {
    *block = std::move(grown);
    return hMem;
  }
  const auto key = reinterpret_cast<std::uintptr_t>(grown.data.get());
  // The block pointer dangles after this erase, so the copy above must come first. The block stays
  // fixed, but its handle changes and the caller's old one stops working.
  table.blocks.erase(Key(hMem));
  table.blocks.emplace(key, std::move(grown));
  return reinterpret_cast<HGLOBAL>(key);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  // The lock count is not looked at: a locked block is freed as well.
  if (Find(table, hMem) == nullptr) return hMem;
  table.blocks.erase(Key(hMem));
  return nullptr;
}

UINT GlobalFlags(HGLOBAL hMem) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  Block* block = Find(table, hMem);
  return block ? block->locks : GMEM_INVALID_HANDLE;
}

// Scans the table for an exact start address; a pointer into the middle of a block is not found.
HGLOBAL GlobalHandle(LPCVOID pMem) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  if (pMem != nullptr)
    for (const auto& [key, block] : table.blocks)
      if (block.data.get() == pMem) return reinterpret_cast<HGLOBAL>(key);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}
