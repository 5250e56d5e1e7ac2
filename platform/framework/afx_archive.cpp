/*
 * Moves values between callers and a CFile through one buffer, in a single direction fixed at
 * construction. Numbers are broken into bytes by shifts, so the stored order doesn't depend on the
 * host, and they all pass through Write or ReadExactly. When storing, pos_ counts bytes waiting
 * for Flush; when loading, pos_ to end_ is the unread part of the buffer. Counts and text lengths
 * are checked against BytesLeft before they are used. Close a storing archive explicitly to see
 * write errors, since the destructor swallows them.
 */
#include "platform/framework/afx_archive.h"

#include <algorithm>
#include <cstring>

#include "platform/base/codepage.h"

CArchive::CArchive(CFile* file, UINT mode, int buffer_size, void*)
    : file_(file),
      loading_((mode & load) != 0),
      no_flush_on_delete_((mode & bNoFlushOnDelete) != 0) {
  // The minimum also keeps the buffer from being empty, which would leave Write looping without
  // progress.
  buffer_.resize(std::max(buffer_size, 128));
}

CArchive::~CArchive() {
  if (closed_) return;
  if (!loading_ && !no_flush_on_delete_) {
    // An exception leaving a destructor would end the process, so it is caught and freed here.
    try {
      Flush();
    } catch (CException* e) {
      e->Delete();
    }
  }
  closed_ = true;
}

void CArchive::Throw(int cause) const {
  AfxThrowArchiveException(cause, file_ ? file_->GetFilePath().GetString() : nullptr);
}

void CArchive::Flush() {
  if (loading_ || closed_) return;
  if (pos_ > 0) {
    const size_t n = pos_;
    // Cleared before the write: if the file throws, a later Flush, such as the destructor's, won't
    // send the same bytes again.
    pos_ = 0;
    file_->Write(buffer_.data(), static_cast<UINT>(n));
  }
}

void CArchive::Close() {
  if (closed_) return;
  Flush();
  closed_ = true;
}

void CArchive::Abort() {
  // Drops buffered bytes unwritten; with closed_ set, the destructor doesn't flush either.
  pos_ = end_ = 0;
  closed_ = true;
}

