// The system's 8-bit code page: windows-1252. Every 8-bit text inside the system is 1252; file
// names, rendered text and terminal output are UTF-8, and they meet here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_WINDOWS_1252 1252
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Always 1252.
UINT GetACP();
// CP_ACP or 1252 only; flags 0, MB_PRECOMPOSED or MB_ERR_INVALID_CHARS (every byte is valid in
// 1252: the five unassigned bytes 0x81 0x8D 0x8F 0x90 0x9D become U+0081 ...). cbMultiByte -1 = up
// to and including the zero; cchWideChar 0 asks for the length.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// CP_ACP or 1252 only; flags 0 or WC_NO_BEST_FIT_CHARS (no best-fit mapping is ever made: every
// character without a 1252 byte becomes the default character, '?' unless one is given).
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

namespace platform {

// The Unicode code point of one 1252 byte.
char16_t Cp1252ToUnicode(unsigned char byte);
// The 1252 byte of a code point; false when 1252 has none.
bool UnicodeToCp1252(char32_t code_point, unsigned char* byte);

std::string Cp1252ToUtf8(std::string_view text);
// The same, and in `offsets` the UTF-8 byte offset where each input character starts, followed
// by the length of the result (so a text of n bytes gives n + 1 offsets).
std::string Cp1252ToUtf8(std::string_view text, std::vector<size_t>* offsets);
// Characters without a 1252 byte and malformed UTF-8 sequences become '?'.
std::string Utf8ToCp1252(std::string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);
// Characters without a 1252 byte become '?'.
std::string Utf16ToCp1252(std::u16string_view text);

// The order of sorted lists and case-insensitive searches over 1252 texts: letters compare
// without case and accents first (so "\xC4rger" sorts between "Apfel" and "Birne"), then
// without case, then byte by byte. Answers <0, 0 or >0.
int CompareTextNoCase1252(std::string_view a, std::string_view b);
// Equal without regard to case (accents count).
bool EqualNoCase1252(std::string_view a, std::string_view b);
// The upper-case 1252 byte of a byte.
unsigned char UpperCase1252(unsigned char c);

}  // namespace platform
