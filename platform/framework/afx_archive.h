// CArchive: little-endian binary storage of numbers, texts and counts over a CFile.
//
// Counts: 16 bits below 0xFFFF, else 0xFFFF and 32 bits. Texts: a length prefix of one byte (up
// to 254), 0xFF and 16 bits (up to 0xFFFD), or 0xFF 0xFFFF and 32 bits, then the 1252 bytes. On
// loading, a text may also come wide: 0xFF 0xFFFE, a length prefix counting UTF-16 units, the
// units. Reading never trusts a count or length beyond the bytes left in the file: it raises
// CArchiveException (endOfFile or badIndex) before allocating anything.
#pragma once

#include <vector>

#include "platform/framework/afx_file.h"

class CArchive {
 public:
  enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

  // `buffer_size` below 128 is taken as 128; the buffer is the archive's own.
  CArchive(CFile* file, UINT mode, int buffer_size = 4096, void* buffer = nullptr);
  // Flushes a storing archive (unless bNoFlushOnDelete); failures are ignored here.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return loading_; }
  BOOL IsStoring() const { return !loading_; }
  CFile* GetFile() const { return file_; }
  // Writes what is buffered (storing) and closes the archive, not the file.
  void Close();
  void Abort();
  void Flush();

  // Answers the bytes read, fewer at the end of the file.
  UINT Read(void* buffer, UINT count);
  void Write(const void* buffer, UINT count);
  // Exactly `count` bytes or CArchiveException::endOfFile.
  void ReadExactly(void* buffer, UINT count);
  // Bytes still to read: the buffered ones and the rest of the file.
  ULONGLONG BytesLeft() const;

  DWORD_PTR ReadCount();
  void WriteCount(DWORD_PTR count);
  // A text line ending in LF or CR LF (without it); FALSE at the end with nothing read.
  BOOL ReadString(CString& line);
  void WriteString(LPCTSTR text);

  CArchive& operator<<(BYTE v) { return Put(&v, 1); }
  CArchive& operator<<(char v) { return Put(&v, 1); }
  CArchive& operator<<(WORD v);
  CArchive& operator<<(short v) { return *this << static_cast<WORD>(v); }
  CArchive& operator<<(DWORD v);
  CArchive& operator<<(LONG v) { return *this << static_cast<DWORD>(v); }
  CArchive& operator<<(ULONGLONG v);
  CArchive& operator<<(LONGLONG v) { return *this << static_cast<ULONGLONG>(v); }
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(bool v) { return *this << static_cast<LONG>(v ? 1 : 0); }
  CArchive& operator<<(const CString& text);
  CArchive& operator<<(LPCTSTR text) { return *this << CString(text); }

  CArchive& operator>>(BYTE& v) {
    ReadExactly(&v, 1);
    return *this;
  }
  CArchive& operator>>(char& v) {
    ReadExactly(&v, 1);
    return *this;
  }
  CArchive& operator>>(WORD& v);
  CArchive& operator>>(short& v);
  CArchive& operator>>(DWORD& v);
  CArchive& operator>>(LONG& v);
  CArchive& operator>>(ULONGLONG& v);
  CArchive& operator>>(LONGLONG& v);
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(bool& v);
  CArchive& operator>>(CString& text);

  CObject* m_pDocument = nullptr;

 private:
  CArchive& Put(const void* data, UINT count) {
    Write(data, count);
    return *this;
  }
  [[noreturn]] void Throw(int cause) const;
  // A length prefix (after the wide marker when there is one); answers the length.
  DWORD ReadLength(bool* wide);

  CFile* file_;
  bool loading_;
  bool no_flush_on_delete_;
  bool closed_ = false;
  std::vector<BYTE> buffer_;
  size_t pos_ = 0;  // next byte to read, or bytes waiting to be written
  size_t end_ = 0;  // loading: bytes in the buffer
};
