// Registers the standard control classes when the library loads, so a dialog template or a
// CreateWindowExA call finds them by name.
#include <mutex>

#include "platform/controls/button.h"
#include "platform/controls/combo_box.h"
#include "platform/controls/edit.h"
#include "platform/controls/list_box.h"
#include "platform/controls/menu_popup.h"
#include "platform/controls/static_control.h"
#include "platform/gdi/window_link.h"
#include "platform/window/window.h"

namespace platform::dialogs {
void RegisterStandardControlsForDialogs();
}

namespace platform::controls {
namespace {

// CS_GLOBALCLASS lets windows created from other modules find the class, and the extra window
// bytes leave room for one pointer per window.
void Register(const char* name, WNDPROC proc, UINT style, HCURSOR cursor = nullptr) {
  WNDCLASSA wc{};
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = cursor;
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

}  // namespace

// The flag is a function-local static, so the first call sets it up even in the middle of another
// file's static initialisation; later calls do nothing.
void RegisterStandardControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    ConnectWindowSurfaces();
    Register(WC_BUTTONA, &Control::Proc<Button>, CS_DBLCLKS | CS_PARENTDC);
    Register(WC_STATICA, &Control::Proc<StaticControl>, CS_DBLCLKS | CS_PARENTDC);
    Register(WC_EDITA, &Control::Proc<Edit>, CS_DBLCLKS | CS_PARENTDC);
    Register(WC_LISTBOXA, &Control::Proc<ListBox>, CS_DBLCLKS | CS_PARENTDC);
    // Same procedure as the plain list box; CS_SAVEBITS lets the system keep the pixels beneath
    // it.
    Register("ComboLBox", &Control::Proc<ListBox>, CS_DBLCLKS | CS_SAVEBITS);
    Register(WC_COMBOBOXA, &Control::Proc<ComboBox>, CS_DBLCLKS | CS_PARENTDC);
    Register(WC_MENUPOPUPA, &Control::Proc<MenuPopup>, CS_SAVEBITS);
  });
}

namespace {
// The initialiser runs as the library loads, these controls first and the dialog ones after.
const bool g_registered = [] {
  RegisterStandardControls();
  platform::dialogs::RegisterStandardControlsForDialogs();
  return true;
}();
}  // namespace

}  // namespace platform::controls
