#include "countrycodes/KrCallingCodes.h"

#include <algorithm>

KrCallingCodes::KrCallingCodes(const std::list<std::string>& codes) : m_codes(codes) {
  size_t position = 0;
  m_shortest = kNone;
  for (const std::string& code : m_codes) {
    m_firstAt.try_emplace(code, position++);
    m_shortest = std::min(m_shortest, code.size());
    m_longest = std::max(m_longest, code.size());
  }
  if (m_codes.empty()) m_shortest = 0;
}

KrCallingCodes KrCallingCodes::Scanning(const std::list<std::string>& codes) {
  KrCallingCodes result(codes);
  result.m_scan = true;
  return result;
}

size_t KrCallingCodes::FirstPrefixLength(const std::string& text) const {
  if (m_scan) {
    for (const std::string& code : m_codes) {
      if (text.compare(0, code.size(), code) == 0) return code.size();
    }
    return kNone;
  }
  if (m_firstAt.empty()) return kNone;
  // Every code that `text` begins with is one of its prefixes; of those found, the one listed
  // first is the answer the walk through the list gives.
  size_t best_position = kNone;
  size_t best_length = kNone;
  std::string prefix;
  const size_t longest = std::min(m_longest, text.size());
  for (size_t length = m_shortest; length <= longest; ++length) {
    prefix.assign(text, 0, length);
    auto found = m_firstAt.find(prefix);
    if (found != m_firstAt.end() && found->second < best_position) {
      best_position = found->second;
      best_length = length;
    }
  }
  return best_length;
}
