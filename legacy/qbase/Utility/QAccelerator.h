// Builds a keyboard accelerator table entry by entry: SetSize fixes how many entries the table
// has, Add appends them, and Register creates the table once every entry is there and hands the
// handle to the caller (usually the application's message loop, QApp::GetAccelTableSlot). The
// object owns the table and destroys it with itself, so it must outlive the loop that uses it.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/window/message.h"

class QAccelerator {
 public:
  QAccelerator() = default;
  QAccelerator(const QAccelerator&) = delete;
  QAccelerator& operator=(const QAccelerator&) = delete;
  // Destroys the table when one was created.
  virtual ~QAccelerator();

  // Drops any earlier entries and makes room for `count`; true.
  bool SetSize(int count);
  // Appends one entry (FVIRTKEY, FSHIFT, FCONTROL, FALT in `flags`); the new count, or 0 without
  // change when the table is full.
  int Add(BYTE flags, WORD key, WORD command);
  // False without change while entries are missing; otherwise creates the table, keeps it (an
  // earlier one is destroyed) and writes it to `table`. QGenException 4501 when it cannot be made.
  bool Register(HACCEL* table);

  int GetCount() const { return m_count; }
  int GetCapacity() const { return static_cast<int>(m_entries.size()); }
  HACCEL GetHandle() const { return m_table; }

 private:
  std::vector<ACCEL> m_entries;
  int m_count = 0;
  HACCEL m_table = nullptr;
};
