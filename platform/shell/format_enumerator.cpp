/*
 * Hands out a private list of formats through a cursor, next_, which Next and Skip move forward,
 * Reset returns to the start and Clone copies along with the list. The cursor stays between 0 and
 * the list's size, and Skip's subtraction relies on that.
 */
#include "platform/shell/format_enumerator.h"

#include <algorithm>

namespace platform::shell {

IEnumFORMATETC* FormatEnumerator::Create(std::vector<FORMATETC> formats) {
  return new FormatEnumerator(std::move(formats), 0);
}

HRESULT FormatEnumerator::Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) {
  if (!rgelt || (!pceltFetched && celt != 1)) return E_POINTER;
  // With three formats and next_ at 2, asking for 2 copies one, sets fetched to 1 and returns
  // S_FALSE.
  ULONG fetched = 0;
  while (fetched < celt && next_ < formats_.size()) rgelt[fetched++] = formats_[next_++];
  if (pceltFetched) *pceltFetched = fetched;
  return fetched == celt ? S_OK : S_FALSE;
}

HRESULT FormatEnumerator::Skip(ULONG celt) {
  const size_t left = formats_.size() - next_;
  next_ += std::min<size_t>(celt, left);
  return celt <= left ? S_OK : S_FALSE;
}

HRESULT FormatEnumerator::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT FormatEnumerator::Clone(IEnumFORMATETC** ppenum) {
  if (!ppenum) return E_POINTER;
  *ppenum = new FormatEnumerator(formats_, next_);
  return S_OK;
}

}  // namespace platform::shell
