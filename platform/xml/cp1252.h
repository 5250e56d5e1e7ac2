// windows-1252 <-> UTF-8 for the XML layer's boundary with libxml2 (kept private to this library):
// the base conversion, plus character references for what 1252 cannot hold.
#pragma once

#include <string>
#include <string_view>

namespace platform::xml::detail {

// Every byte has a character: the five bytes windows-1252 leaves unassigned map to the C1 control
// of the same value, so any 8-bit text survives the trip to UTF-8 and back.
std::string Cp1252ToUtf8(std::string_view text);

// How a character that windows-1252 cannot hold is written.
enum class Unmappable {
  kQuestionMark,  // '?', as the wide-to-ANSI conversion does
  kCharRef,       // "&#N;", for serialised XML, so nothing is lost
};

// Malformed UTF-8 sequences become '?'.
std::string Utf8ToCp1252(std::string_view utf8, Unmappable mode = Unmappable::kQuestionMark);

}  // namespace platform::xml::detail
