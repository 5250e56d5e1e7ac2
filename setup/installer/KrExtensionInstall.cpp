// Installing and removing the extension.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/settings/KrRegistry.h"
#include "foundation/time/KrFileTime.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/System/QRegEdit.h"
#include "platform/base/errors.h"
#include "platform/base/file_ops.h"
#include "platform/mapi/form_interfaces.h"
#include "platform/mapi/mapi.h"
#include "setup/installer/KrExtensionSetup.h"
#include "setup/washkit/WashkitRegistry.h"

namespace {

constexpr const char* kResetValueName = "Outlook Setup Extension";
constexpr const char* kResetValueData = "4.0;Outxxx.dll;7;000000000000000;0000000000;OutXXX";
constexpr const char* kContextMap = "11000110000101";
constexpr const char* kInterfaceMap = "1110010";

// Pads to eight lowercase digits, so 0x80004005 is logged as "80004005"; the buffer holds these
// and the terminator with room to spare.
std::string Hex(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// Writes the text to a new file in the target's folder (created exclusively, never through a
// link), flushes it and renames it over the target. False with the reason when any step fails;
// the new file is then removed and the target is untouched.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& failure) {
  // The temporary name lies in the target's own folder because rename can replace a file in one
  // step only within a single file system.
  std::string temp = path + ".XXXXXX";
  // The call overwrites the X characters in place, so from here on temp holds the real name that
  // rename and unlink need.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    failure = "Cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  // The file is created readable by its owner alone; the mode is widened so that other accounts
  // can read the configuration once it is in place.
  bool ok = fchmod(fd, 0644) == 0;
  // A write may take only part of the text, so the loop resumes after the bytes already stored. An
  // interrupted call is repeated, and a result of 0 counts as failure, since retrying it could
  // loop forever.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(put);
  }
  // The data is flushed before the rename, so that a crash does not leave the final name pointing
  // at contents that never reached the disk.
  ok = ok && fsync(fd) == 0;
  // The descriptor is closed whether or not the writing worked, and an error reported only at
  // closing still prevents the rename.
  if (close(fd) != 0) ok = false;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    failure = "Cannot write " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
  }
  return ok;
}

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

// Runs the steps in order and stops at the first that fails; steps already done are not rolled
// back. The form server and engine are asked to stop before anything is changed. Whichever step
// fails, the caller gets kFailed after one message box, and the log tells which step it was.
int KrExtensionSetup::DoInstall() {
  constexpr const char* kMethod = "KrExtensionInstaller::DoInstall";
  Log(kMethod, m_install ? "Installing" : "Removing");
  int result = 0;
  if (m_install) {
    KillFormServer();
    result = WriteExtensionValue();
    if (result == 0) result = ResetExtensions();
    if (result == 0) result = InstallEcfFile();
    if (result == 0) result = WriteInstallDate();
    Log(kMethod, "End of DoInstall, hRes set to: " + std::to_string(result));
    if (result != 0) {
      ShowError("Message.InstallationFailed",
                "Could not copy some Microsoft\xAE Outlook\xAE files. Installation aborted.");
      return kFailed;
    }
    return 0;
  }
  KillFormServer();
  result = DeleteExtensionValue();
  if (result == 0) result = ResetExtensions();
  if (result == 0) result = DeleteEcfFile();
  if (result == 0) UninstallForm();  // a form never installed is no failure
  Log(kMethod, "End of DoInstall, hRes set to: " + std::to_string(result));
  if (result != 0) {
    ShowError("Message.UninstallFailed",
              "Could not remove some Microsoft\xAE Outlook\xAE files. The uninstall might not "
              "have worked completely.");
    return kFailed;
  }
  return 0;
}

