// The extension installer's application object: a program without a main window that installs or
// removes the Outlook extension at start-up (KrExtensionSetup does the work) and ends through its
// message loop with the run's exit code.
#pragma once

#include "legacy/qbase/Application/QApp.h"
#include "setup/installer/KrExtensionSetup.h"

class KrExtensionInstaller : public QApp, public KrExtensionSetup {
 public:
  KrExtensionInstaller() = default;
  ~KrExtensionInstaller() override = default;

  // The string "Extension Installer" and the installer's icon group.
  UINT GetResourceId() override;
  // Runs the installer once and posts the quit message with its exit code.
  bool Initialize() override;
};
