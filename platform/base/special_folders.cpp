/*
 * Maps Windows folder identifiers to the platform's own folders and hands the paths out in Windows
 * form. The folder queries go through FolderOf, which also creates what is missing, and differ in
 * how they report failure: an HRESULT, or 0 or FALSE with a last error. Temporary names are built
 * apart from this, from a folder the caller supplies.
 */
#include "platform/base/special_folders.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/native_path.h"
#include "platform/base/paths.h"

namespace platform {
namespace {

// The native folder of a CSIDL, created when missing; "" for folders we do not know.
std::string FolderOf(int csidl, DWORD* error) {
  std::string folder;
  // The flag bits share the number with the identifier and must be removed before the comparison.
  switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA:
      folder = AppDataDir();
      break;
    case CSIDL_LOCAL_APPDATA:
      folder = LocalAppDataDir();
      break;
    case CSIDL_PERSONAL:
      folder = DocumentsDir();
      break;
    case CSIDL_MYPICTURES:
      folder = PicturesDir();
      break;
    case CSIDL_MYMUSIC:
      folder = MusicDir();
      break;
    case CSIDL_MYVIDEO:
      folder = VideosDir();
      break;
    case CSIDL_COMMON_APPDATA:
      folder = CommonAppDataDir();
      break;
    case CSIDL_PROGRAM_FILES:
      folder = ProgramFilesDir();
      break;
    case CSIDL_WINDOWS:
      folder = WindowsDir();
      break;
    case CSIDL_SYSTEM:
      folder = SystemDir();
      break;
    default:
      *error = ERROR_INVALID_PARAMETER;
      return {};
  }
  if (!CreateDirectories(folder)) {
    *error = Win32ErrorFromErrno(errno);
    return {};
  }
  return folder;
}

UINT FolderText(const std::string& native, LPSTR buffer, UINT size) {
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyTextOut(FromNativePath(native), buffer, size);
}

}  // namespace
}  // namespace platform

HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  // Cleared before any other check, so a later failure leaves an empty string rather than old
  // text.
  pszPath[0] = 0;
  if (dwFlags != SHGFP_TYPE_CURRENT && dwFlags != SHGFP_TYPE_DEFAULT) return E_INVALIDARG;
  // Create and don't-verify are accepted but change nothing, because FolderOf creates the folder
  // either way; any other flag is refused.
  if ((csidl & CSIDL_FLAG_MASK & ~(CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_VERIFY)) != 0)
    return E_INVALIDARG;
  DWORD error = ERROR_SUCCESS;
  std::string folder = platform::FolderOf(csidl, &error);
  if (folder.empty())
    return error == ERROR_INVALID_PARAMETER ? E_INVALIDARG : HRESULT_FROM_WIN32(error);
  std::string text = platform::FromNativePath(folder);
  // The buffer carries no size and must hold MAX_PATH characters, the ending zero included.
  if (text.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(pszPath, text.c_str(), text.size() + 1);
  return S_OK;
}

BOOL SHGetSpecialFolderPathA(HWND hwndOwner, LPSTR lpszPath, int csidl, BOOL fCreate) {
  HRESULT hr = SHGetFolderPathA(hwndOwner, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr,
                                SHGFP_TYPE_CURRENT, lpszPath);
  if (FAILED(hr)) {
    // A wrapped Win32 error is unpacked into the plain code it carries, because callers of this
    // function read GetLastError instead of an HRESULT.
    SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr)
                                                        : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string folder = platform::PrivateTempDir();
  if (folder.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // Callers append a file name directly, so the path must end with a separator.
  if (folder.back() != '/') folder += '/';
  return platform::CopyTextOut(platform::FromNativePath(folder), lpBuffer, nBufferLength);
}

// With a number given, only the name is built: no file is created and nothing checks whether one
// exists. With 0, a free number is searched and its empty file is created, which reserves the
// name.
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                      LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string folder = platform::ToNativePath(lpPathName);
  struct stat st {};
  if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  if (folder.back() != '/') folder += '/';
  std::string prefix = platform::ToNativePath(lpPrefixString ? lpPrefixString : "");
  // Only the first three characters count; a '/' in them would leave the folder.
  prefix = prefix.substr(0, 3);
  if (prefix.find('/') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  auto name_for = [&](UINT unique) {
    char hex[16];
    // Only the low 16 bits count, without leading zeros: prefix ab and 0x1F give ab1F.tmp, and
    // 0x12345 gives the digits 2345.
    std::snprintf(hex, sizeof hex, "%X", unique & 0xFFFF);
    return folder + prefix + hex + ".tmp";
  };
  auto emit = [&](const std::string& native) -> bool {
    std::string text = platform::FromNativePath(native);
    if (text.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return false;
    }
    std::memcpy(lpTempFileName, text.c_str(), text.size() + 1);
    return true;
  };
  if (uUnique != 0) return emit(name_for(uUnique)) ? (uUnique & 0xFFFF) : 0;

  // Tests the longest possible name first, so that no file is created whose path would then not
  // fit the caller's buffer.
  if (platform::FromNativePath(name_for(0xFFFF)).size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::uint16_t start = 0;
  // A random start keeps processes from all trying the same numbers in turn; the process id stands
  // in when no random bytes are ready.
  if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start)
    start = static_cast<std::uint16_t>(getpid());
  for (UINT i = 0; i < 0xFFFF; ++i) {
    // Stays within 1 to 0xFFFF, since an answer of 0 means failure, and tries each number once. A
    // start of 65534 gives 65535 first and then 1.
    UINT unique = (static_cast<UINT>(start) + i) % 0xFFFF + 1;
    std::string path = name_for(unique);
    // O_EXCL makes testing and creating one step, so two processes cannot both get the same name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      emit(path);
      return unique;
    }
    // Only a taken name is worth another number; an error such as a missing permission would
    // repeat for each of them.
    if (errno != EEXIST) {
      SetLastError(platform::PathError(path, errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// The folder is created if missing. FolderOf's own error is not passed on: any failure arrives as
// an empty path, which FolderText reports as ERROR_PATH_NOT_FOUND.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  DWORD error = ERROR_SUCCESS;
  return platform::FolderText(platform::FolderOf(CSIDL_WINDOWS, &error), lpBuffer, uSize);
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  DWORD error = ERROR_SUCCESS;
  return platform::FolderText(platform::FolderOf(CSIDL_SYSTEM, &error), lpBuffer, uSize);
}
