/*
 * FormatMessageA allocates the buffer itself and stores its address through the pointer, which is
 * why that is cast; the text is copied before LocalFree releases the buffer.
 */
#include "legacy/qbase/Utility/QSystemErrorText.h"

#include "platform/base/error_text.h"
#include "platform/module/system_info.h"

std::string QSystemErrorText(DWORD error) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer),
      0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}
