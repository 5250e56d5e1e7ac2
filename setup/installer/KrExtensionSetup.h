// The extension installer's work, apart from its application object: the command line, the
// language files, installing and removing the Outlook extension (the extension value, the reset
// value, the configuration file "Brevix.ecf", the installation date, the form) and stopping the
// form server and the engine first. Every step logs into the installer's log under the name
// "KrExtensionInstaller::<step>"; the log lives in the private temporary folder, and without one
// the installer runs without a log.
//
// One object per process, used by the thread that runs the installer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "legacy/qbase/File/QLog.h"
#include "platform/base/types.h"
#include "platform/registry/registry.h"

class KrMainWindow;

class KrExtensionSetup {
 public:
  // Exit codes.
  static constexpr int kDone = 0;
  static constexpr int kDoneOutlookRunning = 1;
  static constexpr int kFailed = -1;
  static constexpr int kCancelled = -2;

  static constexpr const char* kDefaultApplication = "Sendora Outlook";
  // The longest /APP: the longest name a registry value may have.
  static constexpr size_t kMaxApplicationName = 16383;
  static constexpr const char* kExtensionKey = "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions";
  static constexpr const char* kFormClass = "IPM.Note.Brevix";

  // Opens the log (the first of "KrExtensionInstaller0.log" ... "9.log" that can be created in
  // the temporary folder's "Korvanta" folder).
  KrExtensionSetup();
  KrExtensionSetup(const KrExtensionSetup&) = delete;
  KrExtensionSetup& operator=(const KrExtensionSetup&) = delete;
  virtual ~KrExtensionSetup();

  // The whole run for a command line (argv[0] the program): parse, load the language files, and
  // install or remove; answers the exit code. An invalid command line shows one message box.
  int Run(const std::vector<std::string>& arguments);

  // 0 when the command line is complete and valid, -1 otherwise (the reason is logged). Each later
  // element is one "/NAME=value" switch, split at its first "=", blanks around name and value
  // removed; the value is kept whole.
  int ParseCommandLine(const std::vector<std::string>& arguments);
  // The language files beside the program: the company's first, so its texts win.
  void LoadLanguageFiles();

  // Install or remove, as the command line said: 0, or -1 after one message box.
  int DoInstall();
  int WriteExtensionValue();
  int DeleteExtensionValue();
  int WriteResetValue();
  // The reset value, or when it cannot be written, Outlook's extension cache files: 0 when
  // Outlook will read its extensions again, else -1.
  int ResetExtensions();
  std::string GetEcfFileName();
  int InstallEcfFile();
  int DeleteEcfFile();
  int WriteInstallDate();
  // 0 deleted, 1 not there (or no such folder), -1 there and not deleted.
  int FindAndDeleteFile(int special_folder);
  // -1 when a cache file exists and could not be deleted, else 0.
  int DeleteExtensionCacheFile();
  int UninstallForm();
  // Asks the form server to close, ends it when it does not, then closes the engine; always 0.
  int KillFormServer();

  bool IsOutlookRunning() const;
  // True once the "Close Microsoft Outlook" wizard is up: the program's loop then runs until the
  // wizard is destroyed, and the loop's quit code is the exit code.
  bool IsWizardShown() const { return m_mainWindow != nullptr; }
  KrMainWindow* GetMainWindow() const { return m_mainWindow.get(); }

  // A log entry of the installer under the method's name; nothing without a log.
  void Log(const char* method, const std::string& text) const;
  // The text of the key from the language files, else the default.
  std::string Text(const char* key, const char* default_text) const;

  // The log, or null when none could be opened.
  QLog* GetLog() const { return m_log.get(); }
  std::string GetLogFileName() const { return m_logFileName; }

  // Fields of the command line.
  const std::string& GetEcfFolder() const { return m_ecfFolder; }
  const std::string& GetDllPath() const { return m_dllPath; }
  const std::string& GetProgramFolder() const { return m_programFolder; }
  const std::string& GetApplicationName() const { return m_applicationName; }
  const std::string& GetRegistrationArgument() const { return m_registrationArgument; }
  bool IsInstall() const { return m_install; }
  bool IsRegistration() const { return m_registration; }
  bool WaitsForOutlook() const { return m_waitForOutlook; }
  HKEY GetRegistryRoot() const { return m_registryRoot; }
  int GetExitCode() const { return m_exitCode; }
  void SetExitCode(int code) { m_exitCode = code; }

  // How long the form server and the engine get to close by themselves.
  static constexpr DWORD kFormServerWaitMs = 2000;
  static constexpr DWORD kEngineWaitMs = 5000;

 protected:
  // Called instead of installing when Outlook runs and the command line asked to wait for it to
  // close: shows the wizard, which runs the sequence once Outlook has closed. Answers the exit code
  // held until then, -2 (or -1 when the wizard could not be shown).
  virtual int WaitForOutlook();
  // A handle that can wait for and end an engine process; null when it may not be opened (the
  // process of another user, or one that has ended).
  virtual HANDLE OpenEngineProcess(DWORD process_id);

  void ShowError(const char* key, const char* default_text) const;

 private:
  void OpenLog();
  void StopEngine();

  std::unique_ptr<QLog> m_log;
  std::string m_logFileName;
  std::string m_ecfFolder;
  std::string m_dllPath;
  std::string m_programFolder;
  std::string m_configFiles;
  std::string m_applicationName;
  bool m_install = false;
  bool m_registration = false;
  std::string m_registrationArgument;
  bool m_waitForOutlook = false;
  int m_exitCode = 0;
  HKEY m_registryRoot = nullptr;
  // Declared last: the wizard goes before the log it writes into.
  std::unique_ptr<KrMainWindow> m_mainWindow;
};
