// The written forms of the envelope's texts. Escaped: a backslash before "&", "<", ">", "'" and
// the double quote, line ends as LF. Wrapped (an SMS text): between CDATA markers. Unwrapping
// undoes both and gives line ends as CR LF. All three work on copies.
#pragma once

#include <string>

namespace envelope {

// Unwraps first, so escaping twice equals escaping once.
std::string Escape(const std::string& text);
std::string Wrap(const std::string& text);
std::string Unwrap(const std::string& text);

}  // namespace envelope
