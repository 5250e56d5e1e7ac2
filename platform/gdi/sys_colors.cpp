// The system colours as drawing sees them, and one stock brush for each.
#include "platform/base/errors.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"

using namespace platform::gdi;

HBRUSH GetSysColorBrush(int index) {
  std::lock_guard lock(Lock());
  static std::vector<std::uint32_t>* brushes = nullptr;
  if (index < 0 || index > COLOR_MENUBAR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The table is built whole on the first valid call, under the lock, so index i sits at position
  // i and later calls with the same index get the same handle. Nothing here frees it.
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
