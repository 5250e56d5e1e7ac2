// The escaping of text values in the recipient-list XML. Writing puts a backslash before
// "&", "<", ">", "'" and the double quote and writes line ends as LF; reading undoes that and
// gives line ends as CR LF. Values wrapped in CDATA markers by older writers are unwrapped.
#pragma once

#include <string>

// Unwraps first (so wrapping twice equals wrapping once), then escapes.
std::string WrapCData(const std::string& text);
// Removes CDATA markers when the text has them; otherwise removes the escaping backslashes and
// turns every line end into CR LF.
std::string UnwrapCData(const std::string& text);
