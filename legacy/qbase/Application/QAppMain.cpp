/*
 * Sets the process-wide error handling first, so that it already covers InitApp and the message
 * loop, then maps a normal end, a refused start and an escaped exception to exit codes.
 */
#include "legacy/qbase/Application/QAppMain.h"

#include <new>

#include "legacy/qbase/Application/QApp.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Exception/QFaultHandler.h"
#include "platform/base/process_exit.h"
#include "platform/base/process_facts.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  const UINT mode = SetErrorMode(0);
  // SetErrorMode answers the mode it replaces, so the call with 0 reads the inherited flags and
  // this one puts them back with two more.
  SetErrorMode(mode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const int previous = _set_new_mode(1);
  if (previous != 0 && previous != 1) return 3;
  std::set_new_handler(&QMemoryDepletionErrorHandler);
  QInstallFaultHandler();

  try {
    QApp* app = QApp::GetApp();
    if (app == nullptr) return 2;
    if (!app->InitApp(instance, GetCommandLineA(), show_command)) return 2;
    const int code = app->Run();
    app->Shutdown();
    return code;
  } catch (const QException& e) {
    const DWORD error = static_cast<DWORD>(e.GetLastInfo().GetWin32ErrorCode());
    ExitProcess(error != 0 ? error : 2);
  } catch (...) {
    ExitProcess(0xFFFFFFFFu);
  }
}
