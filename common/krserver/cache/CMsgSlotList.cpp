/*
 * Keeps slots in a deque and each message's position in a map; index is position minus a running
 * base, so dropping front slots leaves the map untouched.
 */
#include "common/krserver/cache/CMsgSlotList.h"

CKrMessage* CMsgSlotList::At(size_t index) const {
  return index < m_slots.size() ? m_slots[index] : nullptr;
}

size_t CMsgSlotList::IndexOf(const CKrMessage* message) const {
  const auto it = m_positions.find(message);
  return it == m_positions.end() ? npos : static_cast<size_t>(it->second - m_base);
}

bool CMsgSlotList::Append(CKrMessage* message) {
  if (message == nullptr || Contains(message)) return false;
  // With A, B, C stored at 0, 1, 2, clearing A and compacting makes the base 1: B is then index 0,
  // and a new D gets 1 + 2 = 3.
  m_positions.emplace(message, m_base + static_cast<long long>(m_slots.size()));
  m_slots.push_back(message);
  return true;
}

bool CMsgSlotList::Remove(const CKrMessage* message) {
  const size_t index = IndexOf(message);
  if (index == npos) return false;
  return ClearAt(index);
}

bool CMsgSlotList::ClearAt(size_t index, bool* held) {
  if (held != nullptr) *held = false;
  if (index >= m_slots.size()) return false;
  CKrMessage*& slot = m_slots[index];
  if (slot != nullptr) {
    // Must come before the slot is nulled, since the slot supplies the key.
    m_positions.erase(slot);
    slot = nullptr;
    ++m_empty;
    if (held != nullptr) *held = true;
  }
  // An already empty slot also gives true, but m_empty does not count it twice.
  return true;
}

void CMsgSlotList::Compact() {
  while (m_empty > 0 && !m_slots.empty() && m_slots.front() == nullptr) {
    m_slots.pop_front();
    ++m_base;
    --m_empty;
  }
  while (m_empty > 0 && !m_slots.empty() && m_slots.back() == nullptr) {
    m_slots.pop_back();
    --m_empty;
  }
  if (m_empty == 0) return;
  // Empty slots in the middle: rebuild and renumber.
  std::deque<CKrMessage*> kept;
  for (CKrMessage* message : m_slots) {
    if (message != nullptr) kept.push_back(message);
  }
  m_slots.swap(kept);
  // The base can restart because the loop below rewrites every remaining position; ClearAt already
  // erased the emptied ones.
  m_base = 0;
  m_empty = 0;
  for (size_t i = 0; i < m_slots.size(); ++i) {
    m_positions[m_slots[i]] = static_cast<long long>(i);
  }
}

void CMsgSlotList::Clear() {
  m_slots.clear();
  m_positions.clear();
  m_base = 0;
  m_empty = 0;
}
