/*
 * Records the places a failure passed as source::method texts; the constructor adds the throw
 * site, so places() begins with it.
 */
#include "clientcore/KrCoreError.h"

namespace clientcore {

KrCoreError::KrCoreError(const char* source, const char* method, int code, const std::string& text,
                         DWORD win32)
    : std::runtime_error(text), code_(code), win32_(win32) {
  AddInfo(source, method);
}

void KrCoreError::AddInfo(const char* source, const char* method) {
  places_.push_back(std::string(source) + "::" + method);
}

}  // namespace clientcore
