// CComBSTR's out-of-line members.
#include "platform/framework/atl_base.h"

#include <cstring>

HRESULT CComBSTR::Append(const CComBSTR& other) {
  const UINT a = Length(), b = other.Length();
  BSTR joined = SysAllocStringLen(nullptr, a + b);
  if (joined == nullptr) return E_OUTOFMEMORY;
  if (a) std::memcpy(joined, m_str, a * sizeof(OLECHAR));
  if (b) std::memcpy(joined + a, other.m_str, b * sizeof(OLECHAR));
  // Attach frees the old string, so it must come after both copies; this also lets a string be
  // appended to itself.
  Attach(joined);
  return S_OK;
}

// Compares by stored length, so a null string equals an empty one.
bool CComBSTR::operator==(const CComBSTR& other) const {
  const UINT a = Length();
  return a == other.Length() &&
         (a == 0 || std::memcmp(m_str, other.m_str, a * sizeof(OLECHAR)) == 0);
}
