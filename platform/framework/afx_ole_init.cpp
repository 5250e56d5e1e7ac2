/*
 * Tracks OLE start-up per thread and the control container switch for the whole program. The
 * thread-local flag lets AfxOleInit be repeated without a second OleInitialize, so a single
 * AfxOleTerm balances any number of calls.
 */
#include "platform/framework/afx_ole_init.h"

#include "platform/com/com_runtime.h"
#include "platform/controls/rich_edit.h"

namespace {

thread_local bool ole_initialised = false;
bool control_container = false;

}  // namespace

BOOL AfxOleInit() {
  if (ole_initialised) return TRUE;
  if (FAILED(OleInitialize(nullptr))) return FALSE;
  ole_initialised = true;
  return TRUE;
}

void AfxOleTerm() {
  if (!ole_initialised) return;
  ole_initialised = false;
  OleUninitialize();
}

BOOL AfxOleIsInitialized() {
  return ole_initialised ? TRUE : FALSE;
}

void AfxEnableControlContainer() {
  control_container = true;
}

BOOL AfxControlContainerEnabled() {
  return control_container ? TRUE : FALSE;
}

BOOL AfxInitRichEdit2() {
  return platform::controls::RegisterRichEditClass() ? TRUE : FALSE;
}
