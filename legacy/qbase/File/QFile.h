// One open file, read or written whole. Failures throw QFileException with the Win32 error of the
// failing call; the destructor closes the file without throwing. Single owner (not copyable).
#pragma once

#include <string>

#include "legacy/qbase/File/QMemBuf.h"
#include "platform/base/file_io.h"

class QFile {
 public:
  QFile() = default;
  // Opens or creates the file for reading and writing, unshared (OPEN_ALWAYS).
  explicit QFile(const std::string& file_name);
  QFile(const QFile&) = delete;
  QFile& operator=(const QFile&) = delete;
  virtual ~QFile();

  // CreateFileA with the given access, sharing, disposition and attributes; a file still open in
  // this object is closed first. Failure: 3000 with the path as extra text.
  void Create(const std::string& file_name, DWORD access, DWORD share_mode, DWORD disposition,
              DWORD flags_and_attributes);
  void Close();
  // The low 32 bits of the size.
  DWORD GetSize();
  // Reads the whole file from the current position into a new block of the buffer. When no block
  // can be had the buffer is empty and QGenException 1 "Out of memory" is thrown.
  DWORD Read(QMemBuf& buffer);
  // 2 when the buffer is empty (nothing written), else 1.
  DWORD Write(const QMemBuf& buffer);
  // 2 when the text is empty, else 1; the text is written without a terminating zero.
  DWORD WriteString(const std::string& text, DWORD* written = nullptr);
  // The whole file: binary mode replaces the text with every byte; text mode appends the bytes up
  // to the first zero byte.
  void ReadString(std::string& text, DWORD* read = nullptr, bool text_mode = true);
  HANDLE GetHandle() const { return m_handle; }
  const std::string& GetFileName() const { return m_fileName; }
  // Forgets the handle without closing it.
  void Detach() { m_handle = nullptr; }

  // Appends the path separator when the path is not empty and does not end in one.
  static void AddBackslash(std::string& path);

 private:
  std::string m_fileName;
  HANDLE m_handle = nullptr;
};
