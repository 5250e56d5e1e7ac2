/*
 * Checks an account name byte by byte, comparing as unsigned so that bytes from 0x80 up are
 * accepted.
 */
#include "foundation/settings/KrAccountName.h"

bool KrIsValidAccountName(const std::string& name) {
  if (name.empty() || name.size() > 31) return false;
  bool only_dots = true;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/') return false;
    if (c != '.') only_dots = false;
  }
  return !only_dots;
}
