// CFile and CStdioFile: files of the system's 1252 paths. Failures of the throwing calls raise
// CFileException naming the file; Open answers FALSE and fills the exception given instead.
#pragma once

#include <string>
#include <vector>

#include "platform/base/handles.h"
#include "platform/framework/afx_exception.h"
#include "platform/framework/afx_string.h"

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens or throws.
  CFile(LPCTSTR file_name, UINT open_flags);
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  virtual BOOL Open(LPCTSTR file_name, UINT open_flags, CFileException* error = nullptr);
  // Answers the bytes read (0 at the end).
  virtual UINT Read(void* buffer, UINT count);
  // Writes all or throws.
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG length);
  virtual void Flush();
  // Closes; a failure throws. Closing a closed file does nothing.
  virtual void Close();
  // Closes and ignores every failure.
  virtual void Abort();

  HANDLE GetHandle() const { return m_hFile; }
  BOOL IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  CString GetFilePath() const { return m_strFileName; }
  CString GetFileName() const;

  HANDLE m_hFile = INVALID_HANDLE_VALUE;

 protected:
  [[noreturn]] void ThrowLastError() const;
  CString m_strFileName;
};

// Lines of text. ReadString takes CR LF and LF line ends (a lone CR stays in the text); in text
// mode WriteString writes each "\n" as CR LF, in binary mode as it is.
class CStdioFile : public CFile {
  DECLARE_DYNAMIC(CStdioFile)
 public:
  CStdioFile() = default;
  CStdioFile(LPCTSTR file_name, UINT open_flags);

  BOOL Open(LPCTSTR file_name, UINT open_flags, CFileException* error = nullptr) override;
  // The next line without its end; FALSE at the end of the file with nothing read.
  virtual BOOL ReadString(CString& line);
  // The next line with its end as "\n", at most `max_chars` - 1 characters; null at the end.
  virtual LPTSTR ReadString(LPTSTR buffer, UINT max_chars);
  virtual void WriteString(LPCTSTR text);

  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override;
  void Close() override;
  void Abort() override;

 private:
  bool FillBuffer();
  bool text_mode_ = true;
  std::vector<char> buffer_;
  size_t next_ = 0;  // the first unread byte of buffer_
};