UINT CArchive::Read(void* buffer, UINT count) {
  if (!loading_) Throw(CArchiveException::writeOnly);
  auto* out = static_cast<BYTE*>(buffer);
  UINT done = 0;
  while (done < count) {
    // Refills only once the buffer is used up. With 4096 bytes of buffer and a long file, a first
    // read of 5000 copies 4096, refills and copies 904. A refill of 0 bytes is the end of the
    // file, and the short total tells the caller.
    if (pos_ == end_) {
      pos_ = 0;
      end_ = file_->Read(buffer_.data(), static_cast<UINT>(buffer_.size()));
      if (end_ == 0) break;
    }
    const size_t n = std::min<size_t>(count - done, end_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, n);
    pos_ += n;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CArchive::ReadExactly(void* buffer, UINT count) {
  if (Read(buffer, count) != count) Throw(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count) {
  if (loading_) Throw(CArchiveException::readOnly);
  const auto* in = static_cast<const BYTE*>(buffer);
  while (count > 0) {
    // A full buffer is flushed only when more bytes come, so exactly 4096 bytes can sit in a
    // 4096-byte buffer until the next Write, Flush or Close.
    if (pos_ == buffer_.size()) Flush();
    const size_t n = std::min<size_t>(count, buffer_.size() - pos_);
    std::memcpy(buffer_.data() + pos_, in, n);
    pos_ += n;
    in += n;
    count -= static_cast<UINT>(n);
  }
}

ULONGLONG CArchive::BytesLeft() const {
  if (!loading_) return 0;
  const ULONGLONG length = file_->GetLength();
  const ULONGLONG position = file_->GetPosition();
  // The file's position is already past what was buffered. In a 10000-byte file, after a 4096-byte
  // fill with 100 bytes consumed, this gives 3996 + 5904 = 9900.
  return (end_ - pos_) + (length > position ? length - position : 0);
}

CArchive& CArchive::operator<<(WORD v) {
  // Low byte first: 0x1234 is stored as 34 12.
  const BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
  return Put(b, 2);
}

CArchive& CArchive::operator<<(DWORD v) {
  const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                     static_cast<BYTE>(v >> 24)};
  return Put(b, 4);
}

CArchive& CArchive::operator<<(ULONGLONG v) {
  *this << static_cast<DWORD>(v);
  // The high half follows the low one, the order in which the ULONGLONG reader takes them.
  return *this << static_cast<DWORD>(v >> 32);
}

CArchive& CArchive::operator<<(float v) {
  DWORD bits;
  // Copies the bit pattern unchanged; a cast would convert the value and lose its fraction.
  std::memcpy(&bits, &v, 4);
  return *this << bits;
}

CArchive& CArchive::operator<<(double v) {
  ULONGLONG bits;
  std::memcpy(&bits, &v, 8);
  return *this << bits;
}

CArchive& CArchive::operator>>(WORD& v) {
  BYTE b[2];
  ReadExactly(b, 2);
  v = static_cast<WORD>(b[0] | (b[1] << 8));
  return *this;
}

CArchive& CArchive::operator>>(short& v) {
  WORD w;
  *this >> w;
  v = static_cast<short>(w);
  return *this;
}

CArchive& CArchive::operator>>(DWORD& v) {
  BYTE b[4];
  ReadExactly(b, 4);
  // The top byte is widened to DWORD before the shift, because as a promoted int a value of 0x80
  // or more would reach the sign bit.
  v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
  return *this;
}

CArchive& CArchive::operator>>(LONG& v) {
  DWORD d;
  *this >> d;
  v = static_cast<LONG>(d);
  return *this;
}

CArchive& CArchive::operator>>(ULONGLONG& v) {
  DWORD low, high;
  *this >> low >> high;
  v = (static_cast<ULONGLONG>(high) << 32) | low;
  return *this;
}

CArchive& CArchive::operator>>(LONGLONG& v) {
  ULONGLONG u;
  *this >> u;
  v = static_cast<LONGLONG>(u);
  return *this;
}

CArchive& CArchive::operator>>(float& v) {
  DWORD bits;
  *this >> bits;
  std::memcpy(&v, &bits, 4);
  return *this;
}

CArchive& CArchive::operator>>(double& v) {
  ULONGLONG bits;
  *this >> bits;
  std::memcpy(&v, &bits, 8);
  return *this;
}

CArchive& CArchive::operator>>(bool& v) {
  // A bool takes four bytes in the file, matching the storing operator; any non-zero value loads
  // as true.
  LONG l;
  *this >> l;
  v = l != 0;
  return *this;
}

void CArchive::WriteCount(DWORD_PTR count) {
  // 0xFFFF itself needs the long form because it is the escape: 65534 is stored as FE FF, 65535 as
  // FF FF FF FF 00 00.
  if (count < 0xFFFF) {
    *this << static_cast<WORD>(count);
  } else {
    *this << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(count);
  }
}

DWORD_PTR CArchive::ReadCount() {
  WORD w;
  *this >> w;
  DWORD_PTR count = w;
  if (w == 0xFFFF) {
    DWORD d;
    *this >> d;
    count = d;
  }
  // Every counted element takes at least one byte: a count beyond the bytes left is a damaged
  // or hostile file, refused before anyone allocates for it.
  if (count > BytesLeft()) Throw(CArchiveException::endOfFile);
  return count;
}

DWORD CArchive::ReadLength(bool* wide) {
  *wide = false;
  // Each step widens the prefix only on its escape value. 2C gives 44, FF 2C 01 gives 300, and FF
  // FE FF 05 sets `wide` and gives 5 units. A second marker raises, so the loop runs at most
  // twice.
  for (;;) {
    BYTE b;
    *this >> b;
    if (b < 0xFF) return b;
    WORD w;
    *this >> w;
    if (w == 0xFFFE) {
      // The wide marker, once; its own length prefix follows.
      if (*wide) Throw(CArchiveException::badIndex);
      *wide = true;
      continue;
    }
    if (w < 0xFFFF) return w;
    DWORD d;
    *this >> d;
    return d;
  }
}

CArchive& CArchive::operator<<(const CString& text) {
  // The 16-bit form stops below 0xFFFE because ReadLength takes that value as the wide marker; a
  // text of 65534 bytes therefore uses the 32-bit form.
  const size_t n = text.str().size();
  if (n < 0xFF) {
    *this << static_cast<BYTE>(n);
  } else if (n < 0xFFFE) {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(n);
  } else {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(n);
  }
  Write(text.str().data(), static_cast<UINT>(n));
  return *this;
}

CArchive& CArchive::operator>>(CString& text) {
  bool wide = false;
  const DWORD length = ReadLength(&wide);
  // Doubled in 64 bits: a length of 0x80000000 would wrap to 0 in 32 bits and slip past the check
  // below.
  const ULONGLONG bytes = wide ? static_cast<ULONGLONG>(length) * 2 : length;
  if (bytes > BytesLeft()) Throw(CArchiveException::endOfFile);
  if (!wide) {
    std::string s(length, '\0');
    ReadExactly(s.data(), length);
    text = CString(std::move(s));
    return *this;
  }
  std::string raw(static_cast<size_t>(bytes), '\0');
  ReadExactly(raw.data(), static_cast<UINT>(bytes));
  std::u16string units(length, u'\0');
  // Each unit is joined low byte first, so 41 00 becomes 0x0041. The BYTE casts stop a negative
  // char from spreading its sign into the high half.
  for (DWORD i = 0; i < length; ++i)
    units[i] = static_cast<char16_t>(static_cast<BYTE>(raw[2 * i]) |
                                     (static_cast<BYTE>(raw[2 * i + 1]) << 8));
  text = CString(platform::Utf16ToCp1252(units));
  return *this;
}

BOOL CArchive::ReadString(CString& line) {
  std::string text;
  BYTE b;
  // Tells an empty line, which answers TRUE, from the end of the file. A last line without LF is
  // also returned with TRUE, keeping a trailing CR if it has one.
  bool any = false;
  while (Read(&b, 1) == 1) {
    any = true;
    if (b == '\n') {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      line = CString(std::move(text));
      return TRUE;
    }
    text += static_cast<char>(b);
  }
  line = CString(std::move(text));
  return any;
}

void CArchive::WriteString(LPCTSTR text) {
  // Neither a length, a terminator nor a line end is added, so text meant for ReadString must
  // carry its own LF.
  if (text) Write(text, static_cast<UINT>(std::strlen(text)));
}
