/*
 * Wraps the registry calls around one key handle: CreateKey or OpenKey fills m_key, the value
 * methods work on it, and CloseKey or the destructor gives it back. Opening again first closes the
 * key held so far, so an object can be reused for several keys in turn. Each method checks the
 * call's result and hands a failure to Fail, which turns it into a QGenException. Sub-key paths
 * for deleting are relative to the open key, not to a root.
 */
#include "legacy/qbase/System/QRegEdit.h"

#include <algorithm>
#include <cstring>

#include "legacy/qbase/Exception/QException.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\System\\QRegEdit";
}  // namespace

namespace {
// Value names longer than this cannot exist in the registry.
constexpr DWORD kMaxValueName = 16383;

// The line argument is a constant chosen at each call, not __LINE__, and the tests compare it;
// keep the number when code moves. The result becomes the Win32 error of the exception, and is 0
// where the registry call succeeded but the value had the wrong type.
[[noreturn]] void Fail(const char* method, int line, int code, LONG result) {
  throw QGenException(kSourceFile, method, line, code, static_cast<int>(result));
}
}  // namespace

QRegEdit::~QRegEdit() {
  // CloseKey is not used here because it can throw, and an exception leaving a destructor ends the
  // program.
  if (m_key != nullptr) RegCloseKey(m_key);
}

void QRegEdit::CloseKey() {
  if (m_key == nullptr) return;
  HKEY key = m_key;
  // Cleared before the close, so that when Fail throws the destructor does not close the same
  // handle a second time.
  m_key = nullptr;
  const LONG result = RegCloseKey(key);
  if (result != ERROR_SUCCESS) Fail("CloseKey", 80, 1507, result);
}

void QRegEdit::CreateKey(DWORD* disposition, HKEY root, const char* path, REGSAM access) {
  // The old key is given up before the new one is tried, so after a failure the object holds no
  // key rather than the previous one.
  CloseKey();
  HKEY key = nullptr;
  const LONG result = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                      nullptr, &key, disposition);
  if (result != ERROR_SUCCESS) Fail("CreateKey", 105, 1506, result);
  m_key = key;
}

void QRegEdit::DeleteKey(const char* path) {
  const LONG result = SHDeleteEmptyKeyA(m_key, path);
  if (result != ERROR_SUCCESS) Fail("DeleteKey", 125, 1508, result);
}

void QRegEdit::DeleteKeyAndSubKeys(const char* path) {
  const LONG result = SHDeleteKeyA(m_key, path);
  if (result != ERROR_SUCCESS) Fail("DeleteKeyAndSubKeys", 145, 1508, result);
}

void QRegEdit::DeleteValue(const char* name) {
  const LONG result = RegDeleteValueA(m_key, name);
  if (result != ERROR_SUCCESS) Fail("DeleteValue", 165, 1505, result);
}

bool QRegEdit::EnumValue(DWORD index, std::string& name, DWORD& type) {
  // Most names fit the first buffer; only ERROR_MORE_DATA leads to the second call with room for
  // 16383 characters and the zero.
  std::string buffer(255, '\0');
  DWORD length = static_cast<DWORD>(buffer.size());
  LONG result =
      RegEnumValueA(m_key, index, buffer.data(), &length, nullptr, &type, nullptr, nullptr);
  if (result == ERROR_MORE_DATA) {
    buffer.assign(kMaxValueName + 1, '\0');
    // The first call may have changed length, so it must be set to the new buffer's size before
    // asking again.
    length = static_cast<DWORD>(buffer.size());
    result = RegEnumValueA(m_key, index, buffer.data(), &length, nullptr, &type, nullptr, nullptr);
  }
  if (result == ERROR_NO_MORE_ITEMS) return false;
  if (result != ERROR_SUCCESS) Fail("EnumValue", 201, 1503, result);
  // Cuts the name at its zero byte. The smaller of the two lengths also drops the unused zeros of
  // the buffer.
  name.assign(buffer.data(), std::min<size_t>(length, std::strlen(buffer.data())));
  return true;
}

