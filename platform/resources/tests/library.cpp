// A library that carries its own resource table.
#include "platform/module/library.h"

extern "C" __attribute__((visibility("default"))) HMODULE kr_resources_test_library_handle() {
  return platform::ModuleHandleForAddress(
      reinterpret_cast<const void*>(&kr_resources_test_library_handle));
}