// Registers the library as one line of fields separated by semicolons, for example
// "4.0;/opt/a.dll;1;11000110000101;1110010". A semicolon inside the path would shift the later
// fields, which is why ParseCommandLine rejects such a path. The value goes under the machine root
// whatever /LOC says; m_registryRoot matters only for the installation date.
int KrExtensionSetup::WriteExtensionValue() {
  constexpr const char* kMethod = "KrExtensionInstaller::WriteExtensionValue";
  Log(kMethod, "Writing the extension value " + m_applicationName);
  try {
    QRegEdit key;
    key.CreateKey(nullptr, HKEY_LOCAL_MACHINE, kExtensionKey,
                  KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    key.SetValue(m_applicationName.c_str(),
                 "4.0;" + m_dllPath + ";1;" + kContextMap + ";" + kInterfaceMap);
  } catch (const QException& failure) {
    // The registry class reports failure by throwing; each step turns that into -1, so DoInstall
    // can chain plain results.
    if (m_log) m_log->LogException(failure);
    return -1;
  }
  return 0;
}

int KrExtensionSetup::DeleteExtensionValue() {
  constexpr const char* kMethod = "KrExtensionInstaller::DeleteExtensionValue";
  Log(kMethod, "Deleting the extension value " + m_applicationName);
  try {
    QRegEdit key;
    // Opens the key instead of creating it, so removing does not leave behind a key that was not
    // there before.
    key.OpenKey(HKEY_LOCAL_MACHINE, kExtensionKey, KEY_WRITE);
    key.DeleteValue(m_applicationName.c_str());
  } catch (const QException& failure) {
    // Nothing to delete is what removing wants.
    if (IsNotFound(static_cast<DWORD>(failure.GetFirstInfo().GetWin32ErrorCode()))) return 0;
    if (m_log) m_log->LogException(failure);
    return -1;
  }
  return 0;
}

int KrExtensionSetup::WriteResetValue() {
  constexpr const char* kMethod = "KrExtensionInstaller::WriteResetValue";
  Log(kMethod, "Writing the reset value");
  try {
    QRegEdit key;
    key.CreateKey(nullptr, HKEY_LOCAL_MACHINE, kExtensionKey,
                  KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    key.SetValue(kResetValueName, std::string(kResetValueData));
  } catch (const QException& failure) {
    if (m_log) m_log->LogException(failure);
    return -1;
  }
  return 0;
}

// The cache files are touched only when the reset value cannot be written. Either way is enough on
// its own, so a failed registry write is still a success here if no cache file stays behind.
int KrExtensionSetup::ResetExtensions() {
  if (WriteResetValue() == 0) return 0;
  return DeleteExtensionCacheFile() == 0 ? 0 : -1;
}

// Installing and removing both take the path from here, so they work on the same file as long as
// /DST is the same. "/opt/office" and "/opt/office/" both give "/opt/office/Addins/Brevix.ecf".
// The Addins folder is not created, so without it InstallEcfFile fails.
std::string KrExtensionSetup::GetEcfFileName() {
  std::string path = m_ecfFolder;
  if (path.empty() || path.back() != '/') path += '/';
  path += "Addins/Brevix.ecf";
  Log("KrExtensionInstaller::GetEcfFileName", "Re-using parameter ecf File: " + path);
  return path;
}

int KrExtensionSetup::InstallEcfFile() {
  constexpr const char* kMethod = "KrExtensionInstaller::InstallEcfFile";
  const std::string path = GetEcfFileName();
  const std::string description = Text("txtAddInDescription", "Send SMS Messages from Outlook");
  // The two map lines use the same constants as the extension value, so the registry and the file
  // describe the same set of contexts and interfaces; change them in one place. The application
  // name is written as it stands, which relies on ParseCommandLine having refused control
  // characters that would start a new line.
  const std::string lines[] = {
      "[General]",
      "Display Name=" + m_applicationName,
      "Description=" + description,
      "Path=\"" + m_dllPath + "\"",
      "Entry Point=1",
      "Client Version=4.0",
      "Misc Flags=NoOptimizeInterfaceMap;MoreContexts;InstallCommandsEarly",
      "",
      "[Exchange Client Compatibility]",
      "Exchange Registry=1",
      std::string("Exchange Context Map=") + kContextMap,
      std::string("Exchange Interface Map=") + kInterfaceMap,
      "",
      "[Application]",
      "Events=OnStartup;OnShutdown",
      "",
      "[Session]",
      "Events=OnLogon;OnLogoff;OnDelivery",
      "",
      "[Folder]",
      "Folder Class=IPF",
      "Folder Name=Inbox  ",
      "Views=Viewer",
      "Events=AllCommands;InstallCommands;AddPropSheetPages;Install;OnFolderChange;"
      "OnSelectionChange",
      "",
      "[Item]",
      "Message Class=IPM",
      "Item States=Modal;NonModal;Read;Compose",
      "Menu Drops=File;Edit;View;Insert;Format;Tools;Compose;Help;Main;Toolbar;Contact;Calendar;"
      "Note;Task;Journal;FileFolder",
      "Events=AllCommands;InstallCommands;OnItemChange;OnCommand",
  };
  std::string text;
  // Lines end in carriage return and line feed, the form Windows configuration files use, and the
  // last line is ended too.
  for (const std::string& line : lines) text += line + "\r\n";
  // The file is written beside its place under a new name and then takes the place whole, so a
  // write that fails (a full disk, a size limit) leaves the previous file as it was.
  std::string failure;
  if (!WriteWholeFile(path, text, failure)) {
    Log(kMethod, "Exception when writing Ecf file.");
    Log(kMethod, failure);
    return -1;
  }
  return 0;
}

namespace {

// Why a file could not be deleted: 0 when it was not there, -1 when it stays.
int DeleteFailure(DWORD error, const std::function<void(const std::string&)>& log) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      log("File does not exist");
      return 0;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      log("File is locked");
      return -1;
    default:
      // Whatever else kept the file, it is still there.
      log("Assert failed");
      return -1;
  }
}

}  // namespace

