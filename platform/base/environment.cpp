/*
 * Gives the process environment Windows rules: names match without ASCII case and texts are
 * windows-1252 outside, UTF-8 inside. Lookups and changes first find the spelling actually in use,
 * under one lock, and then work on that name.
 */
#include "platform/base/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"

extern char** environ;

namespace platform {
namespace {

std::mutex g_env_lock;

// Only ASCII letters fold. Other characters are compared as UTF-8 bytes and must match exactly.
bool SameName(const std::string& a, const char* b, size_t b_len) {
  if (a.size() != b_len) return false;
  for (size_t i = 0; i < b_len; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The native name under which the variable is set ("" when it is not); call under the lock.
std::string ActualName(const std::string& native) {
  // An exact match wins, so if both "Path" and "PATH" are set, each can still be reached by its
  // own spelling.
  if (std::getenv(native.c_str())) return native;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq && SameName(native, *e, static_cast<size_t>(eq - *e)))
      return std::string(*e, static_cast<size_t>(eq - *e));
  }
  return {};
}

}  // namespace

bool FindEnvironmentVariable(const std::string& name, std::string* value) {
  std::string native = Cp1252ToUtf8(name);
  // Held until the value is copied, because a later setenv or unsetenv may invalidate the pointer
  // getenv returns.
  std::lock_guard guard(g_env_lock);
  std::string actual = ActualName(native);
  if (actual.empty()) return false;
  *value = Utf8ToCp1252(std::getenv(actual.c_str()));
  return true;
}

}  // namespace platform

DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  std::string value;
  if (!lpName || !*lpName || !platform::FindEnvironmentVariable(lpName, &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // The two answers count differently: for the value "abc", a buffer of 4 or more gets the text
  // and the answer is 3, while a smaller one stays untouched and the answer is 4, with the zero.
  if (!lpBuffer || nSize < value.size() + 1) return static_cast<DWORD>(value.size() + 1);
  std::memcpy(lpBuffer, value.c_str(), value.size() + 1);
  return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!lpName || !*lpName || std::strchr(lpName, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string native = platform::Cp1252ToUtf8(lpName);
  std::lock_guard guard(platform::g_env_lock);
  std::string actual = platform::ActualName(native);
  if (!lpValue) {
    if (actual.empty()) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return FALSE;
    }
    unsetenv(actual.c_str());
    return TRUE;
  }
  // Writes to the existing spelling if there is one, so setting "path" changes "PATH" instead of
  // adding a second variable.
  if (setenv(actual.empty() ? native.c_str() : actual.c_str(),
             platform::Cp1252ToUtf8(lpValue).c_str(), 1) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string src = lpSrc, out;
  size_t pos = 0;
  while (pos < src.size()) {
    size_t open = src.find('%', pos);
    if (open == std::string::npos) {
      out += src.substr(pos);
      break;
    }
    out += src.substr(pos, open - pos);
    size_t close = src.find('%', open + 1);
    if (close == std::string::npos) {
      out += src.substr(open);
      break;
    }
    std::string name = src.substr(open + 1, close - open - 1);
    std::string value;
    if (!name.empty() && platform::FindEnvironmentVariable(name, &value)) {
      // The value is not searched for further names, so a '%' inside it is copied as it is.
      out += value;
      pos = close + 1;
    } else {
      // Not a variable: the first '%' stays and the second may open the next name.
      out += '%';
      // Going on right after the first '%' lets "%NOPE%HOME%" keep "%NOPE" and still expand HOME
      // when NOPE is not set.
      pos = open + 1;
    }
  }
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  // A buffer that is too small is left untouched; the caller notices because the answer exceeds
  // nSize.
  if (lpDst && nSize >= needed) std::memcpy(lpDst, out.c_str(), needed);
  return needed;
}
