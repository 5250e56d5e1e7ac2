#include "common/shared/Utils/XmlText.h"

std::string ReplaceXmlControlChars(std::string text) {
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') c = '?';
  }
  return text;
}

std::string EscapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedMarkup(out, text);
  return out;
}

// The runs between markup characters are copied whole. Every line of the session log passes
// here, often a whole message document: one pass with a table, not a search per run.
void AppendEscapedMarkup(std::string& out, const std::string& text) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t from = 0;
  for (size_t at = 0; at < size; ++at) {
    const char* entity = nullptr;
    switch (data[at]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out.append(data + from, at - from);
    out += entity;
    from = at + 1;
  }
  out.append(data + from, size - from);
}
