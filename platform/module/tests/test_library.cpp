// The library the module tests load at run time.
#include "platform/module/library.h"

#include <dlfcn.h>

namespace {

// The test program's recorder of hook calls; it decides whether an attach succeeds.
using EventRecorder = BOOL (*)(HMODULE, DWORD);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int KrAdd(int a, int b) {
  return a + b;
}

__attribute__((visibility("default"))) const char* KrModuleName() {
  return "KrModuleTest";
}

// A const array needs "extern" to be exported at all.
__attribute__((visibility("default"))) extern const KrOrdinalEntry kr_ordinal_table[];
const KrOrdinalEntry kr_ordinal_table[] = {
    {1, "KrAdd"}, {2, "KrModuleName"}, {7, "KrNotThere"}, {0, nullptr}};

__attribute__((visibility("default"))) BOOL kr_dll_main(HMODULE module, DWORD reason) {
  auto record = reinterpret_cast<EventRecorder>(dlsym(RTLD_DEFAULT, "kr_module_test_event"));
  return record != nullptr ? record(module, reason) : TRUE;
}

}  // extern "C"
