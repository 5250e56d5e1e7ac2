// The notification-area icon. Shell_NotifyIconA keeps icons in a per-user tray store under
// platform::RunDir() keyed by (window, id), so tests and peer processes see one state. Texts are
// copied bounded by their arrays and always terminated. A foreign cbSize, adding an icon that
// exists, changing or deleting one that does not, or a window that does not exist fail and change
// nothing. Icons whose window has gone are dropped when the store is next read or written. An
// icon's picture is kept as its pixels at tray size, so any process can draw the tray.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIM_SETVERSION 0x00000004u

#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u
#define NIF_STATE 0x00000008u
#define NIF_INFO 0x00000010u

#define NIS_HIDDEN 0x00000001u

#define NIIF_NONE 0x00000000u
#define NIIF_INFO 0x00000001u
#define NIIF_WARNING 0x00000002u
#define NIIF_ERROR 0x00000003u

// The callback's lParam when the user clicks a balloon.
#define NIN_BALLOONUSERCLICK (WM_USER + 5)

struct NOTIFYICONDATAA {
  DWORD cbSize;  // sizeof(NOTIFYICONDATAA); any other size fails
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
};
using PNOTIFYICONDATAA = NOTIFYICONDATAA*;

// NIM_ADD, NIM_MODIFY, NIM_DELETE; NIM_SETVERSION is accepted for an existing icon. FALSE with
// ERROR_INVALID_PARAMETER for a bad record or message, else FALSE when the icon's presence is not
// what the message needs.
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);

namespace platform::shell {

struct TrayIcon {
  HWND window = nullptr;
  UINT id = 0;
  UINT callback_message = 0;  // 0: none set
  bool has_icon = false;
  std::vector<std::uint8_t> icon_rgba;  // the icon at 16 x 16, straight RGBA (empty: none)
  std::string tip;
  DWORD state = 0;
  // The last balloon (empty text: none).
  std::string balloon_title;
  std::string balloon_text;
  DWORD balloon_flags = 0;
  UINT balloon_timeout = 0;
  unsigned balloon_serial = 0;  // orders balloons over all icons: the highest is the last shown
};

// Every icon of this user whose window still exists, in the order they were added.
std::vector<TrayIcon> ReadTray();
// What a user's click on the icon's balloon does: posts the icon's callback message with
// wParam = id and lParam = NIN_BALLOONUSERCLICK to its window (in any process of the user).
// False when the icon, its callback message or its balloon is missing, or the post fails.
bool ClickBalloon(HWND window, UINT id);
// Draws what the user sees of the notification area as a PNG file (windows-1252 path): the
// visible icons and, above the icon that showed it, the last balloon with its information icon,
// title and text. False with the last error when the file cannot be written.
bool RenderTrayToPng(const std::string& path);

}  // namespace platform::shell
