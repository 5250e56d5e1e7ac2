/*
 * The size of m_entries is the capacity and m_count is how many of its blank entries Add has
 * filled, so both Add and Register decide by comparing the two.
 */
#include "legacy/qbase/Utility/QAccelerator.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"

namespace {
constexpr const char* kSourceFile = ".\\Utility\\QAccelerator";
}

QAccelerator::~QAccelerator() {
  if (m_table != nullptr) DestroyAcceleratorTable(m_table);
}

bool QAccelerator::SetSize(int count) {
  // A negative count gives a capacity of 0.
  m_entries.assign(count > 0 ? static_cast<size_t>(count) : 0, ACCEL{});
  m_count = 0;
  return true;
}

int QAccelerator::Add(BYTE flags, WORD key, WORD command) {
  if (m_count >= GetCapacity()) return 0;
  m_entries[static_cast<size_t>(m_count)] = ACCEL{flags, key, command};
  return ++m_count;
}

bool QAccelerator::Register(HACCEL* table) {
  if (m_count < GetCapacity()) return false;
  HACCEL created = CreateAcceleratorTableA(m_entries.data(), GetCapacity());
  if (created == nullptr)
    throw QGenException(kSourceFile, "Register", 139, 4501, static_cast<int>(GetLastError()));
  // The earlier table goes only after the new one exists, so a failed creation leaves it in use.
  if (m_table != nullptr) DestroyAcceleratorTable(m_table);
  m_table = created;
  if (table != nullptr) *table = created;
  return true;
}
