/*
 * Turns field texts into a form without separators and back, and cuts lines into fields. Every
 * function works on plain strings and keeps no state between calls. A line is built by escaping
 * each field before joining, and read by splitting first and unescaping afterwards; in the other
 * order a comma inside a text would count as a separator.
 */
#include "tools/msgserver/wire_text.h"

#include <charconv>

namespace msgserver {
namespace {

// Replaces every occurrence, continuing after the inserted text.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes behind the inserted text, so replacing "%" by "%25" does not find its own
  // "%" again. `from` must not be empty, since an empty match never runs out.
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

std::string EscapeField(std::string_view text) {
  std::string out(text);
  // "%" has to go first: done later it would also escape the signs added by the other steps,
  // turning "," into "%252C".
  ReplaceAll(out, "%", "%25");
  // CR LF goes before the lone LF, which would otherwise take the LF and leave a bare CR in the
  // line.
  ReplaceAll(out, "\r\n", "%0D%0A");
  ReplaceAll(out, "\n", "%0A");
  ReplaceAll(out, ",", "%2C");
  ReplaceAll(out, ";", "%3B");
  ReplaceAll(out, ":", "%3A");
  return out;
}

std::string UnescapeField(std::string_view text) {
  // One left-to-right pass, so text produced by one replacement is never read again.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("%0D%0A")) {
      out += "\r\n";
      i += 6;
    } else if (rest.starts_with("%0A")) {
      out += '\n';
      i += 3;
    } else if (rest.starts_with("%2C")) {
      out += ',';
      i += 3;
    } else if (rest.starts_with("%3B")) {
      out += ';';
      i += 3;
    } else if (rest.starts_with("%3A")) {
      out += ':';
      i += 3;
    } else if (rest.starts_with("%25")) {
      out += '%';
      i += 3;
    } else {
      // A "%" that starts none of the known sequences is copied as it is, including lower-case
      // forms such as "%2c".
      out += text[i];
      ++i;
    }
  }
  return out;
}

std::string CutToken(std::string& text, std::string_view separator) {
  size_t pos = text.find(separator);
  if (pos == std::string::npos) {
    std::string all = std::move(text);
    // A moved-from string has no specified content, so it is cleared to keep the promise that
    // nothing is left.
    text.clear();
    return all;
  }
  std::string head = text.substr(0, pos);
  text.erase(0, pos + separator.size());
  return head;
}

// A trailing separator yields a final empty field: "a," gives "a" and "". The separator must not
// be empty, or `start` would never advance.
std::vector<std::string> SplitAll(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + separator.size();
  }
}

std::vector<std::string> SplitFields(std::string_view text, size_t count) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Adding on the left keeps a count of 0 from wrapping around; 0 and 1 both return the whole text
  // as one field.
  while (parts.size() + 1 < count) {
    size_t pos = text.find(',', start);
    if (pos == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

bool ParseInt64(std::string_view text, int64_t* value) {
  if (text.empty()) return false;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Checking the end pointer rejects "12x", and the error code rejects values beyond 64 bits.
  // `*value` is written only on success.
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  *value = v;
  return true;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string Trim(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace msgserver
