// windows-1252 to UTF-8 where texts leave the system for pango, which indexes with int.
#include "platform/base/codepage.h"
#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

std::string Utf8FromCp1252(const std::string& text, std::vector<int>* offsets) {
  if (!offsets) return Cp1252ToUtf8(text);
  std::vector<size_t> at;
  std::string out = Cp1252ToUtf8(text, &at);
  offsets->assign(at.begin(), at.end());
  return out;
}

}  // namespace platform::gdi
