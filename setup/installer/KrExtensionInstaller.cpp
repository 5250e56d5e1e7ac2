// KrExtensionInstaller: installs or removes the Outlook extension (see KrExtensionSetup).
//   KrExtensionInstaller /ACT=install|remove /DST=<Outlook folder> [/DLL=<library>]
//                        [/LOC=machine|user] [/APP=<name>] [/WFO=yes|no] [/REG=..] [/CFG=..]
// Exit code 0 done, 1 done while Outlook runs, 255 (-1) invalid command line or failed; the
// whole code goes to the log.
#include <string>
#include <vector>

#include "platform/base/process_exit.h"
#include "setup/installer/KrExtensionSetup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  int code = 0;
  {
    KrExtensionSetup setup;
    code = setup.Run(arguments);
    // The whole code: only its low byte leaves the process.
    if (QLog* log = setup.GetLog()) {
      log->BeginEntry(4, "KrExtensionInstaller::ExitInstance") << "Exit code " << code;
      log->EndEntry();
    }
  }
  return platform::ExitStatusForCode(static_cast<DWORD>(code));
}
