// The calling codes of "codes.cfg" in file order, with an index by leading digits: the first
// code of the list that a number begins with is found by walking the number's first digits
// through a digit tree, instead of walking the whole list, whatever the number of codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// Texts of digits, each with a number. For a text it answers the smallest number among the
// entries the text begins with (the empty entry begins every text).
class KrDigitPrefixIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // False, and nothing added, for an entry with other characters than digits. An entry added
  // twice keeps the smaller number.
  bool Add(const std::string& digits, size_t value);
  // The smallest number of the entries `text` begins with, or kNone; `length` gets that entry's
  // length.
  size_t Smallest(std::string_view text, size_t* length) const;
  void Clear() { m_nodes.clear(); }

 private:
  struct Node {
    int32_t next[10];
    size_t value;
  };
  std::vector<Node> m_nodes;  // the first is the empty entry
};

class KrCallingCodes {
 public:
  static constexpr size_t kNone = KrDigitPrefixIndex::kNone;

  KrCallingCodes() = default;
  // Converts on purpose: a list in file order is what every caller has.
  KrCallingCodes(const std::list<std::string>& codes);      // NOLINT(google-explicit-constructor)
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
  // Each code with its position in the list; codes of other characters than digits (none in
  // the shipped data) make the list be walked.
  KrDigitPrefixIndex m_index;
  bool m_scan = false;
};
