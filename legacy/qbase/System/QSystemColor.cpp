/*
 * Forwards the colour index unchanged to the platform's global GetSysColor.
 */
#include "legacy/qbase/System/QSystemInfo.h"
#include "platform/window/window.h"

DWORD QSystemInfo::GetSysColor(int index) {
  // Without the leading :: the name would find this function itself and recurse.
  return ::GetSysColor(index);
}
