// An in-process library linking the framework on its own: it answers from its own module state.
#pragma once

#include <string>

extern "C" {
// The string `id` loaded through the library's own framework copy ("" when it has none).
const char* kr_ui_testlib_load_string(unsigned id);
// The name of the library's app as its own AfxGetApp answers ("" when it is not its own).
const char* kr_ui_testlib_app();
// The library's own instance handle as the framework sees it.
void* kr_ui_testlib_instance();
// The caption its boxes would carry.
const char* kr_ui_testlib_app_name();
}
