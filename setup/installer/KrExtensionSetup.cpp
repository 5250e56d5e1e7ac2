// Start-up of the installer: its log, the command line, the language files and the run.
#include "setup/installer/KrExtensionSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/strings/KrLanguageTable.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/base/file_ops.h"
#include "platform/base/process_facts.h"
#include "platform/base/special_folders.h"
#include "platform/controls/message_box.h"
#include "platform/window/broker.h"
#include "platform/window/window.h"
#include "setup/installer/KrMainWindow.h"

namespace {

// Strips spaces only; tabs stay and are left to the later checks. Text made up of blanks alone
// becomes empty, so "/APP=   " is refused like "/APP=".
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool HasControlCharacter(const std::string& text) {
  // The bytes are read as unsigned because, where char is signed, an accented letter would be
  // negative and pass for a control character.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// A library path that can stand in the extension value and the configuration file as it is:
// absolute (never found through a search path), without the value's field separator, quotes or
// control characters.
bool IsCleanLibraryPath(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find_first_of(";\"") == std::string::npos &&
         !HasControlCharacter(path);
}

}  // namespace

KrExtensionSetup::KrExtensionSetup() {
  OpenLog();
  Log("KrExtensionInstaller::KrExtensionInstaller", "Constructor");
}

KrExtensionSetup::~KrExtensionSetup() {
  // The wizard is destroyed while the rest of the object is still whole, because it holds a
  // reference to this object, and the closing log entry then comes after anything the wizard
  // writes.
  m_mainWindow.reset();
  Log("KrExtensionInstaller::~KrExtensionInstaller", "Destructor");
}

void KrExtensionSetup::OpenLog() {
  // Only the private temporary folder holds the log: no folder, no log.
  std::string buffer(MAX_PATH + 1, '\0');
  const DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
  // A length as large as the buffer or larger is the size that would be needed, not a path that
  // was stored, so no folder can be taken from it.
  if (length == 0 || length >= buffer.size()) return;
  std::string folder = buffer.substr(0, length);
  if (folder.back() != '/') folder += '/';
  folder += "Korvanta/";
  if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
  struct stat st {};
  // The folder may have existed already, so it is examined before use: lstat does not follow a
  // link, so a link fails the directory test, and a folder owned by another user is refused.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return;
  const std::string base = folder + "KrExtensionInstaller";
  auto log = std::make_unique<QLog>();
  // A name that cannot be opened, perhaps because another run holds it, passes the turn to the
  // next number. When all ten fail, m_log stays null and Log does nothing.
  for (int i = 0; i < 10; ++i) {
    const std::string name = base + std::to_string(i) + ".log";
    try {
      log->Open(name, false);
    } catch (const QFileException&) {
      continue;
    }
    log->SetLevelMask(-1);
    log->SetOutput(QLog::kOutputFile);
    log->TimeFlag() = true;
    log->ThreadIdFlag() = true;
    m_log = std::move(log);
    m_logFileName = name;
    return;
  }
}

void KrExtensionSetup::Log(const char* method, const std::string& text) const {
  if (!m_log) return;
  m_log->BeginEntry(4, method) << text;
  m_log->EndEntry();
}

std::string KrExtensionSetup::Text(const char* key, const char* default_text) const {
  return KrLanguageTable::GetInstance().Lookup(key, default_text);
}

void KrExtensionSetup::ShowError(const char* key, const char* default_text) const {
  const std::string text = Text(key, default_text);
  const std::string caption = Text("Message.Error", "Error");
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONEXCLAMATION | MB_OK);
}

