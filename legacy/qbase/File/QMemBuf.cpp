#include "legacy/qbase/File/QMemBuf.h"

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Utility/QHeap.h"
#include "platform/base/errors.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\File\\QMemBuf";
}  // namespace

QMemBuf::QMemBuf(DWORD size) {
  if (!Allocate(size))
    throw QGenException(kSourceFile, "QMemBuf", __LINE__, 1, ERROR_NOT_ENOUGH_MEMORY);
}

QMemBuf::~QMemBuf() {
  Free();
}

bool QMemBuf::Allocate(DWORD size) {
  Free();
  if (size == 0) return true;
  m_data = static_cast<BYTE*>(QHeapAlloc(size));
  if (m_data == nullptr) return false;  // empty, never a size without a block
  m_size = size;
  return true;
}

void QMemBuf::Free() {
  if (m_data != nullptr) QHeapFree(m_data);
  m_data = nullptr;
  m_size = 0;
}
