// The calling codes of "codes.cfg" in file order, with an index by leading digits: the first
// code of the list that a number begins with is found in a few lookups (one per code length)
// instead of a walk through the whole list, whatever the number of codes.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <list>
#include <string>
#include <unordered_map>

class KrCallingCodes {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  KrCallingCodes() = default;
  // Converts on purpose: a list in file order is what every caller has.
  KrCallingCodes(const std::list<std::string>& codes);  // NOLINT(google-explicit-constructor)
  KrCallingCodes(std::initializer_list<std::string> codes)  // NOLINT(google-explicit-constructor)
      : KrCallingCodes(std::list<std::string>(codes)) {}

  // Codes that answer by walking the list, as the index stands for: the reference the index is
  // checked against.
  static KrCallingCodes Scanning(const std::list<std::string>& codes);

  // Length of the first code in list order that `text` begins with (an empty code begins every
  // text), or kNone.
  size_t FirstPrefixLength(const std::string& text) const;

  const std::list<std::string>& List() const { return m_codes; }

 private:
  std::list<std::string> m_codes;
  // Each code and its first position in the list.
  std::unordered_map<std::string, size_t> m_firstAt;
  size_t m_shortest = 0;
  size_t m_longest = 0;
  bool m_scan = false;
};
