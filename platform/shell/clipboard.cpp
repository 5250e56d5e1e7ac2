/*
 * Puts the Win32 clipboard calls over one process-wide state object guarded by one mutex. A writer
 * opens, empties, sets formats and closes; a reader opens, fetches handles and closes. The open is
 * recorded as a thread number that the data calls check. Handles that leave the table are taken
 * out under the mutex and freed after it is let go. The platform::shell helpers at the end either
 * run the open-to-close sequence themselves or go straight to the table under the mutex, whoever
 * has the clipboard open.
 */
#include "platform/shell/clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/global_memory.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/data_object.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/window.h"

namespace {

// One format and the handle the clipboard owns for it; a null handle marks an entry with nothing
// to free.
struct Entry {
  UINT format = 0;
  HANDLE data = nullptr;
};

struct ClipboardState {
  std::mutex mu;
  // 0 means closed; otherwise the thread whose calls pass OpenedByMeLocked.
  DWORD open_thread = 0;
  HWND open_window = nullptr;
  // Set by EmptyClipboard from open_window and kept after the clipboard is closed.
  HWND owner = nullptr;
  std::vector<Entry> entries;              // in the order they were set
  std::map<std::string, UINT> registered;  // lower-case name -> number
  // Holds the spelling first registered, since a later call with other case returns before it
  // reaches this map.
  std::map<UINT, std::string> names;
  // Goes past 0xFFFF once all 16384 numbers are handed out, which RegisterClipboardFormatA takes
  // as full.
  UINT next_format = 0xC000;
};

ClipboardState& State() {
  static ClipboardState s;
  return s;
}

void Free(const Entry& e) {
  if (!e.data) return;
  // A bitmap is a GDI object, not global memory, so the format decides which call frees the
  // handle.
  if (e.format == CF_BITMAP)
    DeleteObject(reinterpret_cast<HBITMAP>(e.data));
  else
    GlobalFree(reinterpret_cast<HGLOBAL>(e.data));
}

// Folds A to Z alone and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string Lower(const char* s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The caller holds mu. The error is set here, so callers just return their failure value.
bool OpenedByMeLocked(ClipboardState& s) {
  if (s.open_thread == GetCurrentThreadId() && s.open_thread) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  if (s.open_thread && s.open_thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The same thread may open again, but opens are not counted: the newer window replaces the older
  // and one CloseClipboard ends them all.
  s.open_thread = GetCurrentThreadId();
  s.open_window = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  if (!OpenedByMeLocked(s)) return FALSE;
  s.open_thread = 0;
  s.open_window = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  auto& s = State();
  std::vector<Entry> old;
  {
    std::lock_guard lock(s.mu);
    if (!OpenedByMeLocked(s)) return FALSE;
    old.swap(s.entries);
    // Opening with a null window leaves the clipboard without an owner.
    s.owner = s.open_window;
  }
  for (const auto& e : old) Free(e);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!data || !format) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& s = State();
  Entry old;
  {
    std::lock_guard lock(s.mu);
    if (!OpenedByMeLocked(s)) return nullptr;
    auto it = std::find_if(s.entries.begin(), s.entries.end(),
                           [&](const Entry& e) { return e.format == format; });
    if (it != s.entries.end()) {
      // Setting the handle already held must not reach Free, or the clipboard would keep a freed
      // handle.
      if (it->data == data) return data;
      old = *it;
      it->data = data;
    } else {
      s.entries.push_back({format, data});
    }
  }
  // For a new format old is still empty, so this does nothing.
  Free(old);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  if (!OpenedByMeLocked(s)) return nullptr;
  for (const auto& e : s.entries)
    if (e.format == format) return e.data;
  // Tells a missing format from a clipboard that is not open, which sets ERROR_CLIPBOARD_NOT_OPEN.
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return std::any_of(s.entries.begin(), s.entries.end(),
                     [&](const Entry& e) { return e.format == format; });
}

int CountClipboardFormats() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return static_cast<int>(s.entries.size());
}

