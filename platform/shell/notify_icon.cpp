/*
 * Keeps tray icons as lines of a text store that processes of one user share. A change takes the
 * exclusive lock, loads the whole store, edits the list in memory, writes it back, and then
 * mirrors this process's own icons to the display. Readers take the shared lock and work on a copy
 * of the list, so clicking a balloon and drawing the tray run after the lock is let go.
 */
#include "platform/shell/notify_icon.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/errors.h"
#include "platform/base/paths.h"
#include "platform/display/display.h"
#include "platform/shell/record_text.h"
#include "platform/shell/tray_picture.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::shell {
namespace {

// The number of fields Save writes per icon. Save's order, Load's indexes and this count must
// change together, because Load skips a line with another count.
constexpr size_t kFields = 12;

// The text of a fixed array, up to its first zero or its end, whichever comes first.
template <size_t N>
std::string Bounded(const CHAR (&array)[N]) {
  return std::string(array, strnlen(array, N));
}

// Empty when there is no run directory. StoreLock then stays unheld, which is how the callers
// learn that there is no store.
std::string StoreFile() {
  std::string run = RunDir();
  return run.empty() ? std::string() : JoinPath(run, "tray-icons");
}

// The store's lock: held exclusively for a change, shared for a read; released on destruction.
class StoreLock {
 public:
  // The lock sits on a separate file because Save replaces the store by rename: a lock on the
  // store itself would stay with the old file while newcomers locked the new one. The call waits
  // until the lock is free. Check held() afterwards, since a failed open or flock leaves fd_ at
  // -1.
  StoreLock(const std::string& store, bool exclusive) {
    if (store.empty()) return;
    fd_ = ::open((store + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~StoreLock() {
    // Closing the descriptor also gives up the flock, so no explicit unlock is needed.
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

HWND HandleFrom(const std::string& text) {
  return reinterpret_cast<HWND>(
      static_cast<std::uintptr_t>(std::strtoull(text.c_str(), nullptr, 10)));
}

UINT Number(const std::string& text) {
  return static_cast<UINT>(std::strtoul(text.c_str(), nullptr, 10));
}

// A store that cannot be opened gives an empty list, the same as a store with no icons.
std::vector<TrayIcon> Load(const std::string& store) {
  std::vector<TrayIcon> icons;
  std::ifstream in(store, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    auto f = SplitRecord(line);
    if (f.size() != kFields) continue;
    TrayIcon icon;
    icon.window = HandleFrom(f[0]);
    icon.id = Number(f[1]);
    icon.callback_message = Number(f[2]);
    icon.has_icon = f[3] == "1";
    icon.tip = f[4];
    icon.state = Number(f[5]);
    icon.balloon_title = f[6];
    icon.balloon_text = f[7];
    icon.balloon_flags = Number(f[8]);
    icon.balloon_timeout = Number(f[9]);
    icon.icon_rgba = PixelsFromText(f[10]);
    icon.balloon_serial = Number(f[11]);
    // Icons of vanished windows are left out of the list only; the file loses them when a later
    // change saves that list.
    if (IsWindow(icon.window)) icons.push_back(std::move(icon));
  }
  return icons;
}

// Replaces the store whole (temporary file, then rename), so readers never see half of it.
bool Save(const std::string& store, const std::vector<TrayIcon>& icons) {
  std::ostringstream out;
  for (const auto& icon : icons) {
    out << reinterpret_cast<std::uintptr_t>(icon.window) << '\t' << icon.id << '\t'
        << icon.callback_message << '\t' << (icon.has_icon ? 1 : 0) << '\t' << EscapeField(icon.tip)
        << '\t' << icon.state << '\t' << EscapeField(icon.balloon_title) << '\t'
        << EscapeField(icon.balloon_text) << '\t' << icon.balloon_flags << '\t'
        << icon.balloon_timeout << '\t' << PixelsToText(icon.icon_rgba) << '\t'
        << icon.balloon_serial << '\n';
  }
  std::string bytes = out.str();
  std::string temporary = store + ".new";
  // The temporary name is fixed, so two writers at once would overwrite each other's bytes.
  // Callers must hold the exclusive lock.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A short write counts as failure. The descriptor is closed in either case, and without the
  // rename the previous store stays as it was.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temporary.c_str(), store.c_str()) == 0;
}

// The icon's picture is kept as pixels: its handle means nothing in another process.
void Apply(TrayIcon& icon, const NOTIFYICONDATAA& data, unsigned serial) {
  // Fields whose flag is absent keep their value, so a modify changes just what it names, and an
  // add leaves the defaults of a new TrayIcon.
  if (data.uFlags & NIF_MESSAGE) icon.callback_message = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) {
    icon.has_icon = data.hIcon != nullptr;
    icon.icon_rgba = data.hIcon ? TrayIconPixels(data.hIcon) : std::vector<std::uint8_t>();
  }
  if (data.uFlags & NIF_TIP) icon.tip = Bounded(data.szTip);
  if (data.uFlags & NIF_STATE) {
    // Only bits in the mask change. With state 1, mask 1 and dwState 0 the result is 0; with mask
    // 0 the state stays 1 whatever dwState holds.
    icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
  }
  if (data.uFlags & NIF_INFO) {
    icon.balloon_title = Bounded(data.szInfoTitle);
    icon.balloon_text = Bounded(data.szInfo);
    icon.balloon_flags = data.dwInfoFlags;
    icon.balloon_timeout = data.uTimeout;
    icon.balloon_serial = serial;
  }
}

// One more than the highest serial in the list: serials 0, 3 and 5 give 6, and an empty list gives
// 1. Apply stores it only with NIF_INFO, so other changes do not make an old balloon look new.
unsigned NextSerial(const std::vector<TrayIcon>& icons) {
  unsigned serial = 0;
  for (const auto& icon : icons) serial = std::max(serial, icon.balloon_serial);
  return serial + 1;
}

constexpr UINT kKnownFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO;

}  // namespace

std::vector<TrayIcon> ReadTray() {
  std::string store = StoreFile();
  StoreLock lock(store, false);
  if (!lock.held()) return {};
  return Load(store);
}

bool ClickBalloon(HWND window, UINT id) {
  for (const auto& icon : ReadTray()) {
    if (icon.window != window || icon.id != id) continue;
    if (icon.callback_message == 0 || icon.balloon_text.empty()) return false;
    return PostMessageA(window, icon.callback_message, id, NIN_BALLOONUSERCLICK) != FALSE;
  }
  return false;
}

bool RenderTrayToPng(const std::string& path) {
  return DrawTray(ReadTray(), path);
}

}  // namespace platform::shell

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
  using platform::shell::TrayIcon;
  if (!data || data->cbSize != sizeof(NOTIFYICONDATAA) ||
      (message != NIM_ADD && message != NIM_MODIFY && message != NIM_DELETE &&
       message != NIM_SETVERSION) ||
      (data->uFlags & ~platform::shell::kKnownFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string store = platform::shell::StoreFile();
  // Held until return, so load, edit and save are one step for other processes. Nothing called
  // from here may call ReadTray: it opens the lock file anew and would wait for this lock even on
  // the same thread.
  platform::shell::StoreLock lock(store, true);
  if (!lock.held()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto icons = platform::shell::Load(store);
  auto found = std::find_if(icons.begin(), icons.end(), [&](const TrayIcon& icon) {
    return icon.window == data->hWnd && icon.id == data->uID;
  });
  switch (message) {
    case NIM_ADD: {
      if (found != icons.end() || !IsWindow(data->hWnd)) return FALSE;
      TrayIcon icon;
      icon.window = data->hWnd;
      icon.id = data->uID;
      platform::shell::Apply(icon, *data, platform::shell::NextSerial(icons));
      icons.push_back(std::move(icon));
      break;
    }
    case NIM_MODIFY:
      if (found == icons.end()) return FALSE;
      platform::shell::Apply(*found, *data, platform::shell::NextSerial(icons));
      break;
    case NIM_DELETE:
      if (found == icons.end()) return FALSE;
      icons.erase(found);
      break;
    case NIM_SETVERSION:
      // Returns before Save because nothing in the list was changed; uVersion is not stored.
      return found != icons.end() ? TRUE : FALSE;
  }
  // Saving comes before the display is touched, so a failed save leaves the displayed icon as it
  // was.
  if (!platform::shell::Save(store, icons)) return FALSE;
  // This process's icons also show in the desktop's system tray when there is a display.
  DWORD pid = 0;
  GetWindowThreadProcessId(data->hWnd, &pid);
  if (pid == GetCurrentProcessId()) {
    if (message == NIM_DELETE) {
      platform::display::RemoveTrayIcon(data->hWnd, data->uID);
    } else {
      // Looked up again because push_back in the add case may have moved the list's storage, and
      // found was its end anyway. After an add or modify the icon is in the list, so the result
      // can be used without a check.
      const auto shown = std::find_if(icons.begin(), icons.end(), [&](const TrayIcon& icon) {
        return icon.window == data->hWnd && icon.id == data->uID;
      });
      platform::display::TrayIconView view;
      view.window = shown->window;
      view.id = shown->id;
      view.callback_message = shown->callback_message;
      view.rgba = shown->icon_rgba;
      view.tip = shown->tip;
      view.hidden = (shown->state & NIS_HIDDEN) != 0;
      platform::display::SyncTrayIcon(view);
      // A balloon is shown only by the call that carries NIF_INFO. Testing the stored text alone
      // would show the old balloon again at each change of tip or picture.
      if ((data->uFlags & NIF_INFO) && !shown->balloon_text.empty())
        platform::display::ShowTrayBalloon(shown->window, shown->id, shown->balloon_title,
                                           shown->balloon_text, shown->balloon_timeout);
    }
  }
  return TRUE;
}
