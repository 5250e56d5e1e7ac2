// Where the substitute platform keeps its state: the sandbox root and the per-user folders.
// When KR_ROOT is set, everything lives under it (tests make a fresh root each); otherwise the
// XDG folders are used. The environment is read on every call, so a test may change KR_ROOT.
#pragma once

#include <string>

namespace platform {

enum class Hive { CurrentUser, LocalMachine };

// KR_ROOT, or "" when unset.
std::string SandboxRoot();
// The SQLite file of a registry hive.
std::string HiveFile(Hive hive);
// CSIDL_APPDATA and CSIDL_LOCAL_APPDATA.
std::string AppDataDir();
std::string LocalAppDataDir();
// CSIDL_PERSONAL, CSIDL_COMMON_APPDATA, CSIDL_PROGRAM_FILES, CSIDL_WINDOWS and CSIDL_SYSTEM: under
// the root as "documents", "commonappdata", "programfiles", "windows", "windows/system32"; without
// a root, the XDG documents folder ($HOME/Documents) and folders of the same names in the data
// home.
std::string DocumentsDir();
// The user's pictures, music and videos: under the root as "pictures", "music", "videos";
// without a root the XDG user folders (XDG_PICTURES_DIR, XDG_MUSIC_DIR, XDG_VIDEOS_DIR of
// user-dirs.dirs), else $HOME/Pictures, $HOME/Music and $HOME/Videos.
std::string PicturesDir();
std::string MusicDir();
std::string VideosDir();
std::string CommonAppDataDir();
std::string ProgramFilesDir();
std::string WindowsDir();
std::string SystemDir();
// The private temporary folder (0700, ours, created on demand); "" when it cannot be made safe.
std::string PrivateTempDir();
// The private folder for IPC endpoints (0700, ours, created on demand); "" when unsafe.
std::string RunDir();
// The MAPI profiles and stores.
std::string MapiDir();
// Printed pages, one folder per printer: "spool" under the root, else in the data home.
std::string SpoolDir();

// Creates every missing folder of a path (mode 0755 for ordinary folders).
bool CreateDirectories(const std::string& path);
// Creates a folder 0700 if missing, then checks it is a real folder (no link), owned by this user
// and not reachable by others. Answers false (and leaves it alone) when any check fails.
bool EnsurePrivateDir(const std::string& path);

// Joins two path pieces with exactly one '/'.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace platform
