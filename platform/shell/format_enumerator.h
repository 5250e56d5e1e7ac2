// IEnumFORMATETC over a fixed list of formats (a data object's formats when it was asked).
#pragma once

#include <vector>

#include "platform/shell/ole_types.h"
#include "platform/shell/unknown_impl.h"

namespace platform::shell {

class FormatEnumerator final : public UnknownImpl<IEnumFORMATETC> {
 public:
  // A new enumerator with one reference.
  static IEnumFORMATETC* Create(std::vector<FORMATETC> formats);

  // S_FALSE when fewer than celt were left; pceltFetched may be null only for celt 1.
  STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) override;
  STDMETHOD(Skip)(ULONG celt) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumFORMATETC** ppenum) override;

 private:
  FormatEnumerator(std::vector<FORMATETC> formats, size_t next)
      : formats_(std::move(formats)), next_(next) {}

  std::vector<FORMATETC> formats_;
  size_t next_ = 0;
};

}  // namespace platform::shell
