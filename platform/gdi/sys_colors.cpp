// The system colours as drawing sees them, and one stock brush for each.
#include "platform/base/errors.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"

namespace platform::gdi {

COLORREF SystemColor(int index) {
  // The classic scheme, as the window area's GetSysColor answers it (0x00BBGGRR). A copy: the
  // drawing library does not link the window manager; window_link_test checks they agree.
  static const COLORREF kColors[COLOR_MENUBAR + 1] = {
      0xC8D0D4, 0x808000, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
      0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
      0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
      0xE1FFFF, 0x000000, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xC56A31, 0xC8D0D4};
  if (index < 0 || index > COLOR_MENUBAR) return 0;
  return kColors[index];
}

}  // namespace platform::gdi

using namespace platform::gdi;

HBRUSH GetSysColorBrush(int index) {
  std::lock_guard lock(Lock());
  static std::vector<std::uint32_t>* brushes = nullptr;
  if (index < 0 || index > COLOR_MENUBAR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!brushes) {
    brushes = new std::vector<std::uint32_t>;
    for (int i = 0; i <= COLOR_MENUBAR; ++i) {
      auto b = std::make_shared<Brush>();
      b->log = {BS_SOLID, SystemColor(i), 0};
      b->stock = true;
      brushes->push_back(Register(b));
    }
  }
  return ToHandle<HBRUSH>((*brushes)[static_cast<std::size_t>(index)]);
}
