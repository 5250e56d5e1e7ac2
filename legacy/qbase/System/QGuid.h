// Fresh GUIDs as text: 36 upper-case characters in groups of 8-4-4-4-12, no braces.
#pragma once

#include <cstddef>
#include <string>

// Writes the text and its terminating zero into buffer (at least 37 bytes). False, with the
// buffer untouched, when no GUID could be made or the buffer is too small.
bool CreateGuidText(char* buffer, std::size_t size);
template <std::size_t N>
bool CreateGuidText(char (&buffer)[N]) {
  return CreateGuidText(buffer, N);
}
// The same text; empty when no GUID could be made.
std::string CreateGuidString();
