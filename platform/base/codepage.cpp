/*
 * Converts text between windows-1252, UTF-8 and UTF-16, and compares 1252 texts without regard to
 * case. Both directions rest on one table for the bytes 0x80 to 0x9F; the other bytes equal their
 * code points. UTF-8 is decoded to a code point first and then looked up, so malformed input and
 * characters outside 1252 end in the same '?'. The two Windows calls at the end check their
 * arguments, then use the same lookups. Sorting folds case and accents by byte, without any system
 * locale.
 */
#include "platform/base/codepage.h"
#include "platform/base/text_order.h"

#include "platform/base/errors.h"

namespace platform {
namespace {

// 0x80..0x9F; the rest of 1252 equals Latin-1. The unassigned bytes map to the C1 control of the
// same value, as Windows's own conversion does, so every byte survives a round trip.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

bool SupportedCodePage(UINT cp) {
  return cp == CP_ACP || cp == CP_WINDOWS_1252;
}

// The lead byte carries the length and the top bits, and each further byte carries six bits:
// U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Malformed input answers U+FFFD and skips one
// byte, so one bad byte costs one '?'.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
  // 0x2F, which is below 0x80 and so is refused.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text loses only its lead byte here. The bytes left over
  // are then refused one by one, so a final E2 82 gives two U+FFFD.
  if (i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    // The byte that breaks the sequence is not consumed, since it may start a character of its
    // own: C3 41 gives U+FFFD and then 'A'.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Besides overlong forms, this refuses values above the Unicode range and surrogates, which
  // UTF-8 may not encode.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

}  // namespace

char16_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

bool UnicodeToCp1252(char32_t cp, unsigned char* byte) {
  // 0x80 to 0x9F must not be copied straight through: byte 0x80 is the euro sign, so U+0080 has no
  // byte, while U+0081 is found in the table below.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    *byte = static_cast<unsigned char>(cp);
    return true;
  }
  // The position in the table gives the byte: U+2122 stands at index 25, so it becomes 0x99.
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) {
      *byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Cp1252ToUtf8(std::string_view text, std::vector<size_t>* offsets) {
  if (!offsets) return Cp1252ToUtf8(text);
  std::string out;
  out.reserve(text.size());
  offsets->clear();
  offsets->reserve(text.size() + 1);
  for (char c : text) {
    // Taken before the character is appended, so it marks its start. For 'A', the euro sign and
    // 'B' the offsets are 0, 1, 4 and, from the push after the loop, 5.
    offsets->push_back(out.size());
    AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
  }
  offsets->push_back(out.size());
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = '?';
    // DecodeUtf8 moves i on by at least one byte whatever it finds, which ends the loop. Its
    // U+FFFD has no 1252 byte and so becomes '?'.
    if (!UnicodeToCp1252(DecodeUtf8(text, i), &byte)) byte = '?';
    out += static_cast<char>(byte);
  }
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += Cp1252ToUnicode(static_cast<unsigned char>(c));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    // A surrogate pair is one character and so one '?'.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;
    // After a pair, u still holds the first surrogate, which has no 1252 byte, so the pair falls
    // to '?' just as a lone surrogate does.
    unsigned char byte = '?';
    if (!UnicodeToCp1252(u, &byte)) byte = '?';
    out += static_cast<char>(byte);
  }
  return out;
}

unsigned char UpperCase1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  // 0xF7 is the division sign, not a letter. 0xFF is left to the switch, because subtracting 0x20
  // would give 0xDF, the sharp s.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
  }
  return c;
}

namespace {

// The letters an upper-case 1252 byte sorts as, without its accent.
std::string_view BaseLetters(unsigned char u) {
  static const char* const kHigh[] = {
      // 0xC0 - 0xDF
      "A", "A", "A", "A", "A", "A", "AE", "C",     "E", "E", "E", "E", "I", "I", "I",     "I",
      "D", "N", "O", "O", "O", "O", "O",  nullptr, "O", "U", "U", "U", "U", "Y", nullptr, "SS"};
  if (u >= 0xC0 && u <= 0xDF && kHigh[u - 0xC0]) return kHigh[u - 0xC0];
  switch (u) {
    case 0x8A:
      return "S";
    case 0x8C:
      return "OE";
    case 0x8E:
      return "Z";
    case 0x9F:
      return "Y";
  }
  return {};
}

// The key can be longer than the text, since the ligatures and the sharp s become two letters.
// "\xC4rger" gives "ARGER".
std::string SortKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (unsigned char c : text) {
    const unsigned char u = UpperCase1252(c);
    const std::string_view base = BaseLetters(u);
    if (!base.empty())
      key.append(base);
    else
      key.push_back(static_cast<char>(u));
  }
  return key;
}

