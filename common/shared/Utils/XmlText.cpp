#include "common/shared/Utils/XmlText.h"

std::string ReplaceXmlControlChars(std::string text) {
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') c = '?';
  }
  return text;
}
