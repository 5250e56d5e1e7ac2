// Text values on their way into an XML document. XML 1.0 cannot carry the control characters
// 0x01-0x1F other than tab, CR and LF, even as character references: a document holding one
// cannot be read back. The writers of the system's documents replace each by '?' so the rest of
// the document stays readable.
#pragma once

#include <string>

std::string ReplaceXmlControlChars(std::string text);

// "&", "<", ">" and the double quote as entities, for text written into markup by hand.
std::string EscapeMarkup(const std::string& text);
// The same, appended to `out`.
void AppendEscapedMarkup(std::string& out, const std::string& text);