int CompareBytes(std::string_view a, std::string_view b) {
  // The comparison treats bytes as unsigned, so accented letters come after ASCII when the base
  // letters tie.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Each step runs only when the one before it ties. "arger" and "\xC4rger" share the key "ARGER",
// and the second step puts the plain 'A' first. The result is 0 only for identical texts, so use
// EqualNoCase1252 to test for equality without case.
int CompareTextNoCase1252(std::string_view a, std::string_view b) {
  if (const int c = CompareBytes(SortKey(a), SortKey(b))) return c;
  std::string ua(a), ub(b);
  for (auto& ch : ua) ch = static_cast<char>(UpperCase1252(static_cast<unsigned char>(ch)));
  for (auto& ch : ub) ch = static_cast<char>(UpperCase1252(static_cast<unsigned char>(ch)));
  // Past this line ua equals ub, so a and b have the same length and the loop can index both by
  // a's size. For "a" against "A" it answers -1.
  if (const int c = CompareBytes(ua, ub)) return c;
  // Same letters: the lower-case one first, as in a dictionary.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return ua[i] == a[i] ? 1 : -1;
  return 0;
}

// The three steps of CompareTextNoCase1252 one after the other: the letters without accents,
// then the upper case, then per character whether it was upper case (so at the first character
// that differs only in case the lower-case one comes first). A zero byte ends each step, and
// texts hold none.
std::string SortKeyNoCase1252(std::string_view text) {
  // Lets a plain byte comparison of two keys stand in for CompareTextNoCase1252. "a" gives A 0 A 0
  // 1 and "A" gives A 0 A 0 2, so only the last byte decides. The zero sorts below every text
  // byte, which puts "ab" before "abc". Change the two functions together.
  std::string key = SortKey(text);
  key.reserve(key.size() + 2 * text.size() + 2);
  key.push_back('\0');
  for (unsigned char c : text) key.push_back(static_cast<char>(UpperCase1252(c)));
  key.push_back('\0');
  for (unsigned char c : text) key.push_back(UpperCase1252(c) == c ? '\2' : '\1');
  return key;
}

bool EqualNoCase1252(std::string_view a, std::string_view b) {
  // Folding keeps one byte per character, so different lengths cannot match; the sharp s does not
  // equal "ss" here.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperCase1252(static_cast<unsigned char>(a[i])) !=
        UpperCase1252(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace platform

UINT GetACP() {
  return CP_WINDOWS_1252;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!platform::SupportedCodePage(CodePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((dwFlags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Each byte becomes exactly one UTF-16 unit, so the length is known without converting. With -1
  // the zero counts too: "abc" gives 4.
  size_t n = cbMultiByte == -1 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                               : static_cast<size_t>(cbMultiByte);
  if (cchWideChar == 0) return static_cast<int>(n);
  if (n > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < n; ++i)
    lpWideCharStr[i] = platform::Cp1252ToUnicode(static_cast<unsigned char>(lpMultiByteStr[i]));
  return static_cast<int>(n);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (!platform::SupportedCodePage(CodePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((dwFlags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                               : static_cast<size_t>(cchWideChar);
  char default_char = lpDefaultChar ? *lpDefaultChar : '?';
  // Collected here first because surrogate pairs shrink the result, so its size is known only
  // after the loop. This also leaves the caller's buffer untouched when it is too small.
  std::string out;
  out.reserve(n);
  bool used_default = false;
  for (size_t i = 0; i < n; ++i) {
    char16_t u = lpWideCharStr[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
        lpWideCharStr[i + 1] <= 0xDFFF)
      ++i;
    unsigned char byte = 0;
    if (platform::UnicodeToCp1252(u, &byte)) {
      out += static_cast<char>(byte);
    } else {
      out += default_char;
      used_default = true;
    }
  }
  if (cbMultiByte > 0) {
    if (out.size() > static_cast<size_t>(cbMultiByte)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // No zero is added. The result ends in one only if the source count took it in, as -1 does.
    out.copy(lpMultiByteStr, out.size());
  }
  if (lpUsedDefaultChar) *lpUsedDefaultChar = used_default ? TRUE : FALSE;
  return static_cast<int>(out.size());
}
