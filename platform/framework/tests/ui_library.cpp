/*
 * Exports plain C functions that answer from the framework state linked into this library, so that
 * a host program can compare the library's strings, app and instance with its own.
 */
#include "platform/framework/tests/ui_library.h"

#include "platform/framework/afx_app.h"
#include "platform/framework/afx_string.h"

namespace {
// The library's own app, as an in-process server has.
CWinApp library_app("Library app");
}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* kr_ui_testlib_load_string(unsigned id) {
  // Static, so the returned pointer outlives the call; the next call overwrites the text.
  static CString text;
  text.LoadString(id);
  return text.GetString();
}

__attribute__((visibility("default"))) const char* kr_ui_testlib_app() {
  return AfxGetApp() == &library_app ? AfxGetApp()->m_pszAppName : "";
}

__attribute__((visibility("default"))) void* kr_ui_testlib_instance() {
  return AfxGetInstanceHandle();
}

__attribute__((visibility("default"))) const char* kr_ui_testlib_app_name() {
  static std::string name;
  name = AfxGetAppName();
  return name.c_str();
}
}
