/*
 * Works out where the registry hives, user folders and runtime folders live. With KR_ROOT set,
 * each location is a fixed name under that root; otherwise it comes from the XDG variables, HOME
 * or built-in fallbacks. The environment is read again at each call, so a change takes effect at
 * once. Most functions only return a name, whereas PrivateTempDir and RunDir also create the
 * folder and check that it is private, answering an empty text on failure.
 */
#include "platform/base/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

// An unset variable and an empty one look the same to callers, so both lead to the fallback.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Home() {
  std::string home = Env("HOME");
  return home.empty() ? std::string("/tmp") : home;
}

std::string ConfigBase() {
  std::string x = Env("XDG_CONFIG_HOME");
  return JoinPath(x.empty() ? JoinPath(Home(), ".config") : x, "korvanta");
}

std::string DataBase() {
  std::string x = Env("XDG_DATA_HOME");
  return JoinPath(x.empty() ? JoinPath(Home(), ".local/share") : x, "korvanta");
}

std::string RuntimeBase() {
  std::string x = Env("XDG_RUNTIME_DIR");
  if (!x.empty()) return JoinPath(x, "korvanta");
  // The user id keeps the folders of users sharing /tmp apart.
  return "/tmp/korvanta-" + std::to_string(getuid());
}

std::string Under(const char* name) {
  return JoinPath(SandboxRoot(), name);
}

// A folder of the XDG user folders file (lines such as XDG_MUSIC_DIR="$HOME/Music"), else
// $HOME/<fallback>. Only absolute values and values starting with $HOME/ are taken.
std::string XdgUserDir(const char* key, const char* fallback) {
  std::string file = JoinPath(
      Env("XDG_CONFIG_HOME").empty() ? JoinPath(Home(), ".config") : Env("XDG_CONFIG_HOME"),
      "user-dirs.dirs");
  std::ifstream in(file);
  // The key, equals sign and opening quote must start the line, so indented or commented lines do
  // not match.
  std::string line, prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    auto end = line.find('"', prefix.size());
    if (end == std::string::npos) break;
    std::string value = line.substr(prefix.size(), end - prefix.size());
    // 6 is the length of $HOME/. With HOME=/home/u, the value $HOME/Music gives /home/u/Music.
    if (value.compare(0, 6, "$HOME/") == 0) return JoinPath(Home(), value.substr(6));
    if (!value.empty() && value.front() == '/') return value;
    // The first line with the key decides: a relative or empty value ends the search and the
    // fallback is used.
    break;
  }
  return JoinPath(Home(), fallback);
}

}  // namespace

std::string SandboxRoot() {
  return Env("KR_ROOT");
}

std::string HiveFile(Hive hive) {
  bool user = hive == Hive::CurrentUser;
  if (!SandboxRoot().empty()) return Under(user ? "hkcu.db" : "hklm.db");
  return user ? JoinPath(ConfigBase(), "hkcu.db") : JoinPath(DataBase(), "machine/hklm.db");
}

std::string AppDataDir() {
  return SandboxRoot().empty() ? JoinPath(DataBase(), "appdata") : Under("appdata");
}

std::string LocalAppDataDir() {
  return SandboxRoot().empty() ? JoinPath(DataBase(), "localappdata") : Under("localappdata");
}

std::string DocumentsDir() {
  return SandboxRoot().empty() ? XdgUserDir("XDG_DOCUMENTS_DIR", "Documents") : Under("documents");
}

std::string PicturesDir() {
  return SandboxRoot().empty() ? XdgUserDir("XDG_PICTURES_DIR", "Pictures") : Under("pictures");
}

std::string MusicDir() {
  return SandboxRoot().empty() ? XdgUserDir("XDG_MUSIC_DIR", "Music") : Under("music");
}

std::string VideosDir() {
  return SandboxRoot().empty() ? XdgUserDir("XDG_VIDEOS_DIR", "Videos") : Under("videos");
}

std::string CommonAppDataDir() {
  return SandboxRoot().empty() ? JoinPath(DataBase(), "commonappdata") : Under("commonappdata");
}

std::string ProgramFilesDir() {
  return SandboxRoot().empty() ? JoinPath(DataBase(), "programfiles") : Under("programfiles");
}

std::string WindowsDir() {
  return SandboxRoot().empty() ? JoinPath(DataBase(), "windows") : Under("windows");
}

std::string SystemDir() {
  return JoinPath(WindowsDir(), "system32");
}

std::string PrivateTempDir() {
  std::string dir;
  if (!SandboxRoot().empty()) {
    dir = Under("temp");
  } else {
    std::string base = RuntimeBase();
    // The base is made private on its own first; left to the next call, it would be created as a
    // mere parent with mode 0755.
    if (!EnsurePrivateDir(base)) return {};
    dir = JoinPath(base, "temp");
  }
  return EnsurePrivateDir(dir) ? dir : std::string();
}

std::string RunDir() {
  std::string dir;
  if (!SandboxRoot().empty()) {
    dir = Under("run");
  } else {
    std::string base = RuntimeBase();
    if (!EnsurePrivateDir(base)) return {};
    dir = JoinPath(base, "run");
  }
  return EnsurePrivateDir(dir) ? dir : std::string();
}

std::string MapiDir() {
  return SandboxRoot().empty() ? JoinPath(DataBase(), "mapi") : Under("mapi");
}

std::string SpoolDir() {
  return SandboxRoot().empty() ? JoinPath(DataBase(), "spool") : Under("spool");
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 passes over a leading slash: /a/b makes /a, then the whole path once
    // find gives npos.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // An existing entry is accepted here even if it is a plain file; the next mkdir or the final
    // stat then fails.
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsurePrivateDir(const std::string& path) {
  if (path.empty()) return false;
  // A folder of ours (not a link to one) that nobody else may use.
  auto is_private = [&] {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0077) == 0;
  };
  // Mostly it is there already: one look instead of creating every parent again.
  if (is_private()) return true;
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !CreateDirectories(path.substr(0, slash)))
    return false;
  // EEXIST may mean that another process made the folder meanwhile, or that one with a wider mode
  // or another owner is there; the last check tells them apart and refuses the second without
  // changing it.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return is_private();
}

// b is joined as relative even with a leading slash: /a/ and /b give /a/b. An empty side returns
// the other unchanged.
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  bool a_slash = a.back() == '/';
  bool b_slash = b.front() == '/';
  if (a_slash && b_slash) return a + b.substr(1);
  if (a_slash || b_slash) return a + b;
  return a + "/" + b;
}

}  // namespace platform