int KrExtensionSetup::DeleteEcfFile() {
  constexpr const char* kMethod = "KrExtensionInstaller::DeleteEcfFile";
  const std::string path = GetEcfFileName();
  const BOOL deleted = DeleteFileA(path.c_str());
  // The error code is fetched before Log runs, since logging makes system calls of its own that
  // could replace it.
  const DWORD error = GetLastError();
  Log(kMethod, std::string("File delete result: ") + (deleted ? "1" : "0"));
  if (deleted) return 0;
  return DeleteFailure(error, [&](const std::string& text) { Log(kMethod, text); });
}

int KrExtensionSetup::FindAndDeleteFile(int special_folder) {
  constexpr const char* kMethod = "KrExtensionInstaller::FindAndDeleteFile";
  // The path is built by plain appending, so the folder has to come back with its trailing
  // separator. An empty folder means there is nothing to delete and is answered like a missing
  // file.
  const std::string folder = washkit::OutlookCacheFolder(special_folder);
  if (folder.empty()) {
    Log(kMethod, "Path not found");
    return 1;
  }
  const std::string path = folder + "extend.dat";
  Log(kMethod, "Delete file: " + path);
  const BOOL deleted = DeleteFileA(path.c_str());
  const DWORD error = GetLastError();
  Log(kMethod, std::string("Delete Result: ") + (deleted ? "1" : "0"));
  if (deleted) return 0;
  // DeleteFailure answers 0 for a file that was not there, which becomes 1 here, because 0 is kept
  // for a file really deleted. Its -1 stays -1.
  return DeleteFailure(error, [&](const std::string& text) { Log(kMethod, text); }) == 0 ? 1 : -1;
}

int KrExtensionSetup::DeleteExtensionCacheFile() {
  // All three folders are tried before the results are judged, so a locked file in the first does
  // not keep the others from being cleared. Results 1, 0 and 1 give 0, while 1, -1 and 0 give -1.
  const int first = FindAndDeleteFile(washkit::kAppDataFolder);
  const int second = FindAndDeleteFile(washkit::kLocalAppDataFolder);
  const int third = FindAndDeleteFile(washkit::kWindowsFolder);
  Log("KrExtensionInstaller::DeleteExtensionCacheFile", "hRes1: " + std::to_string(first) +
                                                            ", hRes2: " + std::to_string(second) +
                                                            ", hRes3: " + std::to_string(third));
  // Outlook reads its extensions again unless a cache file it would use is left behind.
  return first < 0 || second < 0 || third < 0 ? -1 : 0;
}

int KrExtensionSetup::WriteInstallDate() {
  constexpr const char* kMethod = "KrExtensionInstaller::WriteInstallDate";
  FILETIME now{};
  KrFileTime::Now().GetFileTime(now);
  try {
    QRegEdit key;
    key.CreateKey(nullptr, m_registryRoot, KrRegistry::kProductKey, KEY_WRITE);
    // The time is stored as the raw eight bytes of the FILETIME structure, not as text, so a
    // reader must take it back in the same form.
    key.SetValue("InstallDate", &now, sizeof now);
  } catch (const QException& failure) {
    Log(kMethod, "The installation date could not be written");
    if (m_log) m_log->LogException(failure);
    return -1;
  }
  return 0;
}

// Each stage runs only if the one before it succeeded, and result keeps the first failure. The
// clean-up mirrors the start: the container is released before MAPI is shut down, and MAPI is shut
// down only if it was initialised here, since those calls must balance.
int KrExtensionSetup::UninstallForm() {
  constexpr const char* kMethod = "KrExtensionInstaller::UninstallForm";
  HRESULT result = MAPIInitialize(nullptr);
  const bool initialised = SUCCEEDED(result);
  if (!initialised) Log(kMethod, "Failed MAPIInitialize: " + Hex(result));
  LPMAPIFORMCONTAINER container = nullptr;
  if (initialised) {
    result = MAPIOpenLocalFormContainer(&container);
    if (FAILED(result)) Log(kMethod, "Failed MAPIOpenLocalFormContainer: " + Hex(result));
  }
  if (container) {
    result = container->RemoveForm(kFormClass);
    if (FAILED(result)) Log(kMethod, "Failed RemoveForm: " + Hex(result));
    container->Release();
  }
  if (initialised) MAPIUninitialize();
  if (FAILED(result)) return -1;
  Log(kMethod, "Form successfully uninstalled");
  return 0;
}
