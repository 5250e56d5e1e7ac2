// One working list of the message cache (the queued or the pending list): message pointers in
// slot order, not owned. Emptying a slot keeps it until the list is compacted, so slot indexes
// stay stable between two compactions. A message holds at most one slot of a list.
//
// Finding a message's slot, emptying it and compacting a list whose empty slots lie at its ends
// take constant time, so walking the queue from its front stays cheap however long it is.
// No lock of its own: the cache's lock covers every use.
#pragma once

#include <cstddef>
#include <deque>
#include <unordered_map>

class CKrMessage;

class CMsgSlotList {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t Count() const { return m_slots.size(); }
  // The message in a slot; null for an empty slot or an index past the end.
  CKrMessage* At(size_t index) const;
  bool Contains(const CKrMessage* message) const { return m_positions.count(message) != 0; }
  // The message's slot, npos when it has none.
  size_t IndexOf(const CKrMessage* message) const;
  // Appends a slot; false (nothing appended) when the message already holds one.
  bool Append(CKrMessage* message);
  // Empties the message's slot; false when it held none.
  bool Remove(const CKrMessage* message);
  // Empties a slot; false for an index past the end. *held says whether the slot held a message.
  bool ClearAt(size_t index, bool* held = nullptr);
  // Squeezes the empty slots out, keeping the order of the others.
  void Compact();
  void Clear();

 private:
  std::deque<CKrMessage*> m_slots;
  // Absolute position of each message's slot: its index plus m_base.
  std::unordered_map<const CKrMessage*, long long> m_positions;
  long long m_base = 0;
  size_t m_empty = 0;
};
