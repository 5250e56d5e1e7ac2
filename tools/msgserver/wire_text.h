// Text rules of the service's wire format: field escaping, cutting at separators, message ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msgserver {

// Escapes "%", CR LF, LF, ",", ";" and ":" so a text fits in one field of a line.
std::string EscapeField(std::string_view text);
// Undoes EscapeField; "%252C" comes back as "%2C", never as ",".
std::string UnescapeField(std::string_view text);

// Returns the part of `text` before the first `separator` and leaves what follows in `text`;
// without the separator it returns all of `text` and leaves it empty.
std::string CutToken(std::string& text, std::string_view separator);

// Splits at every `separator` (an empty text gives one empty field).
std::vector<std::string> SplitAll(std::string_view text, std::string_view separator);

// Splits `text` into at most `count` fields at ","; the last field keeps any further commas.
std::vector<std::string> SplitFields(std::string_view text, size_t count);

// A decimal 64-bit number with an optional leading "-"; false when the text is not one.
bool ParseInt64(std::string_view text, int64_t* value);

// Joins texts with `separator`.
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// Trims blanks and tabs at both ends.
std::string Trim(std::string_view text);

}  // namespace msgserver
