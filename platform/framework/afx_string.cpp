/*
 * Searches, cuts, trims, formats and loads text held in one std::string, counting positions and
 * lengths in bytes. Left and both Span calls end in Mid, which does the clamping, and the trims
 * end in the forms that take a set of characters. Null text is read as empty, except that a null
 * search text ends Find or Replace at once. Formatted and replaced text is built aside and moved
 * in last. After writing through GetBuffer, ReleaseBuffer must run to settle the length.
 */
#include "platform/framework/afx_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/resources/resources.h"

namespace {

constexpr const char* kWhiteSpace = " \t\r\n\v\f";

// Capitals from 0xC0 to 0xDE sit 32 below their small forms (0xC4 gives 0xE4), except 0xD7, the
// multiplication sign, which has no case. The pairs in the switch break that pattern: 0x9F goes
// with 0xFF.
unsigned char Lower1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

std::string ToUpper(std::string s) {
  // Going through unsigned char keeps bytes from 0x80 up from turning negative where char is
  // signed.
  for (char& c : s) c = static_cast<char>(platform::UpperCase1252(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

char CString::GetAt(int index) const {
  return index >= 0 && index < GetLength() ? s_[index] : '\0';
}

void CString::SetAt(int index, char ch) {
  if (index >= 0 && index < GetLength()) s_[index] = ch;
}

int CString::Compare(LPCTSTR text) const {
  return std::strcmp(s_.c_str(), text ? text : "");
}

int CString::CompareNoCase(LPCTSTR text) const {
  const std::string a = ToUpper(s_), b = ToUpper(text ? text : "");
  return a < b ? -1 : a == b ? 0 : 1;
}

int CString::Collate(LPCTSTR text) const {
  return platform::CompareTextNoCase1252(s_, text ? text : "");
}

int CString::CollateNoCase(LPCTSTR text) const {
  return Collate(text);
}

CString CString::Mid(int first) const {
  return Mid(first, GetLength());
}

// A negative start becomes 0 without shortening the count: on "abcd", Mid(-2, 3) gives "abc".
// Limiting the count to what is left avoids adding it to the start, which could overflow; Mid(2,
// 10) gives "cd".
CString CString::Mid(int first, int count) const {
  first = std::max(first, 0);
  count = std::max(count, 0);
  if (first >= GetLength()) return {};
  return CString(s_.substr(first, std::min(count, GetLength() - first)));
}

CString CString::Left(int count) const {
  return Mid(0, count);
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(s_.substr(s_.size() - count));
}

CString CString::SpanIncluding(LPCTSTR chars) const {
  return Left(static_cast<int>(s_.find_first_not_of(chars ? chars : "")));
}

CString CString::SpanExcluding(LPCTSTR chars) const {
  const size_t at = s_.find_first_of(chars ? chars : "");
  return at == std::string::npos ? *this : Left(static_cast<int>(at));
}

// Separators in a row yield no empty tokens. On "a,,b" with ",", start goes from 0 to 2 with "a",
// then to 4 with "b"; only the next call sets -1. The last token thus still comes with a start
// that is not -1.
CString CString::Tokenize(LPCTSTR separators, int& start) const {
  const std::string seps = separators ? separators : "";
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return {};
  }
  const size_t from = s_.find_first_not_of(seps, start);
  if (from == std::string::npos) {
    start = -1;
    return {};
  }
  size_t to = s_.find_first_of(seps, from);
  if (to == std::string::npos) to = s_.size();
  start = static_cast<int>(std::min(to + 1, s_.size()));
  return CString(s_.substr(from, to - from));
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  const size_t at = s_.find(ch, start);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR text, int start) const {
  // A start equal to the length is accepted, unlike in the character form, so an empty text is
  // found at the end.
  if (text == nullptr || start < 0 || start > GetLength()) return -1;
  const size_t at = s_.find(text, start);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
  const size_t at = s_.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCTSTR chars) const {
  const size_t at = s_.find_first_of(chars ? chars : "");
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(char old_ch, char new_ch) {
  int n = 0;
  for (char& c : s_)
    if (c == old_ch) {
      c = new_ch;
      ++n;
    }
  return n;
}

int CString::Replace(LPCTSTR old_text, LPCTSTR new_text) {
  if (old_text == nullptr || *old_text == '\0') return 0;
  const std::string from = old_text, to = new_text ? new_text : "";
  std::string out;
  int n = 0;
  size_t at = 0;
  // The search runs over the unchanged text and resumes after each match, so inserted text is
  // never searched again. Replacing "aa" by "b" in "aaa" gives "ba" and answers 1.
  for (size_t hit; (hit = s_.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s_, at, hit - at);
    out += to;
    ++n;
  }
  out.append(s_, at, std::string::npos);
  s_ = std::move(out);
  return n;
}

int CString::Remove(char ch) {
  const size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, char ch) {
  return Insert(index, std::string(1, ch).c_str());
}

int CString::Insert(int index, LPCTSTR text) {
  index = std::clamp(index, 0, GetLength());
  s_.insert(index, text ? text : "");
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index >= 0 && index < GetLength() && count > 0) s_.erase(index, count);
  return GetLength();
}

CString& CString::Trim() {
  return TrimRight().TrimLeft();
}
CString& CString::Trim(char ch) {
  return TrimRight(ch).TrimLeft(ch);
}
CString& CString::Trim(LPCTSTR chars) {
  return TrimRight(chars).TrimLeft(chars);
}
CString& CString::TrimLeft() {
  return TrimLeft(kWhiteSpace);
}
CString& CString::TrimLeft(char ch) {
  return TrimLeft(std::string(1, ch).c_str());
}
CString& CString::TrimLeft(LPCTSTR chars) {
  const size_t at = s_.find_first_not_of(chars ? chars : "");
  // No hit means the text is empty or wholly made of the given characters, so all of it goes.
  s_.erase(0, at == std::string::npos ? s_.size() : at);
  return *this;
}
CString& CString::TrimRight() {
  return TrimRight(kWhiteSpace);
}
CString& CString::TrimRight(char ch) {
  return TrimRight(std::string(1, ch).c_str());
}
CString& CString::TrimRight(LPCTSTR chars) {
  const size_t at = s_.find_last_not_of(chars ? chars : "");
  s_.erase(at == std::string::npos ? 0 : at + 1);
  return *this;
}

CString& CString::MakeUpper() {
  s_ = ToUpper(std::move(s_));
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : s_) c = static_cast<char>(Lower1252(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

void CString::FormatV(LPCTSTR format, va_list args) {
  va_list copy;
  // The measuring pass uses up its list, so it gets a copy and args stays fresh for the second
  // pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format ? format : "", copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  // The extra byte holds the terminator, which n does not count; the resize drops it again. As s_
  // is untouched until the end, an argument may point into this same string.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format ? format : "", args);
  out.resize(n);
  s_ = std::move(out);
}

void CString::Format(LPCTSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(LPCTSTR format, ...) {
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  s_ += more.s_;
}

void CString::FormatMessage(LPCTSTR format, ...) {
  // The texts are taken in the order of their numbers, up to the highest one the format uses.
  const std::string f = format ? format : "";
  int highest = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == '%' && f[i + 1] >= '1' && f[i + 1] <= '9')
      highest = std::max(highest, f[i + 1] - '0');
  // Variable arguments can only be read front to back, so they are gathered before being placed:
  // "%2-%1" with "a" and "b" gives "b-a".
  std::vector<std::string> texts;
  va_list args;
  va_start(args, format);
  for (int i = 0; i < highest; ++i) {
    const char* t = va_arg(args, const char*);
    texts.emplace_back(t ? t : "");
  }
  va_end(args);
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size()) {
      const char next = f[i + 1];
      if (next >= '1' && next <= '9') {
        out += texts[next - '1'];
        ++i;
        continue;
      }
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += f[i];
  }
  s_ = std::move(out);
}

BOOL CString::LoadString(UINT id) {
  return LoadString(AfxGetResourceHandle(), id);
}

BOOL CString::LoadString(HINSTANCE module, UINT id) {
  // A string can hold up to 65535 characters.
  std::string buffer(65536, '\0');
  const int n = LoadStringA(module, id, buffer.data(), static_cast<int>(buffer.size()));
  // The count leaves out the terminator and is 0 on failure; an existing but empty string
  // therefore also answers FALSE.
  buffer.resize(n > 0 ? n : 0);
  s_ = std::move(buffer);
  return n > 0;
}

// Growing pads with zeros, and GetLength reports the larger size until ReleaseBuffer runs. A later
// resize or assignment can make the pointer stale.
LPTSTR CString::GetBuffer(int min_length) {
  if (min_length > GetLength()) s_.resize(min_length);
  return s_.data();
}

LPTSTR CString::GetBufferSetLength(int length) {
  s_.resize(std::max(length, 0));
  return s_.data();
}

void CString::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    // Cuts at the first zero, dropping the unused rest of a grown buffer.
    s_.resize(std::strlen(s_.c_str()));
  } else {
    s_.resize(std::min<size_t>(new_length, s_.size()));
  }
}
