/*
 * Makes the common controls available in two steps. While the program's static objects are set up,
 * the public functions are entered under the name "comctl32" for lookup by name. The window
 * classes wait until a program first calls InitCommonControls or InitCommonControlsEx, and both
 * lead to the same single registration.
 */
#include "platform/controls/common_controls.h"

#include <mutex>

#include "platform/base/errors.h"
#include "platform/controls/date_time_picker.h"
#include "platform/controls/header.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/controls/rebar.h"
#include "platform/controls/rich_edit.h"
#include "platform/controls/small_controls.h"
#include "platform/controls/status_bar.h"
#include "platform/controls/tool_tip.h"
#include "platform/controls/toolbar.h"
#include "platform/module/aliases.h"

namespace {

// Erases the signature so that functions of different types fit one table. Whoever looks one up
// must cast it back to its true type before calling it.
template <class F>
FARPROC Proc(F* f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

// Runs through call_once in InitCommonControls; a new control class has to be added here to be
// usable after that call.
void RegisterAll() {
  using namespace platform::controls;
  RegisterHeaderClass();
  RegisterListViewClass();
  RegisterToolTipClass();
  RegisterToolbarClass();
  RegisterStatusBarClass();
  RegisterRebarClass();
  RegisterUpDownClass();
  RegisterTrackbarClass();
  RegisterProgressClass();
  RegisterTabClass();
  RegisterRichEditClass();
  RegisterDateTimePickerClass();
}

// The functions the system finds through GetProcAddress on "comctl32.dll".
const bool g_exports = [] {
  // The lambda runs for its effect while g_exports is initialised, and the value itself carries no
  // information. Each name must match exactly what callers look up.
  platform::RegisterAliasExports("comctl32",
                                 {{"InitCommonControls", Proc(&InitCommonControls)},
                                  {"InitCommonControlsEx", Proc(&InitCommonControlsEx)},
                                  {"ImageList_Create", Proc(&ImageList_Create)},
                                  {"ImageList_Destroy", Proc(&ImageList_Destroy)},
                                  {"ImageList_Add", Proc(&ImageList_Add)},
                                  {"ImageList_AddMasked", Proc(&ImageList_AddMasked)},
                                  {"ImageList_ReplaceIcon", Proc(&ImageList_ReplaceIcon)},
                                  {"ImageList_Replace", Proc(&ImageList_Replace)},
                                  {"ImageList_Remove", Proc(&ImageList_Remove)},
                                  {"ImageList_GetImageCount", Proc(&ImageList_GetImageCount)},
                                  {"ImageList_GetIconSize", Proc(&ImageList_GetIconSize)},
                                  {"ImageList_GetIcon", Proc(&ImageList_GetIcon)},
                                  {"ImageList_Draw", Proc(&ImageList_Draw)},
                                  {"ImageList_DrawEx", Proc(&ImageList_DrawEx)},
                                  {"ImageList_SetBkColor", Proc(&ImageList_SetBkColor)},
                                  {"ImageList_GetBkColor", Proc(&ImageList_GetBkColor)}});
  return true;
}();

}  // namespace

void InitCommonControls() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until all the classes are registered. Later
  // calls do nothing.
  std::call_once(once, RegisterAll);
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // The size must match exactly. Which classes the caller asks for is not examined: any valid
  // request registers the whole set.
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InitCommonControls();
  return TRUE;
}
