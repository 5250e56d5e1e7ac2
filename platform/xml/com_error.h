// The COM error exception that callers of COM-style objects catch: it carries one HRESULT.
#pragma once

#include "platform/base/errors.h"

class _com_error {
 public:
  explicit _com_error(HRESULT hr) noexcept : hr_(hr) {}
  HRESULT Error() const noexcept { return hr_; }

 private:
  HRESULT hr_;
};

// Throws _com_error(hr).
[[noreturn]] inline void _com_issue_error(HRESULT hr) {
  throw _com_error(hr);
}