// Fills the fields of the object that the later steps read, so it has to run before them. It is
// meant for one call per object: the fields are not cleared, and a second call would report its
// first repeated switch as specified twice. The library and application names are checked only
// after all switches are read, because the rules depend on /ACT.
int KrExtensionSetup::ParseCommandLine(const std::vector<std::string>& arguments) {
  constexpr const char* kMethod = "KrExtensionInstaller::ParseCommandLine";
  std::string whole;
  for (const std::string& argument : arguments) whole += (whole.empty() ? "" : " ") + argument;
  Log(kMethod, whole);
  auto fail = [&](const char* message) {
    Log(kMethod, message);
    return kFailed;
  };

  // The program's own folder, from the running program file.
  std::string program(MAX_PATH + 1, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, program.data(), MAX_PATH + 1);
  m_programFolder.clear();
  // A longer result would be a cut-off path, so the folder is then left empty. Otherwise it keeps
  // its final slash, and LoadLanguageFiles can append file names directly.
  if (length > 0 && length <= MAX_PATH) {
    program.resize(length);
    const size_t slash = program.find_last_of('/');
    if (slash != std::string::npos) m_programFolder = program.substr(0, slash + 1);
  }
  Log(kMethod, "ExePath is " + m_programFolder);

  std::string wait_text, action_text, location_text;
  bool dll_given = false, location_given = false, ecf_given = false;
  struct Switch {
    const char* name;
    std::string* field;
    bool* given;
    const char* twice;
    const char* empty;
    const char* logged;
  };
  // Each row ties a switch to the field it fills and to its messages. A field that already has
  // text marks a repeated switch, which works only because empty values are refused. The optional
  // flag records that a required switch was present.
  const Switch switches[] = {
      {"DLL", &m_dllPath, &dll_given, "ERROR: DllName specified twice", "ERROR: DllName is empty",
       "DllName: "},
      {"DST", &m_ecfFolder, &ecf_given, "ERROR: EcfFile specified twice", "ERROR: EcfFile is empty",
       "EcfPath: "},
      {"CFG", &m_configFiles, nullptr, "ERROR: Config Files specified twice",
       "ERROR: Config File is empty", "CfgFile: "},
      {"WFO", &wait_text, nullptr, "ERROR: WaitForOutlook specified twice",
       "ERROR: WaitForOutlook is empty", "WaitForOutlook: "},
      {"ACT", &action_text, nullptr, "ERROR: Action specified twice", "ERROR: Action is empty",
       "Action: "},
      {"LOC", &location_text, &location_given, "ERROR: Location specified twice",
       "ERROR: Location is empty", "Location: "},
      {"APP", &m_applicationName, nullptr, "ERROR: Application specified twice",
       "ERROR: Application is empty", "Application: "},
  };

  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument[0] != '/') return fail("ERROR: Invalid switch");
    const std::string body = argument.substr(1);
    const size_t equals = body.find('=');
    const std::string value =
        TrimBlanks(equals == std::string::npos ? std::string() : body.substr(equals + 1));
    // Splitting at the first "=" keeps later ones in the value: "/APP= A=B " gives the name "APP"
    // and the value "A=B". Without any "=", the whole body is the name and the value is empty,
    // which is then refused. Names must match in upper case.
    const std::string name = TrimBlanks(body.substr(0, equals));
    // REG is handled apart from the table, so it may be repeated, and the last value wins.
    if (name == "REG") {
      if (value.empty()) return fail("ERROR: REG-argument is empty");
      m_registration = true;
      m_registrationArgument = value;
      Log(kMethod, "REG: " + value);
      continue;
    }
    const Switch* known = nullptr;
    for (const Switch& s : switches)
      if (name == s.name) known = &s;
    if (!known) return fail("ERROR: Invalid switch");
    if (!known->field->empty()) return fail(known->twice);
    if (value.empty()) return fail(known->empty);
    *known->field = value;
    if (known->given) *known->given = true;
    Log(kMethod, known->logged + value);
  }

  if (wait_text != "yes" && wait_text != "no" && !wait_text.empty())
    return fail("ERROR: Invalid WFO parameter");
  m_waitForOutlook = wait_text == "yes";
  // An absent /ACT leaves the text empty and is refused here, so the action has no default,
  // whereas an absent /WFO simply means not waiting.
  if (action_text != "install" && action_text != "remove")
    return fail("ERROR: Invalid ACT parameter");
  m_install = action_text == "install";
  if (!location_text.empty() && location_text != "machine" && location_text != "user")
    return fail("ERROR: Invalid LOC parameter");
  // Without /LOC the current user's root is chosen. That can happen only when removing, because
  // the next check demands /LOC for an installation.
  m_registryRoot = location_text == "machine" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if ((m_install && (!dll_given || !location_given)) || !ecf_given)
    return fail("ERROR: Missing parameters");
  // What goes into the extension value and the configuration file must not break their fields.
  if (m_install && !IsCleanLibraryPath(m_dllPath)) return fail("ERROR: Invalid DLL parameter");
  // The name becomes a line of the configuration file, which only installing writes, so a line
  // break in it matters only then.
  if (m_install && HasControlCharacter(m_applicationName))
    return fail("ERROR: Invalid APP parameter");
  // The name is the extension value's name, for installing and removing alike.
  if (m_applicationName.size() > kMaxApplicationName) return fail("ERROR: Invalid APP parameter");
  // The default is filled in only after the switches are read; set earlier, it would make the
  // first /APP look like a repeat.
  if (m_applicationName.empty()) m_applicationName = kDefaultApplication;
  return 0;
}

