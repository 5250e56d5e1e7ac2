/*
 * Filters an address to http and https before handing it to the shell; a refused one leaves a
 * trace line.
 */
#include "common/krserver/ui/OpenLink.h"

#include "common/shared/trace/WriteTrace.h"
#include "platform/shell/shell_execute.h"
#include "platform/window/window.h"

bool OpenLink(HWND owner, const std::string& target) {
  if (target.empty()) return false;
  if (!platform::shell::IsOpenableUrl(target)) {
    auto record = KR_TRACE_RECORD(1, "OpenLink");
    WriteTrace(&record, "Link [%s] is not an http or https address; not opened", target.c_str());
    return false;
  }
  // ShellExecute's result isn't a real handle: values up to 32 are error codes.
  HINSTANCE result = ShellExecuteA(owner, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}