void QRegEdit::GetValue(const char* name, std::string& text, const char* default_text) {
  std::string buffer(255, '\0');
  DWORD type = REG_NONE;
  DWORD size = static_cast<DWORD>(buffer.size());
  LONG result =
      RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  // The failed call has put the needed size into size. A 700-character text needs 701 bytes, more
  // than the 255 offered, so the buffer grows to 701 and the value is read again. If it has grown
  // once more in between, the second result ends in 1503.
  if (result == ERROR_MORE_DATA) {
    buffer.assign(size, '\0');
    result = RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                              &size);
  }
  if (result == ERROR_SUCCESS && type != REG_SZ) {
    text.clear();
    Fail("GetValue", 237, 1504, 0);
  }
  // Only a missing value takes the default; a wrong type or a refused read still throws.
  if (result == ERROR_FILE_NOT_FOUND && default_text != nullptr) {
    text = default_text;
    return;
  }
  if (result != ERROR_SUCCESS) Fail("GetValue", 250, 1503, result);
  size = std::min<DWORD>(size, static_cast<DWORD>(buffer.size()));
  // A stored text need not end in a zero. With one, the text stops before the first; without one,
  // all size bytes are taken.
  const void* zero = std::memchr(buffer.data(), '\0', size);
  text.assign(buffer.data(), zero ? static_cast<const char*>(zero) - buffer.data() : size);
}

void QRegEdit::GetValue(const char* name, DWORD& number, std::optional<DWORD> default_number) {
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  const LONG result =
      RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // ERROR_MORE_DATA counts here too: a text such as "hello" takes 6 bytes and does not fit the 4
  // of a DWORD, yet its type is known and the right answer is 1504, not 1503.
  if ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && type != REG_DWORD) {
    number = 0;
    Fail("GetValue", 279, 1504, 0);
  }
  if (result == ERROR_FILE_NOT_FOUND && default_number) {
    number = *default_number;
    return;
  }
  if (result != ERROR_SUCCESS || size != sizeof value) Fail("GetValue", 290, 1503, result);
  number = value;
}

// The number of bytes read is not reported: a shorter value leaves the rest of the buffer alone,
// and a longer one throws 1503 with ERROR_MORE_DATA. GetValueLen gives the size beforehand.
void QRegEdit::GetValue(const char* name, void* buffer, DWORD size) {
  DWORD type = REG_NONE;
  const LONG result =
      RegQueryValueExA(m_key, name, nullptr, &type, static_cast<BYTE*>(buffer), &size);
  if ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && type != REG_BINARY)
    Fail("GetValue", 315, 1504, 0);
  if (result != ERROR_SUCCESS) Fail("GetValue", 320, 1503, result);
}

// Passing no data buffer makes the call report only the size, in bytes. For a text written by
// SetValue that includes the zero.
DWORD QRegEdit::GetValueLen(const char* name) {
  DWORD size = 0;
  const LONG result = RegQueryValueExA(m_key, name, nullptr, nullptr, nullptr, &size);
  if (result != ERROR_SUCCESS) Fail("GetValueLen", 345, 1503, result);
  return size;
}

void QRegEdit::OpenKey(HKEY root, const char* path, REGSAM access) {
  CloseKey();
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExA(root, path, 0, access, &key);
  if (result != ERROR_SUCCESS) Fail("OpenKey", 371, 1501, result);
  m_key = key;
}

bool QRegEdit::OpenKey(HKEY first_root, HKEY second_root, const char* path, REGSAM access) {
  CloseKey();
  HKEY key = nullptr;
  LONG result = RegOpenKeyExA(first_root, path, 0, access, &key);
  if (result == ERROR_SUCCESS) {
    m_key = key;
    return false;
  }
  // Only a missing key leads to the second root. Any other error, such as denied access, is
  // reported for the first root, so a key that exists there is not silently replaced by another.
  if (result == ERROR_FILE_NOT_FOUND) {
    result = RegOpenKeyExA(second_root, path, 0, access, &key);
    if (result == ERROR_SUCCESS) {
      m_key = key;
      return true;
    }
  }
  Fail("OpenKey", 405, 1501, result);
}

void QRegEdit::QueryInfoKey(DWORD* sub_keys, DWORD* values) {
  const LONG result = RegQueryInfoKeyA(m_key, nullptr, nullptr, nullptr, sub_keys, nullptr, nullptr,
                                       values, nullptr, nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) Fail("QueryInfoKey", 428, 1503, result);
}

void QRegEdit::SetValue(const char* name, const std::string& text) {
  const LONG result =
      RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
  if (result != ERROR_SUCCESS) Fail("SetValue", 449, 1502, result);
}

void QRegEdit::SetValue(const char* name, DWORD number) {
  const LONG result = RegSetValueExA(m_key, name, 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&number), sizeof number);
  if (result != ERROR_SUCCESS) Fail("SetValue", 470, 1502, result);
}

void QRegEdit::SetValue(const char* name, const void* data, DWORD size) {
  const LONG result =
      RegSetValueExA(m_key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  if (result != ERROR_SUCCESS) Fail("SetValue", 492, 1502, result);
}
