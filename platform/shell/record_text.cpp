/*
 * Turns text into fields that contain no raw tab or line break, and turns a line back into its
 * texts. Because escaping removes raw tabs, SplitRecord can cut at each tab first and unescape
 * each piece afterwards; the other order would split inside a text.
 */
#include "platform/shell/record_text.h"

#include <sstream>

namespace platform::shell {

std::string EscapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end is kept as it is. An unknown escape yields the character after
    // the backslash, which also turns a doubled backslash into one.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

std::vector<std::string> SplitRecord(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    // On the last field tab is npos and the count is huge; substr stops at the end of the line. An
    // empty line gives one empty field.
    fields.push_back(UnescapeField(line.substr(start, tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

}  // namespace platform::shell
