// The system colours as drawing sees them, and one stock brush for each.
#include "platform/base/errors.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"

namespace platform::gdi {

COLORREF SystemColor(int index) {
  // A light, neutral scheme: grey button faces, white windows, black text.
  static const COLORREF kColors[COLOR_MENUBAR + 1] = {
      RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
      RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
      RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
      RGB(171, 171, 171), RGB(51, 153, 255),  RGB(255, 255, 255), RGB(240, 240, 240),
      RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
      RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
      RGB(215, 228, 242), RGB(51, 153, 255),  RGB(240, 240, 240)};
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
