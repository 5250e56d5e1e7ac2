/*
 * Wraps Win32 file handles and adds a buffered line reader on top. CFile passes calls straight to
 * the handle and raises CFileException when they fail; Open reports through its error argument
 * instead, which the constructors turn into a throw. CStdioFile reads through a block of up to
 * 4096 bytes, so the system's file pointer can stand ahead of the reader. Its Seek, GetPosition
 * and Write correct for the unread rest, and code that moves the pointer must go through them.
 */
#include "platform/framework/afx_file.h"

#include <algorithm>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/file_io.h"

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

CFile::CFile(LPCTSTR file_name, UINT open_flags) {
  CFileException error;
  if (!Open(file_name, open_flags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName.c_str());
}

CFile::~CFile() {
  Abort();
}

BOOL CFile::Open(LPCTSTR file_name, UINT open_flags, CFileException* error) {
  Abort();
  m_strFileName = file_name ? file_name : "";
  DWORD access = 0;
  switch (open_flags & 3) {
    case modeRead:
      access = GENERIC_READ;
      break;
    case modeWrite:
      access = GENERIC_WRITE;
      break;
    case modeReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      if (error)
        *error =
            CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, file_name);
      return FALSE;
  }
  DWORD share = 0;
  switch (open_flags & 0x70) {
    case shareCompat:
    case shareExclusive:
      share = 0;
      break;
    case shareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case shareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case shareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
  }
  // Without modeCreate the file must exist. With it, an existing file is emptied unless
  // modeNoTruncate is given too; modeNoTruncate alone changes nothing.
  DWORD disposition = OPEN_EXISTING;
  if (open_flags & modeCreate)
    disposition = (open_flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  HANDLE h = CreateFileA(m_strFileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const LONG os_error = static_cast<LONG>(GetLastError());
    if (error)
      *error = CFileException(CFileException::OsErrorToException(os_error), os_error, file_name);
    return FALSE;
  }
  m_hFile = h;
  return TRUE;
}

void CFile::ThrowLastError() const {
  // Taken before anything else, since a later system call could overwrite it.
  const LONG os_error = static_cast<LONG>(GetLastError());
  AfxThrowFileException(CFileException::OsErrorToException(os_error), os_error, m_strFileName);
}

UINT CFile::Read(void* buffer, UINT count) {
  if (count == 0) return 0;
  DWORD read = 0;
  if (!ReadFile(m_hFile, buffer, count, &read, nullptr)) ThrowLastError();
  return read;
}

void CFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  DWORD written = 0;
  if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) ThrowLastError();
  // WriteFile can succeed with fewer bytes than asked for; that is reported as a full disk.
  if (written != count)
    AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  LONG high = static_cast<LONG>(offset >> 32);
  // 0xFFFFFFFF is both the failure mark and a valid low half, as at position 0x1FFFFFFFF. Only the
  // last error tells them apart, and it is cleared first because a successful call need not reset
  // it. GetPosition and GetLength do the same.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(offset & 0xFFFFFFFF), &high, from);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
  return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetPosition() const {
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
  return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetLength() const {
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(m_hFile, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) ThrowLastError();
  return (static_cast<ULONGLONG>(high) << 32) | low;
}

void CFile::SetLength(ULONGLONG length) {
  // Seek is virtual, so a CStdioFile also drops its read-ahead here. The position is left at the
  // new end.
  Seek(static_cast<LONGLONG>(length), begin);
  if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

void CFile::Flush() {
  if (IsOpen() && !FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
  if (!IsOpen()) return;
  HANDLE h = m_hFile;
  // Marked closed before CloseHandle, so that a throw leaves nothing for the destructor to close a
  // second time.
  m_hFile = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) ThrowLastError();
}

void CFile::Abort() {
  if (!IsOpen()) return;
  CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

CString CFile::GetFileName() const {
  // With no separator both searches give -1 and Mid(0) keeps the whole name; "C:\dir/a.txt" gives
  // 6, so the name starts at 7.
  const int slash = std::max(m_strFileName.ReverseFind('/'), m_strFileName.ReverseFind('\\'));
  return m_strFileName.Mid(slash + 1);
}

// Opens in its own body rather than through CFile's constructor, where the virtual Open would
// still be CFile's and the text mode would not be set.
CStdioFile::CStdioFile(LPCTSTR file_name, UINT open_flags) {
  CFileException error;
  if (!Open(file_name, open_flags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName.c_str());
}

BOOL CStdioFile::Open(LPCTSTR file_name, UINT open_flags, CFileException* error) {
  buffer_.clear();
  next_ = 0;
  text_mode_ = (open_flags & typeBinary) == 0;
  return CFile::Open(file_name, open_flags & ~(typeText | typeBinary), error);
}

bool CStdioFile::FillBuffer() {
  // A new block is read only when the old one is used up, so unread bytes are not overwritten.
  // False means the end of the file.
  if (next_ < buffer_.size()) return true;
  buffer_.resize(4096);
  const UINT n = CFile::Read(buffer_.data(), static_cast<UINT>(buffer_.size()));
  buffer_.resize(n);
  next_ = 0;
  return n > 0;
}

BOOL CStdioFile::ReadString(CString& line) {
  std::string text;
  bool any = false;
  while (FillBuffer()) {
    any = true;
    const char* start = buffer_.data() + next_;
    const size_t left = buffer_.size() - next_;
    const void* lf = std::memchr(start, '\n', left);
    if (lf == nullptr) {
      text.append(start, left);
      next_ = buffer_.size();
      continue;
    }
    const size_t n = static_cast<const char*>(lf) - start;
    text.append(start, n);
    next_ += n + 1;
    // The CR is looked for in the collected text, not in the buffer, so a CR LF split over two
    // blocks is still cut. At most one CR goes.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line = CString(std::move(text));
    return TRUE;
  }
  line = CString(std::move(text));
  return any;
}

LPTSTR CStdioFile::ReadString(LPTSTR buffer, UINT max_chars) {
  if (buffer == nullptr || max_chars == 0) return nullptr;
  UINT n = 0;
  bool any = false;
  // Room is tested before FillBuffer, so no byte is taken that cannot be stored. With max_chars 4,
  // "hello\n" comes as "hel" and then "lo\n".
  while (n + 1 < max_chars && FillBuffer()) {
    any = true;
    const char c = buffer_[next_++];
    if (c == '\n') {
      buffer[n++] = '\n';
      break;
    }
    // CR LF ends a line as LF does, also when the buffer ends between the two.
    if (c == '\r' && text_mode_ && FillBuffer() && buffer_[next_] == '\n') {
      ++next_;
      buffer[n++] = '\n';
      break;
    }
    buffer[n++] = c;
  }
  buffer[n] = '\0';
  return any ? buffer : nullptr;
}

void CStdioFile::WriteString(LPCTSTR text) {
  if (text == nullptr)
    AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' && text_mode_) out += '\r';
    out += *p;
  }
  Write(out.data(), static_cast<UINT>(out.size()));
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  UINT done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count && FillBuffer()) {
    const size_t n = std::min<size_t>(count - done, buffer_.size() - next_);
    std::memcpy(out + done, buffer_.data() + next_, n);
    next_ += n;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CStdioFile::Write(const void* buffer, UINT count) {
  // Writing goes where the reader stands, not where the buffer's read-ahead ended.
  if (next_ < buffer_.size()) Seek(0, current);
  CFile::Write(buffer, count);
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
  const LONGLONG unread = static_cast<LONGLONG>(buffer_.size() - next_);
  buffer_.clear();
  next_ = 0;
  // The caller counts from the reader, the system from the end of the block. After 100 of 4096
  // bytes are used, unread is 3996, so Seek(0, current) moves back by 3996 to 100.
  if (from == current) offset -= unread;
  return CFile::Seek(offset, from);
}

ULONGLONG CStdioFile::GetPosition() const {
  return CFile::GetPosition() - (buffer_.size() - next_);
}

void CStdioFile::Close() {
  buffer_.clear();
  next_ = 0;
  CFile::Close();
}

void CStdioFile::Abort() {
  buffer_.clear();
  next_ = 0;
  CFile::Abort();
}
