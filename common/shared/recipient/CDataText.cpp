/*
 * Converts text values to and from their escaped XML form by plain text replacement, with the
 * writing side built on the reading side.
 */
#include "common/shared/recipient/CDataText.h"

namespace {

// Goes on behind each replacement; otherwise "&" turned into "\&" would be found again forever.
// The searched text must not be empty.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

constexpr const char* kEscaped[] = {"&", "<", ">", "'", "\""};

}  // namespace

std::string UnwrapCData(const std::string& text) {
  std::string out = text;
  const bool raw = out.find("<![CDATA[") != std::string::npos;
  const bool encoded = !raw && out.find("&lt;![CDATA[") != std::string::npos;
  if (raw || encoded) {
    ReplaceAll(out, raw ? "<![CDATA[" : "&lt;![CDATA[", "");
    ReplaceAll(out, "]]>", "");
    ReplaceAll(out, "]]&gt;", "");
    // Text with CDATA markers was not escaped, so its backslashes and line ends stay as they are.
    return out;
  }
  for (const char* c : kEscaped) ReplaceAll(out, std::string("\\") + c, c);
  // CR LF is first reduced to LF; otherwise the next step would turn it into CR CR LF.
  ReplaceAll(out, "\r\n", "\n");
  ReplaceAll(out, "\n", "\r\n");
  return out;
}

std::string WrapCData(const std::string& text) {
  std::string out = UnwrapCData(text);
  for (const char* c : kEscaped) ReplaceAll(out, c, std::string("\\") + c);
  ReplaceAll(out, "\r\n", "\n");
  return out;
}
