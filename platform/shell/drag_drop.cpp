/*
 * Builds and reads dropped file lists: a DROPFILES header, then names each ended by a zero, then
 * an empty name that ends the list. MakeDropFiles writes such a block, and DroppedFiles locks one
 * and lets ReadNames walk it within its size. DragQueryFileA reads the list afresh through
 * DroppedFiles on each call, so nothing is remembered between calls. The block stays allocated
 * until DragFinish or its owner frees it.
 */
#include "platform/shell/drag_drop.h"

#include <algorithm>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/base/global_memory.h"
#include "platform/window/window.h"

namespace platform::shell {
namespace {

// The names of a locked block of `size` bytes; only names ended by a zero inside it count.
std::vector<std::string> ReadNames(const std::uint8_t* p, size_t size) {
  std::vector<std::string> names;
  if (size < sizeof(DROPFILES)) return names;
  DROPFILES header;
  std::memcpy(&header, p, sizeof header);
  // The list must start after the header and inside the block; any other offset gives no files.
  if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= size) return names;
  size_t at = header.pFiles;
  if (header.fWide) {
    for (;;) {
      std::u16string name;
      bool ended = false;
      // A unit takes two bytes, so an odd byte at the end is left unread.
      while (at + 2 <= size) {
        char16_t c;
        std::memcpy(&c, p + at, 2);
        at += 2;
        if (c == 0) {
          ended = true;
          break;
        }
        name.push_back(c);
      }
      if (!ended || name.empty()) break;
      names.push_back(Utf16ToCp1252(name));
    }
    return names;
  }
  // For a.txt and b the names start at 0 and 6 from the list's start, and the empty name at 8 ends
  // the loop.
  while (at < size) {
    const void* zero = std::memchr(p + at, 0, size - at);
    if (!zero) break;
    const size_t len = static_cast<const std::uint8_t*>(zero) - (p + at);
    if (len == 0) break;
    names.emplace_back(reinterpret_cast<const char*>(p + at), len);
    at += len + 1;
  }
  return names;
}

}  // namespace

std::vector<std::string> DroppedFiles(HDROP drop) {
  HGLOBAL block = reinterpret_cast<HGLOBAL>(drop);
  const SIZE_T size = GlobalSize(block);
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
  if (!p) return {};
  auto names = ReadNames(p, size);
  GlobalUnlock(block);
  return names;
}

HGLOBAL MakeDropFiles(const std::vector<std::string>& files, POINT point) {
  // The extra byte is the list's final zero, which GMEM_ZEROINIT supplies. For a.txt and b the
  // size is the header plus 1 + 6 + 2 bytes.
  size_t size = sizeof(DROPFILES) + 1;
  for (const auto& f : files) size += f.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.pt = point;
  std::memcpy(p, &header, sizeof header);
  size_t at = sizeof(DROPFILES);
  for (const auto& f : files) {
    std::memcpy(p + at, f.c_str(), f.size() + 1);
    at += f.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

}  // namespace platform::shell

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  const auto names = platform::shell::DroppedFiles(drop);
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (index >= names.size()) return 0;
  const std::string& name = names[index];
  if (!buffer) return static_cast<UINT>(name.size());
  if (size == 0) return 0;
  // Room is kept for the zero: a.txt with a size of 4 gives a.t and answers 3.
  const size_t n = std::min<size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point) {
  HGLOBAL block = reinterpret_cast<HGLOBAL>(drop);
  if (!point || GlobalSize(block) < sizeof(DROPFILES)) return FALSE;
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
  if (!p) return FALSE;
  DROPFILES header;
  std::memcpy(&header, p, sizeof header);
  GlobalUnlock(block);
  *point = header.pt;
  // The point is filled in either way; TRUE means it lies in the client area, as fNC marks the
  // non-client case.
  return !header.fNC;
}

void DragFinish(HDROP drop) {
  GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  // Reads the style first so that the other bits are written back as they were.
  const LONG ex = GetWindowLongA(hwnd, GWL_EXSTYLE);
  SetWindowLongA(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}
