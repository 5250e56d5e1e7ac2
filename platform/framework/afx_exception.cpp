/*
 * Turns failures into exception objects and their messages for the user. The AfxThrow helpers
 * throw heap objects; a catcher gets the text through GetErrorMessage or ReportError, both resting
 * on the virtual ErrorMessage, and then calls Delete. For files, OsErrorToException first reduces
 * a Win32 code to a cause, and the cause picks the sentence into which Named puts the file name.
 */
#include "platform/framework/afx_exception.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/errors.h"
#include "platform/framework/afx_string.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

void CException::Delete() {
  // The object may be gone after this, so the catcher must read what it needs first. An exception
  // built on the stack or as a static must be given FALSE for auto_delete.
  if (m_bAutoDelete) delete this;
}

std::string CException::ErrorMessage() const {
  return {};
}

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT max_chars, UINT* help_context) const {
  if (help_context) *help_context = 0;
  const std::string text = ErrorMessage();
  if (buffer != nullptr && max_chars > 0) {
    // One place is kept for the closing zero: with max_chars 4, "Out of memory." becomes "Out".
    // The test for 0 above matters because max_chars - 1 is unsigned and would wrap to a huge
    // count.
    const size_t n = std::min<size_t>(text.size(), max_chars - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  // The answer depends on the text alone, so a null buffer can be used to ask whether there is a
  // message.
  return !text.empty();
}

int CException::ReportError(UINT type, UINT message_id) const {
  std::string text = ErrorMessage();
  // The exception's own text wins; message_id counts only when that is empty, and the fixed
  // sentence below also covers a string that cannot be loaded.
  if (text.empty() && message_id != 0) {
    CString loaded;
    if (loaded.LoadString(message_id)) text = loaded.str();
  }
  if (text.empty()) text = "An unsupported operation was attempted.";
  return AfxMessageBox(text.c_str(), type);
}

std::string CMemoryException::ErrorMessage() const {
  return "Out of memory.";
}

std::string CNotSupportedException::ErrorMessage() const {
  return "An unsupported operation was attempted.";
}

std::string CResourceException::ErrorMessage() const {
  return "A required resource was unavailable.";
}

// Several codes fold into one cause, so the exact reason survives only in the os_error kept beside
// it: a file that already exists and a refused access both become accessDenied. removeCurrentDir,
// directoryFull and hardIO do not come from here; a thrower has to name them itself.
int CFileException::OsErrorToException(LONG os_error) {
  switch (os_error) {
    case ERROR_SUCCESS:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_NEGATIVE_SEEK:
      return badSeek;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    case ERROR_LOCK_VIOLATION:
      return lockViolation;
    case ERROR_DISK_FULL:
      return diskFull;
    case ERROR_HANDLE_EOF:
      return endOfFile;
    default:
      return genericException;
  }
}

namespace {

std::string Named(const char* format, const std::string& file) {
  const std::string name = file.empty() ? std::string("an unnamed file") : file;
  std::string text = format;
  const size_t at = text.find("%1");
  // Only the first %1 is replaced and the inserted name is not searched again, so a file name that
  // itself contains %1 comes out unchanged.
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

}  // namespace

std::string CFileException::ErrorMessage() const {
  switch (m_cause) {
    case none:
      return {};
    case fileNotFound:
      return Named("%1 was not found.", m_strFileName);
    case badPath:
      return Named("%1 contains an incorrect path.", m_strFileName);
    case tooManyOpenFiles:
      return Named("%1 could not be opened because too many files are open.", m_strFileName);
    case accessDenied:
      return Named("Access to %1 was denied.", m_strFileName);
    case invalidFile:
      return Named("An invalid file handle was used with %1.", m_strFileName);
    case removeCurrentDir:
      return Named("%1 is the current folder and cannot be removed.", m_strFileName);
    case directoryFull:
      return Named("There is no room in the folder for %1.", m_strFileName);
    case badSeek:
      return Named("An error occurred while setting the position in %1.", m_strFileName);
    case hardIO:
      return Named("A hardware error occurred while accessing %1.", m_strFileName);
    case sharingViolation:
      return Named("A sharing violation occurred while accessing %1.", m_strFileName);
    case lockViolation:
      return Named("A locking violation occurred while accessing %1.", m_strFileName);
    case diskFull:
      return Named("The disk is full while accessing %1.", m_strFileName);
    case endOfFile:
      return Named("An attempt was made to access %1 past its end.", m_strFileName);
    default:
      return Named("An unexpected error occurred while accessing %1.", m_strFileName);
  }
}

// These causes have their own numbering: endOfFile is 3 here but 14 in CFileException, where 3 is
// badPath. A cause must not be passed from one type to the other unconverted.
std::string CArchiveException::ErrorMessage() const {
  switch (m_cause) {
    case none:
      return {};
    case readOnly:
      return Named("An attempt was made to write to %1 while reading it.", m_strFileName);
    case writeOnly:
      return Named("An attempt was made to read %1 while writing it.", m_strFileName);
    case endOfFile:
      return Named("An attempt was made to read %1 past its end.", m_strFileName);
    case badIndex:
    case badClass:
    case badSchema:
      return Named("%1 has an unexpected format.", m_strFileName);
    default:
      return Named("An unexpected error occurred while reading or writing %1.", m_strFileName);
  }
}

// The helpers leave auto_delete at its default TRUE, which matches the plain new: the catcher's
// Delete then frees the object.
void AfxThrowMemoryException() {
  throw new CMemoryException();
}
void AfxThrowNotSupportedException() {
  throw new CNotSupportedException();
}
void AfxThrowUserException() {
  throw new CUserException();
}
void AfxThrowFileException(int cause, LONG os_error, LPCTSTR file_name) {
  throw new CFileException(cause, os_error, file_name);
}
void AfxThrowArchiveException(int cause, LPCTSTR file_name) {
  throw new CArchiveException(cause, file_name);
}
