// The framework's exceptions. They are thrown as pointers (`throw new CFileException(...)`) and
// the catcher calls Delete(), which frees a heap object and leaves others alone.
#pragma once

#include <string>

#include "platform/framework/afx_object.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(BOOL auto_delete = TRUE) : m_bAutoDelete(auto_delete) {}
  // Frees the object when it was thrown from the heap (auto-delete); never twice.
  void Delete();
  // The message in `buffer` (cut to `max_chars` - 1 characters, always ended); FALSE when
  // there is none.
  virtual BOOL GetErrorMessage(LPTSTR buffer, UINT max_chars, UINT* help_context = nullptr) const;
  // The message as a text (empty when there is none).
  virtual std::string ErrorMessage() const;
  // Shows the message in a box (the text of `message_id` when the exception has none, or a
  // general one); answers the box's answer.
  virtual int ReportError(UINT type = 0x30 /* MB_ICONEXCLAMATION */, UINT message_id = 0) const;

  BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  using CException::CException;
  std::string ErrorMessage() const override;
};

class CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)
 public:
  using CException::CException;
  std::string ErrorMessage() const override;
};

// A user-facing failure already reported to the user: it has no message of its own.
class CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)
 public:
  using CException::CException;
};

// A resource (window class, menu, template, picture) that could not be made or found.
class CResourceException : public CException {
  DECLARE_DYNAMIC(CResourceException)
 public:
  using CException::CException;
  std::string ErrorMessage() const override;
};

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };
  explicit CFileException(int cause = none, LONG os_error = -1, LPCTSTR file_name = nullptr)
      : m_cause(cause), m_lOsError(os_error), m_strFileName(file_name ? file_name : "") {}
  // The cause for a Win32 error code.
  static int OsErrorToException(LONG os_error);
  // A message naming the file.
  std::string ErrorMessage() const override;

  int m_cause;
  LONG m_lOsError;
  std::string m_strFileName;
};

class CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)
 public:
  enum { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit CArchiveException(int cause = none, LPCTSTR file_name = nullptr)
      : m_cause(cause), m_strFileName(file_name ? file_name : "") {}
  std::string ErrorMessage() const override;

  int m_cause;
  std::string m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowFileException(int cause, LONG os_error = -1, LPCTSTR file_name = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, LPCTSTR file_name = nullptr);
