// MAPI buffers: a root block keeps a list of the blocks chained to it and frees them with it.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"

namespace {

constexpr std::uint32_t kRootMagic = 0x4B524D42;   // "KRMB"
constexpr std::uint32_t kChildMagic = 0x4B524D43;  // "KRMC"

// Header in front of every block; 16-byte aligned so values after it stay aligned.
struct alignas(16) BlockHeader {
  std::uint32_t magic;
  BlockHeader* root;        // for a chained block: its root; for a root: itself
  BlockHeader* next_child;  // root: first chained block; chained block: the next one
  std::mutex* lock;         // root only: guards the chain
};

BlockHeader* HeaderOf(void* p) {
  if (!p) return nullptr;
  auto* h = reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - sizeof(BlockHeader));
  if (h->magic != kRootMagic && h->magic != kChildMagic) return nullptr;
  return h;
}

bool TooLarge(ULONG cb) {
  std::size_t limit = platform::mapi::GetHooks().alloc_limit.load();
  return limit != 0 && cb > limit;
}

}  // namespace

SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  *lppBuffer = nullptr;
  if (TooLarge(cbSize)) return MAPI_E_NOT_ENOUGH_MEMORY;
  void* raw = std::calloc(1, sizeof(BlockHeader) + cbSize);
  if (!raw) return MAPI_E_NOT_ENOUGH_MEMORY;
  auto* h = new (raw) BlockHeader{kRootMagic, nullptr, nullptr, new std::mutex};
  h->root = h;
  *lppBuffer = reinterpret_cast<char*>(raw) + sizeof(BlockHeader);
  return S_OK;
}

SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  *lppBuffer = nullptr;
  if (!lpObject) return MAPIAllocateBuffer(cbSize, lppBuffer);
  BlockHeader* parent = HeaderOf(lpObject);
  if (!parent) return MAPI_E_INVALID_PARAMETER;
  BlockHeader* root = parent->root;
  if (TooLarge(cbSize)) return MAPI_E_NOT_ENOUGH_MEMORY;
  void* raw = std::calloc(1, sizeof(BlockHeader) + cbSize);
  if (!raw) return MAPI_E_NOT_ENOUGH_MEMORY;
  auto* h = new (raw) BlockHeader{kChildMagic, root, nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(*root->lock);
    h->next_child = root->next_child;
    root->next_child = h;
  }
  *lppBuffer = reinterpret_cast<char*>(raw) + sizeof(BlockHeader);
  return S_OK;
}

ULONG MAPIFreeBuffer(LPVOID lpBuffer) {
  if (!lpBuffer) return S_OK;
  BlockHeader* h = HeaderOf(lpBuffer);
  // A chained block goes with its root; freeing it alone is a no-op, as with MAPI.
  if (!h || h->magic != kRootMagic) return S_OK;
  BlockHeader* child = h->next_child;
  while (child) {
    BlockHeader* next = child->next_child;
    child->magic = 0;
    std::free(child);
    child = next;
  }
  delete h->lock;
  h->magic = 0;
  std::free(h);
  return S_OK;
}

void FreeProws(LPSRowSet lpRows) {
  if (!lpRows) return;
  for (ULONG i = 0; i < lpRows->cRows; ++i) MAPIFreeBuffer(lpRows->aRow[i].lpProps);
  MAPIFreeBuffer(lpRows);
}

void FreePadrlist(LPADRLIST lpAdrlist) {
  if (!lpAdrlist) return;
  for (ULONG i = 0; i < lpAdrlist->cEntries; ++i) MAPIFreeBuffer(lpAdrlist->aEntries[i].rgPropVals);
  MAPIFreeBuffer(lpAdrlist);
}
