// Window classes: registration, look-up and class longs.
#include <algorithm>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/window/window_internal.h"

namespace platform::wm {

// Keeps the process's window classes in the shared registry and answers queries about them by
// name, by atom or by window. Both register calls end in Register, which files a class under its
// lower-cased name and gives it an atom. Name and atom look-ups go through FindClassLocked with
// Reg().mu held. The class-long calls instead start from a window, take its class through ClassOf,
// and only then lock Reg().mu to read or change the fields.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only A to Z are folded, so other bytes, accented letters included, must match exactly.
bool SameText(const std::string& a, const std::string& b) {
  return Lower(a) == Lower(b);
}

// The whole span must fit, not just its first byte: with 8 extra bytes and size 4, index 4 passes
// (4 + 4 = 8) but index 5 fails. Testing for a negative index first keeps the cast to size_t from
// turning it into a huge number.
bool ExtraBytes(std::vector<BYTE>& extra, int index, void* out, const void* in, size_t size) {
  if (index < 0 || static_cast<size_t>(index) + size > extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  // The old bytes are copied out before the new ones go in, so one call can swap a value and hand
  // back the previous one.
  if (out) std::memcpy(out, extra.data() + index, size);
  if (in) std::memcpy(extra.data() + index, in, size);
  return true;
}

Registry& Reg() {
  static auto* registry = new Registry;  // lives to the end of the process
  return *registry;
}

namespace {

// An atom travels as a small integer in the pointer itself, so such a value must never be
// dereferenced. Null also counts as an atom here; its value 0 matches no class, because numbering
// starts at 0xC000.
bool IsAtom(LPCSTR name) {
  return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

// Finds a class by name or atom (under Reg().mu).
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR name) {
  auto& reg = Reg();
  if (IsAtom(name)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    // The map is keyed by name, so finding an atom means walking all the classes.
    for (auto& [key, cls] : reg.classes)
      if (cls->atom == atom) return cls;
    return nullptr;
  }
  auto it = reg.classes.find(Lower(name));
  return it == reg.classes.end() ? nullptr : it->second;
}

ATOM Register(const WNDCLASSEXA& wc) {
  // The order matters: null and atom values are ruled out before the name is dereferenced to see
  // whether it is empty.
  if (!wc.lpszClassName || IsAtom(wc.lpszClassName) || !*wc.lpszClassName || wc.cbClsExtra < 0 ||
      wc.cbWndExtra < 0 || wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& reg = Reg();
  // Held from the duplicate check to the insertion, so two threads cannot both register the same
  // name.
  std::lock_guard lock(reg.mu);
  const std::string key = Lower(wc.lpszClassName);
  if (reg.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  if (reg.next_atom == 0) {  // all 16384 atoms used
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  // Keeps the caller's spelling for queries; only the map key is lower-cased.
  cls->name = wc.lpszClassName;
  // ATOM is 16 bits wide: numbers run from 0xC000 to 0xFFFF, and the next increment wraps to 0,
  // which the check above takes as exhausted.
  cls->atom = reg.next_atom++;
  cls->instance = wc.hInstance;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->cls_extra = wc.cbClsExtra;
  cls->wnd_extra = wc.cbWndExtra;
  cls->icon = wc.hIcon;
  cls->icon_small = wc.hIconSm;
  cls->cursor = wc.hCursor;
  cls->background = wc.hbrBackground;
  // Only the pointer is stored, so the caller's menu name must outlive the class.
  cls->menu_name = wc.lpszMenuName;
  cls->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  reg.classes[key] = cls;
  return cls->atom;
}

// The name and menu pointers are borrowed, not copied; the name points into the class's own string
// and lasts only as long as that does.
void FillInfo(const WindowClass& cls, WNDCLASSEXA* out) {
  out->style = cls.style;
  out->lpfnWndProc = cls.proc;
  out->cbClsExtra = cls.cls_extra;
  out->cbWndExtra = cls.wnd_extra;
  out->hInstance = cls.instance;
  out->hIcon = cls.icon;
  out->hCursor = cls.cursor;
  out->hbrBackground = cls.background;
  out->lpszMenuName = cls.menu_name;
  out->lpszClassName = cls.name.c_str();
  out->hIconSm = cls.icon_small;
}

// Callers use this before they take Reg().mu. The returned shared_ptr keeps the class alive while
// they work on it.
std::shared_ptr<WindowClass> ClassOf(HWND hwnd) {
  auto window = Find(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return window->cls;
}

}  // namespace

std::shared_ptr<WindowClass> LookupClass(LPCSTR name) {
  std::lock_guard lock(Reg().mu);
  return FindClassLocked(name);
}

}  // namespace platform::wm

using namespace platform::wm;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Zero-initialised, so hIconSm, which WNDCLASSA lacks, stays null.
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof(ex);
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return Register(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance) {
  if (!class_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& reg = Reg();
  std::lock_guard lock(reg.mu);
  auto cls = FindClassLocked(class_name);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class still counted as in use by windows stays registered.
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // The key is rebuilt from the stored name because class_name may be an atom.
  reg.classes.erase(Lower(cls->name));
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR class_name, WNDCLASSEXA* out) {
  if (!class_name || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Reg().mu);
  auto cls = FindClassLocked(class_name);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  FillInfo(*cls, out);
  // The atom doubles as the success value; it is never 0 for a registered class.
  return cls->atom;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR class_name, WNDCLASSA* out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof(ex);
  // Also rejects a null class_name; `out` is written only on success.
  const BOOL ok = GetClassInfoExA(instance, class_name, &ex);
  if (!ok) return FALSE;
  out->style = ex.style;
  out->lpfnWndProc = ex.lpfnWndProc;
  out->cbClsExtra = ex.cbClsExtra;
  out->cbWndExtra = ex.cbWndExtra;
  out->hInstance = ex.hInstance;
  out->hIcon = ex.hIcon;
  out->hCursor = ex.hCursor;
  out->hbrBackground = ex.hbrBackground;
  out->lpszMenuName = ex.lpszMenuName;
  out->lpszClassName = ex.lpszClassName;
  return ok;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  std::string name;
  if (hwnd == GetDesktopWindow()) {
    name = "#32769";
  } else if (auto cls = ClassOf(hwnd)) {
    name = cls->name;
  } else {
    // ClassOf found no window in this process, so the handle may belong to another one.
    RemoteWindow remote;
    if (!LookupRemote(hwnd, &remote)) return 0;
    name = remote.class_name;
  }
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Leaves room for the terminator and truncates longer names: "Button" with size 4 gives "But"
  // and returns 3.
  const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
  auto cls = ClassOf(hwnd);
  if (!cls) return 0;
  std::lock_guard lock(Reg().mu);
  if (index >= 0) {
    ULONG_PTR value = 0;
    // On a bad index value stays 0 and ExtraBytes has set the error.
    ExtraBytes(cls->extra, index, &value, nullptr, sizeof(value));
    return value;
  }
  switch (index) {
    case GCLP_WNDPROC:
      return reinterpret_cast<ULONG_PTR>(cls->proc);
    case GCL_STYLE:
      return cls->style;
    case GCL_CBWNDEXTRA:
      return static_cast<ULONG_PTR>(cls->wnd_extra);
    case GCL_CBCLSEXTRA:
      return static_cast<ULONG_PTR>(cls->cls_extra);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(cls->background);
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(cls->cursor);
    case GCLP_HICON:
      return reinterpret_cast<ULONG_PTR>(cls->icon);
    case GCLP_HICONSM:
      return reinterpret_cast<ULONG_PTR>(cls->icon_small);
    case GCLP_HMODULE:
      return reinterpret_cast<ULONG_PTR>(cls->instance);
    case GCLP_MENUNAME:
      return reinterpret_cast<ULONG_PTR>(cls->menu_name);
    case GCW_ATOM:
      return cls->atom;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  auto cls = ClassOf(hwnd);
  if (!cls) return 0;
  std::lock_guard lock(Reg().mu);
  ULONG_PTR old = 0;
  if (index >= 0) return ExtraBytes(cls->extra, index, &old, &value, sizeof(value)) ? old : 0;
  // Works for any pointer-typed field: saves the old value as an integer, then casts the new one
  // to the field's own type.
  auto swap = [&](auto& field) {
    old = reinterpret_cast<ULONG_PTR>(field);
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(value);
  };
  switch (index) {
    case GCLP_WNDPROC:
      swap(cls->proc);
      return old;
    case GCLP_HBRBACKGROUND:
      swap(cls->background);
      return old;
    case GCLP_HCURSOR:
      swap(cls->cursor);
      return old;
    case GCLP_HICON:
      swap(cls->icon);
      return old;
    case GCLP_HICONSM:
      swap(cls->icon_small);
      return old;
    case GCL_STYLE:
      old = cls->style;
      cls->style = static_cast<UINT>(value);
      return old;
  }
  // The extra-byte counts, module and atom are fixed at registration.
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

DWORD GetClassLongA(HWND hwnd, int index) {
  // Extra bytes are read here as 4 bytes rather than through GetClassLongPtrA, which needs 8 in a
  // 64-bit build and would reject the last 4-byte slot.
  if (index >= 0) {
    auto cls = ClassOf(hwnd);
    if (!cls) return 0;
    std::lock_guard lock(Reg().mu);
    DWORD value = 0;
    ExtraBytes(cls->extra, index, &value, nullptr, sizeof(value));
    return value;
  }
  return static_cast<DWORD>(GetClassLongPtrA(hwnd, index));
}

DWORD SetClassLongA(HWND hwnd, int index, LONG value) {
  if (index >= 0) {
    auto cls = ClassOf(hwnd);
    if (!cls) return 0;
    std::lock_guard lock(Reg().mu);
    DWORD old = 0;
    // Writes 4 bytes only, leaving the neighbouring slot untouched. A return of 0 can be the old
    // value or a failure.
    return ExtraBytes(cls->extra, index, &old, &value, sizeof(value)) ? old : 0;
  }
  if (index != GCL_STYLE) {  // the other class longs hold pointers
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<DWORD>(SetClassLongPtrA(hwnd, index, value));
}
