/*
 * Wraps one Win32 file handle and turns failing calls into exceptions that carry a fixed source
 * name and place. Create takes the handle, the read and write methods use it at its current
 * position, and Close or the destructor gives it up. Both reading methods ask for the size first
 * and allocate that much in one go, so a file is held in memory whole. A null handle means that
 * nothing is open.
 */
#include "legacy/qbase/File/QFile.h"

#include <cstring>

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\File\\QFile";
}  // namespace

namespace {
// The recorded places of the file class's failures.
constexpr int kLineClose = 64;
constexpr int kLineCreate = 89;
constexpr int kLineGetSize = 121;
constexpr int kLineRead = 155;
constexpr int kLineReadString = 198;
constexpr int kLineWrite = 252;
constexpr int kLineWriteString = 289;
}  // namespace

QFile::QFile(const std::string& file_name) {
  Create(file_name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

QFile::~QFile() {
  // The result is ignored because a destructor must not throw; callers who need to know of a
  // failed close call Close first. After Detach the handle is null and nothing is closed.
  if (m_handle != nullptr) CloseHandle(m_handle);
}

void QFile::Create(const std::string& file_name, DWORD access, DWORD share_mode, DWORD disposition,
                   DWORD flags_and_attributes) {
  Close();
  m_fileName = file_name;
  HANDLE handle = CreateFileA(file_name.c_str(), access, share_mode, nullptr, disposition,
                              flags_and_attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    // Read at once, before building the exception can make another call that changes the last
    // error.
    const DWORD error = GetLastError();
    throw QFileException(kSourceFile, "Create", kLineCreate, 3000, static_cast<int>(error),
                         file_name.c_str());
  }
  // Stored only on success, so after a failed Create the object holds no handle.
  m_handle = handle;
}

void QFile::Close() {
  if (m_handle == nullptr) return;
  HANDLE handle = m_handle;
  // Cleared before CloseHandle, so a throw below cannot lead the destructor to close the same
  // handle again.
  m_handle = nullptr;  // a handle that failed to close is of no further use either
  m_fileName.clear();
  if (!CloseHandle(handle))
    throw QFileException(kSourceFile, "Close", kLineClose, 3003, static_cast<int>(GetLastError()));
}

DWORD QFile::GetSize() {
  const DWORD size = GetFileSize(m_handle, nullptr);
  if (size == INVALID_FILE_SIZE)
    throw QFileException(kSourceFile, "GetSize", kLineGetSize, 3004,
                         static_cast<int>(GetLastError()));
  return size;
}

DWORD QFile::Read(QMemBuf& buffer) {
  const DWORD size = GetSize();
  if (!buffer.Allocate(size))
    throw QGenException(kSourceFile, "Read", __LINE__, 1, ERROR_NOT_ENOUGH_MEMORY);
  // An empty file counts as a successful read and needs no ReadFile call.
  if (size == 0) return 1;
  DWORD read = 0;
  if (!ReadFile(m_handle, buffer.GetData(), size, &read, nullptr)) {
    // Saved before Free, which could overwrite the last error.
    const DWORD error = GetLastError();
    buffer.Free();
    throw QFileException(kSourceFile, "Read", kLineRead, 3001, static_cast<int>(error));
  }
  return 1;
}

DWORD QFile::Write(const QMemBuf& buffer) {
  if (buffer.GetSize() == 0) return 2;
  DWORD written = 0;
  if (!WriteFile(m_handle, buffer.GetData(), buffer.GetSize(), &written, nullptr))
    throw QFileException(kSourceFile, "Write", kLineWrite, 3002, static_cast<int>(GetLastError()));
  return 1;
}

DWORD QFile::WriteString(const std::string& text, DWORD* written) {
  // On this early return *written is left as it was, so callers should look at the result first.
  if (text.empty()) return 2;
  DWORD count = 0;
  if (!WriteFile(m_handle, text.data(), static_cast<DWORD>(text.size()), &count, nullptr))
    throw QFileException(kSourceFile, "WriteString", kLineWriteString, 3002,
                         static_cast<int>(GetLastError()));
  if (written != nullptr) *written = count;
  return 1;
}

void QFile::ReadString(std::string& text, DWORD* read, bool text_mode) {
  const DWORD size = GetSize();
  DWORD count = 0;
  if (!text_mode) {
    // Sized for the whole file; the resize after the read trims it to what arrived. With 100 bytes
    // and the position at 40, count is 60 and the text ends up 60 long.
    text.resize(size);
    if (size != 0 && !ReadFile(m_handle, text.data(), size, &count, nullptr)) {
      const DWORD error = GetLastError();
      text.clear();
      throw QFileException(kSourceFile, "ReadString", kLineReadString, 3001,
                           static_cast<int>(error));
    }
    text.resize(count);
  } else {
    QMemBuf block;
    if (!block.Allocate(size))
      throw QGenException(kSourceFile, "ReadString", __LINE__, 1, ERROR_NOT_ENOUGH_MEMORY);
    if (size != 0 && !ReadFile(m_handle, block.GetData(), size, &count, nullptr)) {
      const DWORD error = GetLastError();
      block.Free();
      throw QFileException(kSourceFile, "ReadString", kLineReadString, 3001,
                           static_cast<int>(error));
    }
    const char* bytes = reinterpret_cast<const char*>(block.GetData());
    // The search is skipped when nothing was read, as the block may then have no data. For the
    // five bytes "ab\0cd" only "ab" is appended, yet read still reports 5.
    const void* zero = count != 0 ? std::memchr(bytes, '\0', count) : nullptr;
    const size_t length = zero ? static_cast<const char*>(zero) - bytes : count;
    text.append(bytes, length);
  }
  if (read != nullptr) *read = count;
}

void QFile::AddBackslash(std::string& path) {
  // An empty path stays empty, since a lone '/' would mean the root. "logs" becomes "logs/", and a
  // path ending in either separator is unchanged.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
}
