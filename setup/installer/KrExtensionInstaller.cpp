// KrExtensionInstaller: installs or removes the Outlook extension (see KrExtensionSetup).
//   KrExtensionInstaller /ACT=install|remove /DST=<Outlook folder> [/DLL=<library>]
//                        [/LOC=machine|user] [/APP=<name>] [/WFO=yes|no] [/REG=..] [/CFG=..]
// Exit code 0 done, 1 done while Outlook runs, 255 (-1) invalid command line or failed; the
// whole code goes to the log.
#include "setup/installer/KrExtensionInstaller.h"

#include <string>
#include <vector>

#include "platform/base/process_facts.h"
#include "platform/sync/processes.h"
#include "platform/window/message.h"
#include "setup/resources/resource.h"

namespace {
// The one application object of the program.
KrExtensionInstaller g_installer;
}  // namespace

UINT KrExtensionInstaller::GetResourceId() {
  return IDS_APPLICATION_NAME;
}

bool KrExtensionInstaller::Initialize() {
  const std::vector<std::string> arguments = platform::SplitCommandLine(GetCommandLineA());
  const int code = KrExtensionSetup::Run(arguments);
  // The whole code: only its low byte leaves the process.
  Log("KrExtensionInstaller::Initialize", "Exit code " + std::to_string(code));
  PostQuitMessage(code);
  return true;
}
