/*
 * Finds the first listed code that a number begins with. Codes go into a digit tree with their
 * list position, and the lowest position on the number's path wins. A code the tree refuses
 * switches the object to scanning the list.
 */
#include "countrycodes/KrCallingCodes.h"

#include <algorithm>

bool KrDigitPrefixIndex::Add(const std::string& digits, size_t value) {
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  auto new_node = [this] {
    Node node;
    std::fill(std::begin(node.next), std::end(node.next), -1);
    node.value = kNone;
    m_nodes.push_back(node);
    return static_cast<int32_t>(m_nodes.size() - 1);
  };
  if (m_nodes.empty()) new_node();
  int32_t at = 0;
  for (char c : digits) {
    const int digit = c - '0';
    if (m_nodes[static_cast<size_t>(at)].next[digit] < 0) {
      // Adding a node can move the vector's storage, so nodes are reached by index and no
      // reference is held across this call.
      const int32_t created = new_node();
      m_nodes[static_cast<size_t>(at)].next[digit] = created;
    }
    at = m_nodes[static_cast<size_t>(at)].next[digit];
  }
  Node& node = m_nodes[static_cast<size_t>(at)];
  node.value = std::min(node.value, value);
  return true;
}

size_t KrDigitPrefixIndex::Smallest(std::string_view text, size_t* length) const {
  size_t best = kNone;
  if (m_nodes.empty()) return best;
  int32_t at = 0;
  for (size_t i = 0;; ++i) {
    const Node& node = m_nodes[static_cast<size_t>(at)];
    // The longest match need not win: with "4" at 0 and "49" at 1, "491" gives position 0 and
    // length 1.
    if (node.value < best) {
      best = node.value;
      *length = i;
    }
    if (i == text.size()) break;
    const char c = text[i];
    if (c < '0' || c > '9') break;
    at = node.next[c - '0'];
    if (at < 0) break;
  }
  return best;
}

KrCallingCodes::KrCallingCodes(const std::list<std::string>& codes) : m_codes(codes) {
  size_t position = 0;
  for (const std::string& code : m_codes) {
    // The position advances for refused codes too.
    if (!m_index.Add(code, position++)) m_scan = true;
  }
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
  // Smallest leaves this untouched when nothing matches.
  size_t length = kNone;
  m_index.Smallest(text, &length);
  return length;
}
