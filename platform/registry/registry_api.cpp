// The Win32 registry functions over RegistryKey.
#include <algorithm>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/registry/registry_key.h"

using platform::DeleteMode;
using platform::KeyStats;
using platform::LookupKey;
using platform::RegistryKey;
using platform::SplitSubKey;
using platform::StoredValue;

namespace {

using KeyPtr = std::shared_ptr<RegistryKey>;

// These are the types whose readers expect text ending in a zero, so CopyData may add one for
// them. Any other type is copied byte for byte.
bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A null name and an empty one both become the empty view, so either addresses the key's default
// value. The view only borrows the caller's characters, which must stay alive until the call that
// uses it returns.
std::string_view ValueName(LPCSTR name) {
  return name ? std::string_view(name) : std::string_view();
}

// Splits the 64-bit count into the two halves of a FILETIME without converting units:
// 0x0000000100000002 gives high 1 and low 2. A null target is allowed because the callers' time
// argument is optional.
void ToFileTime(std::int64_t ticks, PFILETIME out) {
  if (!out) return;
  auto u = static_cast<std::uint64_t>(ticks);
  out->dwLowDateTime = static_cast<DWORD>(u & 0xffffffffu);
  out->dwHighDateTime = static_cast<DWORD>(u >> 32);
}

// Resolves a handle and the sub-key path below it.
LONG Resolve(HKEY hKey, LPCSTR sub_key, KeyPtr* key, std::vector<std::string>* parts) {
  // The handle is checked before the path, so a bad handle is the error reported when both are
  // wrong. The shared pointer keeps the key object alive for the rest of the caller's work, even
  // if another thread closes the handle meanwhile.
  LONG rc = LookupKey(hKey, key);
  if (rc != ERROR_SUCCESS) return rc;
  return SplitSubKey(sub_key, parts);
}

// Copies a value's data out as RegQueryValueExA does.
LONG CopyData(const std::string& data, DWORD type, LPBYTE out, LPDWORD size) {
  auto needed = static_cast<DWORD>(data.size());
  // Without a size pointer there is nothing to report. The callers have already refused a data
  // buffer that comes without a size, so no copy is skipped here.
  if (!size) return ERROR_SUCCESS;
  if (!out) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // The needed size counts only the stored bytes, not a zero that might be added. Three stored
  // bytes "abc" therefore fit a buffer of 3 and come back unterminated; a buffer of 4 also gets
  // the zero, and both report size 3.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(out, data.data(), needed);
  // A string written without its zero reads back terminated when there is room.
  if (IsStringType(type) && *size > needed && (data.empty() || data.back() != '\0'))
    out[needed] = 0;
  *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name into a caller's character buffer; *count is the buffer's size on entry and the
// name's length (or, when it does not fit, the size it needs with its zero) on return.
LONG CopyName(const std::string& name, LPSTR out, LPDWORD count) {
  // Unlike value data, a name must fit together with its zero. For "Run" a buffer of 4 succeeds
  // and sets the count to 3, while a buffer of 3 is left untouched and the count becomes 4.
  if (*count < name.size() + 1) {
    *count = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// An empty sub-key name opens the key itself: the same handle comes back.
LONG SameKey(HKEY hKey, PHKEY phkResult) {
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc == ERROR_SUCCESS) *phkResult = hKey;
  return rc;
}

// Keys have no class: an empty one is written when a buffer is given.
LONG EmptyClass(LPSTR cls, LPDWORD count) {
  // Callers reject a class buffer without a count before they get here, which is why *count can be
  // read unchecked. A count given without a buffer is still set to 0, the length without the zero.
  if (cls) {
    if (*count < 1) return ERROR_MORE_DATA;
    cls[0] = 0;
  }
  if (count) *count = 0;
  return ERROR_SUCCESS;
}

// Shared by the three public delete functions, which differ only in the mode they pass on. A null
// sub-key is refused, while an empty one goes through, so a missing argument cannot delete the key
// behind hKey.
LONG DeleteSubKey(HKEY hKey, LPCSTR sub_key, DeleteMode mode) {
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  KeyPtr key;
  std::vector<std::string> parts;
  LONG rc = Resolve(hKey, sub_key, &key, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  return key->DeleteKey(parts, mode);
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  // Tested before the general check so that this option gets its own error, even when combined
  // with other bits: 0x9 answers ERROR_NOT_SUPPORTED, 0x1 answers ERROR_INVALID_PARAMETER.
  if (ulOptions & REG_OPTION_OPEN_LINK) return ERROR_NOT_SUPPORTED;
  if (ulOptions) return ERROR_INVALID_PARAMETER;
  KeyPtr base, key;
  std::vector<std::string> parts;
  LONG rc = Resolve(hKey, lpSubKey, &base, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  // Opened with no rights at first, because the rights to grant depend on whether the key that was
  // found can be written, and that is known only once it is open.
  rc = base->Open(parts, 0, &key);
  if (rc != ERROR_SUCCESS) return rc;
  REGSAM access = platform::MapKeyAccess(samDesired, key->Writable());
  // A hive that takes no writes refuses write rights when the key is opened, as Windows does.
  if ((access & platform::kKeyWriteRights) && !key->Writable()) return ERROR_ACCESS_DENIED;
  // The rights must be in place before the key gets its handle: from then on other calls can reach
  // the object, and they would otherwise meet it with no rights.
  key->set_access(access);
  *phkResult = platform::AddKeyHandle(std::move(key));
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  // This shortcut makes the result differ from RegOpenKeyExA, which gives a new handle for the
  // same empty sub-key.
  if (!lpSubKey || !*lpSubKey) return SameKey(hKey, phkResult);
  return RegOpenKeyExA(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_NOT_SUPPORTED;
  KeyPtr base, key;
  std::vector<std::string> parts;
  LONG rc = Resolve(hKey, lpSubKey, &base, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  // The base key is asked about writing, since the target may not exist yet. Refusing here, before
  // Create runs, means that a denied request leaves no new key behind.
  REGSAM access = platform::MapKeyAccess(samDesired, base->Writable());
  if ((access & platform::kKeyWriteRights) && !base->Writable()) return ERROR_ACCESS_DENIED;
  bool created = false;
  rc = base->Create(parts, access, &key, &created);
  if (rc != ERROR_SUCCESS) return rc;
  *phkResult = platform::AddKeyHandle(std::move(key));
  // The disposition is written only on success, so a caller must check the return code before
  // reading it.
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) return SameKey(hKey, phkResult);
  return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                         nullptr, phkResult, nullptr);
}

LSTATUS RegCloseKey(HKEY hKey) {
  // Predefined keys are constants rather than entries made by AddKeyHandle, so they are answered
  // before the handle removal is tried.
  if (platform::IsPredefinedKey(hKey)) return ERROR_SUCCESS;
  return platform::RemoveKeyHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  // A data buffer needs its size, but both may be null: the call then reports only the type, or
  // just whether the value exists.
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  StoredValue value;
  rc = key->QueryValue(ValueName(lpValueName), &value);
  if (rc != ERROR_SUCCESS) return rc;
  // The type is set before the copy, so the caller also learns it when the buffer is too short and
  // the result is ERROR_MORE_DATA.
  if (lpType) *lpType = value.type;
  return CopyData(value.data, value.type, lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData) {
  // A null pointer is accepted only with a count of 0, which stores an empty value; with a
  // positive count there are no bytes to read.
  if (!lpData && cbData) return ERROR_NOACCESS;
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  std::string_view data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
  return key->SetValue(ValueName(lpValueName), dwType, data);
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  return key->DeleteValue(ValueName(lpValueName));
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  return DeleteSubKey(hKey, lpSubKey, DeleteMode::kLeaf);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
    return ERROR_INVALID_PARAMETER;
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  std::string name;
  std::int64_t written = 0;
  rc = key->EnumKey(dwIndex, &name, &written);
  if (rc != ERROR_SUCCESS) return rc;
  // Results are filled in the order name, class, time, and the first one that does not fit ends
  // the call. With a class count of 0 the name is already in the caller's buffer, but the time is
  // not written.
  rc = CopyName(name, lpName, lpcchName);
  if (rc != ERROR_SUCCESS) return rc;
  rc = EmptyClass(lpClass, lpcchClass);
  if (rc != ERROR_SUCCESS) return rc;
  ToFileTime(written, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  // The size arrives by value, so the count that RegEnumKeyExA updates is this local copy. A
  // caller with a short buffer gets ERROR_MORE_DATA but not the size needed.
  DWORD count = cchName;
  return RegEnumKeyExA(hKey, dwIndex, lpName, &count, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
    return ERROR_INVALID_PARAMETER;
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  StoredValue value;
  rc = key->EnumValue(dwIndex, &value);
  if (rc != ERROR_SUCCESS) return rc;
  // The name goes first: when it does not fit, the type, data and data size are left as they were.
  // When only the data is too long, name and type are already filled.
  rc = CopyName(value.name, lpValueName, lpcchValueName);
  if (rc != ERROR_SUCCESS) return rc;
  if (lpType) *lpType = value.type;
  return CopyData(value.data, value.type, lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  KeyStats stats;
  rc = key->QueryInfo(&stats);
  if (rc != ERROR_SUCCESS) return rc;
  // The class is settled before any count is stored, so a class buffer of size 0 ends the call
  // with none of the numbers written. Each output after this is optional.
  rc = EmptyClass(lpClass, lpcchClass);
  if (rc != ERROR_SUCCESS) return rc;
  if (lpcSubKeys) *lpcSubKeys = stats.sub_keys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = stats.max_sub_key_len;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = stats.values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = stats.max_value_name_len;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = stats.max_value_len;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  ToFileTime(stats.written, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  HKEY sub = hKey;
  // Remembers whether sub is a handle made here. Without a sub-key it is the caller's own handle,
  // which must not be closed at the end.
  bool opened = lpSubKey && *lpSubKey;
  if (opened) {
    LONG rc = RegOpenKeyExA(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &sub);
    if (rc != ERROR_SUCCESS) return rc;
  }
  DWORD size = lpcbData ? static_cast<DWORD>(*lpcbData) : 0;
  LONG rc = RegQueryValueExA(sub, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(lpData),
                             lpcbData ? &size : nullptr);
  if (rc == ERROR_FILE_NOT_FOUND) {
    // A key without a default value reads as the empty text.
    rc = ERROR_SUCCESS;
    // The query failed before any data was copied, so size still holds the caller's buffer size. A
    // buffer of 10 gets the empty text and size 1; a buffer of 0 gets ERROR_MORE_DATA and size 1.
    if (lpData && size >= 1) lpData[0] = 0;
    size = 1;
    if (lpData && lpcbData && *lpcbData < 1) rc = ERROR_MORE_DATA;
  }
  // Written back on failure too: after ERROR_MORE_DATA it carries the needed size.
  if (lpcbData) *lpcbData = static_cast<LONG>(size);
  if (opened) RegCloseKey(sub);
  return rc;
}

LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData) {
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  HKEY sub = hKey;
  bool opened = lpSubKey && *lpSubKey;
  if (opened) {
    // Only KEY_SET_VALUE is requested, as one value is all that gets written. Without a sub-key no
    // handle is opened here, and the rights of hKey itself decide.
    LONG rc = RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                              nullptr, &sub, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
  }
  // The size passed is ignored: the whole text and its zero are stored.
  LONG rc = RegSetValueExA(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                           static_cast<DWORD>(std::strlen(lpData) + 1));
  if (opened) RegCloseKey(sub);
  return rc;
}

LSTATUS RegFlushKey(HKEY hKey) {
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  return key->Flush();
}

LSTATUS SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey) {
  return DeleteSubKey(hKey, pszSubKey, DeleteMode::kTree);
}

LSTATUS SHDeleteEmptyKeyA(HKEY hKey, LPCSTR pszSubKey) {
  return DeleteSubKey(hKey, pszSubKey, DeleteMode::kEmptyOnly);
}

namespace {

// %NAME% replaced by the environment variable; unknown names stay as they are.
std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('%', i);
    // When no '%' was found, the second search must be skipped: npos + 1 wraps to 0, and the
    // search could then find a '%' that was already handled.
    std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    // An empty name, from "%%", is never looked up, so "100%%" comes out unchanged.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
    } else {
      out.append(text, open, close - open);  // keep "%NAME" and look again from the second '%'
      // The second '%' may open the next name, so it is not consumed. With FOO unset and
      // PATH=/bin, "%FOO%PATH%" first yields "%FOO", resumes at position 4, then replaces
      // "%PATH%", giving "%FOO/bin". The loop still ends, because close lies beyond i.
      i = close;
      continue;
    }
    i = close + 1;
  }
  return out;
}

}  // namespace

LSTATUS SHGetValueA(HKEY hKey, LPCSTR pszSubKey, LPCSTR pszValue, LPDWORD pdwType, void* pvData,
                    LPDWORD pcbData) {
  if (pvData && !pcbData) return ERROR_INVALID_PARAMETER;
  KeyPtr base, key;
  std::vector<std::string> parts;
  LONG rc = Resolve(hKey, pszSubKey, &base, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  // Works on the key object directly, without a handle, so the early returns below have nothing to
  // close.
  rc = base->Open(parts, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  StoredValue value;
  rc = key->QueryValue(ValueName(pszValue), &value);
  if (rc != ERROR_SUCCESS) return rc;
  if (value.type == REG_EXPAND_SZ) {
    // Only the text before the first zero is expanded. When there is no zero, find returns npos
    // and substr takes the whole value.
    std::string text = value.data.substr(0, value.data.find('\0'));
    // The zero is added back so that the reported size counts it: "%HOME%" with HOME=/root becomes
    // 6 bytes. Expansion comes before CopyData, so a size query with a null buffer also answers
    // the expanded length.
    value.data = ExpandEnvironment(text) + '\0';
    value.type = REG_SZ;
  }
  if (pdwType) *pdwType = value.type;
  return CopyData(value.data, value.type, static_cast<LPBYTE>(pvData), pcbData);
}

LSTATUS SHSetValueA(HKEY hKey, LPCSTR pszSubKey, LPCSTR pszValue, DWORD dwType, const void* pvData,
                    DWORD cbData) {
  HKEY sub = nullptr;
  // Creating the key and writing the value are separate steps, so a newly created sub-key remains
  // when the write after it fails.
  LONG rc = RegCreateKeyExA(hKey, pszSubKey ? pszSubKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &sub, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(sub, pszValue, 0, dwType, static_cast<const BYTE*>(pvData), cbData);
  // The result of the write is what the caller gets; the close does not replace it.
  RegCloseKey(sub);
  return rc;
}

LONG platform::SetValuesTogether(HKEY hKey, const std::vector<ValueWrite>& values) {
  KeyPtr key;
  LONG rc = LookupKey(hKey, &key);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<StoredValue> stored;
  stored.reserve(values.size());
  // The caller's order is kept, which is what lets the last of several entries with the same name
  // win. The whole list then goes to the key in a single SetValues call; setting the values one by
  // one would let readers see part of the group.
  for (const ValueWrite& value : values) stored.push_back({value.name, value.type, value.data});
  return key->SetValues(stored);
}
