/*
 * Holds the state of the module this code is linked into and shows message boxes on its behalf.
 * Handle, resource and name lookups all go through the one state object that AfxGetModuleState
 * builds on first use. Box owners come from a callback, so this code needs no knowledge of
 * windows.
 */
#include "platform/framework/afx_base.h"

#include <string>

#include "platform/base/process_facts.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_string.h"
#include "platform/module/library.h"

namespace {

// An object of this module: its address names the module the framework is linked into.
KR_AFX_MODULE_LOCAL char module_anchor;
KR_AFX_MODULE_LOCAL HWND (*box_owner_source)() = nullptr;

std::string ModuleTitle(HINSTANCE module) {
  std::string path(4096, '\0');
  const DWORD n = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
  // A result that fills the buffer may be cut short, so it counts as failure and gives an empty
  // title. Otherwise "/opt/app/tool.exe" becomes "tool", while a name whose only dot comes first
  // is kept whole.
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
  static AFX_MODULE_STATE state = [] {
    AFX_MODULE_STATE s;
    s.instance = platform::ModuleHandleForAddress(&module_anchor);
    s.resources = s.instance;
    return s;
  }();
  return &state;
}

HINSTANCE AfxGetInstanceHandle() {
  return AfxGetModuleState()->instance;
}
HINSTANCE AfxGetResourceHandle() {
  return AfxGetModuleState()->resources;
}
void AfxSetResourceHandle(HINSTANCE resources) {
  AfxGetModuleState()->resources = resources;
}

std::string AfxGetAppName() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (!state->app_name.empty()) return state->app_name;
  return ModuleTitle(state->instance);
}

HWND AfxBoxOwner() {
  // Asked anew for each box, so a main window created later is picked up.
  return box_owner_source ? box_owner_source() : nullptr;
}
void AfxSetBoxOwnerSource(HWND (*source)()) {
  box_owner_source = source;
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT help_id) {
  const std::string caption = AfxGetAppName();
  return MessageBoxA(AfxBoxOwner(), text ? text : "", caption.c_str(), type);
}

int AfxMessageBox(UINT id, UINT type, UINT help_id) {
  CString text;
  text.LoadString(id);
  return AfxMessageBox(text.GetString(), type, help_id);
}
