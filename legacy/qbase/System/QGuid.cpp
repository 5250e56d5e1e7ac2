/*
 * Makes a new GUID and prints it in one fixed format, either into a caller's buffer or into a
 * std::string. Both ways share the format and the size constant, but each asks for its own GUID.
 */
#include "legacy/qbase/System/QGuid.h"

#include <cstdio>
#include <cstring>

#include "legacy/qbase/Utility/QString.h"
#include "platform/base/errors.h"
#include "platform/base/guid.h"

namespace {
constexpr std::size_t kGuidTextSize = 37;  // 36 characters and the zero
constexpr char kGuidFormat[] = "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";

// Writes kGuidTextSize bytes at most, so out must have room for 37; CreateGuidText guarantees this
// with its local array.
bool FormatGuid(char* out) {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return false;
  std::snprintf(out, kGuidTextSize, kGuidFormat, static_cast<unsigned>(guid.Data1), guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return true;
}
}  // namespace

bool CreateGuidText(char* buffer, std::size_t size) {
  if (buffer == nullptr || size < kGuidTextSize) return false;
  // The text is finished here before anything is copied, so a failure leaves the caller's buffer
  // as it was.
  char text[kGuidTextSize];
  if (!FormatGuid(text)) return false;
  std::memcpy(buffer, text, kGuidTextSize);
  return true;
}

std::string CreateGuidString() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  QString text;
  text.FormatString(kGuidTextSize, false, kGuidFormat, static_cast<unsigned>(guid.Data1),
                    guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                    guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}
