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

// The runs between markup characters are copied whole.
void AppendEscapedMarkup(std::string& out, const std::string& text) {
  size_t from = 0;
  for (;;) {
    const size_t at = text.find_first_of("&<>\"", from);
    out.append(text, from, at == std::string::npos ? std::string::npos : at - from);
    if (at == std::string::npos) return;
    switch (text[at]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += "&quot;";
        break;
    }
    from = at + 1;
  }
}
