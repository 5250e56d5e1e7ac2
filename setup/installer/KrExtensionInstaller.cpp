// KrExtensionInstaller: installs or removes the Outlook extension (see KrExtensionSetup).
//   KrExtensionInstaller /ACT=install|remove /DST=<Outlook folder> [/DLL=<library>]
//                        [/LOC=machine|user] [/APP=<name>] [/WFO=yes|no] [/REG=..] [/CFG=..]
// Exit code 0 done, 1 done while Outlook runs, 255 (-1) invalid command line or failed, 254 (-2)
// the wizard that waits for Outlook to close ended before it did; the whole code goes to the log.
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
  // The wizard ends the program itself once it is destroyed.
  if (IsWizardShown()) return true;
  // The whole code: only its low byte leaves the process.
  Log("KrExtensionInstaller::Initialize", "Exit code " + std::to_string(code));
  PostQuitMessage(code);
  return true;
}