UINT EnumClipboardFormats(UINT format) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  if (!OpenedByMeLocked(s)) return 0;
  SetLastError(ERROR_SUCCESS);
  if (format == 0) return s.entries.empty() ? 0 : s.entries.front().format;
  // Stops one short of the end, so the last format and one that is not there both give 0. With
  // formats 1, 2 and 8 set, 0 gives 1, 1 gives 2 and 8 gives 0.
  for (size_t i = 0; i + 1 < s.entries.size(); ++i)
    if (s.entries[i].format == format) return s.entries[i + 1].format;
  return 0;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = State();
  std::lock_guard lock(s.mu);
  const std::string key = Lower(name);
  auto it = s.registered.find(key);
  if (it != s.registered.end()) return it->second;
  if (s.next_format > 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const UINT id = s.next_format++;
  s.registered[key] = id;
  s.names[id] = name;
  return id;
}

int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = State();
  std::lock_guard lock(s.mu);
  auto it = s.names.find(format);
  // Only registered formats have names here, so a predefined one such as CF_TEXT fails.
  if (it == s.names.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Leaves room for the zero: a 10-letter name and a size of 5 copy 4 letters and answer 4.
  const size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

HWND GetClipboardOwner() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return s.owner;
}

HWND GetOpenClipboardWindow() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return s.open_thread ? s.open_window : nullptr;
}

namespace platform::shell {

std::optional<std::string> ReadClipboardText(HWND reader) {
  if (!OpenClipboard(reader)) return std::nullopt;
  std::optional<std::string> text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    HGLOBAL block = reinterpret_cast<HGLOBAL>(h);
    const SIZE_T size = GlobalSize(block);
    if (const char* p = static_cast<const char*>(GlobalLock(block))) {
      const void* zero = std::memchr(p, 0, size);
      // Copied out before the close, since the handle stays the clipboard's and may be freed once
      // another thread can open it.
      text = std::string(p, zero ? static_cast<const char*>(zero) - p : size);
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return text;
}

bool WriteClipboardText(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  bool ok = false;
  if (block) {
    if (char* p = static_cast<char*>(GlobalLock(block))) {
      std::memcpy(p, text.c_str(), text.size() + 1);
      GlobalUnlock(block);
      ok = SetClipboardData(CF_TEXT, block) != nullptr;
    }
    // Once SetClipboardData succeeds the block is the clipboard's; until then it is still ours to
    // free.
    if (!ok) GlobalFree(block);
  }
  CloseClipboard();
  return ok;
}

std::vector<UINT> ClipboardFormats() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  std::vector<UINT> formats;
  for (const auto& e : s.entries) formats.push_back(e.format);
  return formats;
}

HANDLE CopyClipboardData(UINT format) {
  auto& s = State();
  // Held through the copy, so another thread cannot replace or empty the entry and free the handle
  // being read.
  std::lock_guard lock(s.mu);
  for (const auto& e : s.entries) {
    if (e.format != format) continue;
    STGMEDIUM from{};
    from.tymed = MediumFor(static_cast<CLIPFORMAT>(format));
    if (from.tymed == TYMED_GDI)
      from.hBitmap = reinterpret_cast<HBITMAP>(e.data);
    else
      from.hGlobal = reinterpret_cast<HGLOBAL>(e.data);
    STGMEDIUM copy{};
    if (CopyMedium(from, &copy) != S_OK) return nullptr;
    return copy.tymed == TYMED_GDI ? reinterpret_cast<HANDLE>(copy.hBitmap)
                                   : reinterpret_cast<HANDLE>(copy.hGlobal);
  }
  return nullptr;
}

void ResetClipboardForTesting() {
  auto& s = State();
  std::vector<Entry> old;
  {
    std::lock_guard lock(s.mu);
    old.swap(s.entries);
    s.open_thread = 0;
    s.open_window = nullptr;
    s.owner = nullptr;
    s.registered.clear();
    s.names.clear();
    // Numbering starts over, so numbers from earlier registrations must not be used again.
    s.next_format = 0xC000;
  }
  for (const auto& e : old) Free(e);
}

}  // namespace platform::shell
