// Feeds arbitrary bytes to the registry text parser. Nothing is written: the check reads the
// text exactly as an import would, and a refusal must name the line it stopped at.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const LONG rc = platform::CheckRegText(text, &error);
  if (rc == ERROR_SUCCESS) {
    if (!error.empty()) __builtin_trap();
  } else {
    if (rc != ERROR_INVALID_DATA || error.rfind("line ", 0) != 0) __builtin_trap();
  }
  return 0;
}