void KrExtensionSetup::LoadLanguageFiles() {
  constexpr const char* kMethod = "KrExtensionInstaller::Initialize";
  const std::string main_file = m_programFolder + "extensioninstaller.lang";
  Log(kMethod, "Open language file: " + main_file);
  KrLanguageTable& table = KrLanguageTable::GetInstance();
  try {
    // The company file is optional, so its absence is passed over without a log entry. It is
    // loaded before the main file because the text loaded first for a key is the one that stays.
    table.Load(m_programFolder + "extensioninstallercompany.lang");
  } catch (const QFileException&) {
  }
  try {
    table.Load(main_file);
  } catch (const QFileException&) {
    Log(kMethod, "Error: Could not open language file.");
  }
}

// Looks for a top-level window with exactly this class and title, so the answer concerns a window,
// not a process.
bool KrExtensionSetup::IsOutlookRunning() const {
  return FindWindowA("mspim_wnd32", "Microsoft Outlook") != nullptr;
}

int KrExtensionSetup::Run(const std::vector<std::string>& arguments) {
  constexpr const char* kMethod = "KrExtensionInstaller::Initialize";
  m_exitCode = ParseCommandLine(arguments);
  if (m_exitCode != 0) {
    Log(kMethod, "An error occurred, code " + std::to_string(m_exitCode));
    // The language files are not read on this path: the built-in text is shown.
    ShowError("Message.InvalidParameters", "The installation program is corrupt.");
    return m_exitCode;
  }
  LoadLanguageFiles();
  // Waiting returns at once with the provisional code; DoInstall is not called on this path, but
  // later by the wizard's sequence once Outlook has closed.
  if (m_waitForOutlook && IsOutlookRunning()) {
    Log(kMethod, "Wait for Outlook");
    m_exitCode = WaitForOutlook();
    return m_exitCode;
  }
  m_exitCode = DoInstall();
  // Only a success is changed to 1, so a failure keeps its -1 even while Outlook runs. Outlook is
  // looked for after the work, so the code reflects the state at the end.
  if (m_exitCode == 0 && IsOutlookRunning()) m_exitCode = kDoneOutlookRunning;
  Log(kMethod, "Exit ExtensionInstaller2");
  return m_exitCode;
}

int KrExtensionSetup::WaitForOutlook() {
  // From the moment the wizard shows, any end but the sequence after Outlook closed is a
  // cancellation with nothing done.
  m_exitCode = kCancelled;
  try {
    if (!m_mainWindow) m_mainWindow = std::make_unique<KrMainWindow>(*this);
    m_mainWindow->Create(false);
    m_mainWindow->ShowWindow(SW_SHOWNORMAL);
  } catch (const QException& e) {
    Log("KrExtensionInstaller::Initialize", "The wizard could not be shown: " + e.GetReportText());
    // Dropping the window makes IsWizardShown false again, so the caller posts the quit message
    // with the failure code. If it stayed set, the program's loop would wait for a wizard that
    // nobody can see.
    m_mainWindow.reset();
    return kFailed;
  }
  return kCancelled;
}
