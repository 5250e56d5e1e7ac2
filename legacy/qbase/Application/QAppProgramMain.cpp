// main of a program built on QApp (the object library qbase_main).
#include "legacy/qbase/Application/QAppMain.h"
#include "platform/base/process_exit.h"
#include "platform/base/process_facts.h"
#include "platform/module/library.h"
#include "platform/window/window_types.h"

int main() {
  const int code = WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT);
  platform::ReportExitCode(static_cast<DWORD>(code));
  return platform::ExitStatusForCode(static_cast<DWORD>(code));
}
