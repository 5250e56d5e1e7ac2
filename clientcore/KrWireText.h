// Text rules of the wire format: field escaping, the token cut every parser uses, numbers and
// message ids as the server writes them, and the checks on texts that must stay on one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace clientcore {

// Escapes a text field for a request line: "%" -> "%25", CR LF -> "%0D%0A", LF -> "%0A",
// "," -> "%2C", ";" -> "%3B", ":" -> "%3A", in that order. A lone CR stays as it is.
std::string EscapeField(const std::string& text);
// EscapeField's result appended to `out` (no temporary).
void AppendEscaped(std::string& out, std::string_view text);
// Undoes EscapeField: every text survives EscapeField followed by UnescapeField unchanged.
std::string UnescapeField(const std::string& text);

// Cuts the text before the first `separator` off `text` and returns it; `text` keeps what follows
// the separator. Without an occurrence, returns the whole text and leaves `text` empty.
std::string ExtractToken(std::string& text, std::string_view separator);

// The leading decimal number of a text (blanks, then an optional sign, then digits); 0 when there
// is none. Values beyond the type's range saturate.
int IntegerValue(std::string_view text);
std::int64_t Int64Value(std::string_view text);

// The server's message id as one signed 64-bit number made of two halves.
std::int64_t JoinMsgId(LONG high, DWORD low);
void SplitMsgId(std::int64_t value, LONG* high, DWORD* low);

// Texts that are appended raw to a line (the recipients, the account's authentication) must not
// start a new line: CR becomes "%0D" and LF "%0A"; nothing else changes.
std::string KeepOnOneLine(const std::string& text);
// KeepOnOneLine's result appended to `out`.
void AppendOnOneLine(std::string& out, std::string_view text);

// True for the 36-character request identifier form: hexadecimal groups of 8-4-4-4-12 joined by
// "-", no braces.
bool IsRequestGuidText(std::string_view text);
// A GUID in that form, upper-case ("%08X-%04X-%04X-%02X%02X-%02X..." without a format pass).
std::string RequestGuidText(const GUID& guid);
// A new random request identifier in that form; "" when no GUID could be made.
std::string NewRequestGuidText();

// Hides a credential for a log: every character becomes "*" (the length stays, for reading the
// line's layout).
std::string MaskSecret(std::string_view secret);

}  // namespace clientcore

namespace clientcore {

// The HTTP status of a status line: the leading decimal number after the first space, when the
// line has a second space (a reason phrase); -1 otherwise. Only the first line of `text` counts.
int HttpStatusOf(std::string_view text);

// A line keyword without its two-character version ("rspsend00" -> "rspsend"); "" for a keyword too
// short to carry one.
std::string_view KeywordWithoutVersion(std::string_view keyword);

// Cuts like ExtractToken, over a view (no copies; for long answers).
std::string_view CutToken(std::string_view& text, std::string_view separator);

}  // namespace clientcore
