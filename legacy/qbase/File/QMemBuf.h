// One block of the process heap and its size; the single owner of the block (not copyable).
#pragma once

#include "platform/base/types.h"

class QMemBuf {
 public:
  QMemBuf() = default;
  // Allocates size bytes; throws QGenException code 1 "Out of memory" when none are available.
  explicit QMemBuf(DWORD size);
  QMemBuf(const QMemBuf&) = delete;
  QMemBuf& operator=(const QMemBuf&) = delete;
  virtual ~QMemBuf();

  // Frees the current block and takes a new one of size bytes (none for 0, which answers true).
  // When no block is available the buffer is left empty (size 0) and the answer is false.
  bool Allocate(DWORD size);
  void Free();
  BYTE* GetData() const { return m_data; }
  DWORD GetSize() const { return m_size; }

 private:
  BYTE* m_data = nullptr;
  DWORD m_size = 0;
};
