// Line records of the shell's per-user stores: tab-separated fields with "\\", "\t", "\n" and
// "\r" escaped, so any text (line feeds included) survives one line.
#pragma once

#include <string>
#include <vector>

namespace platform::shell {

std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);
// The fields of one line, unescaped.
std::vector<std::string> SplitRecord(const std::string& line);

}  // namespace platform::shell
