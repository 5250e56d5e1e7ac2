// Free functions the engine and the form server share: the client's identity texts, the name of
// the reported Windows version, the Internet connection state with its debugging override, the
// six alert switches of the options, and bringing an already open window to the front.
// No state of their own: settings are read (and written) on each call, from any thread.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

// The client identifier sent with the client-update request: "MedioraOutlook".
std::string GetClientId();
// The product name kept in the application context: "OutlookAddin".
std::string GetProductId();
// The client version: "4.6.0".
std::string GetClientVersion();

// Codes of GetWindowsVersionName.
enum KrWindowsVersion {
  KRWIN_31 = 0,
  KRWIN_95 = 1,
  KRWIN_98 = 2,
  KRWIN_ME = 3,
  KRWIN_NT351 = 4,
  KRWIN_NT4 = 5,
  KRWIN_2000 = 6,
  KRWIN_XP = 7,
  KRWIN_SERVER2003 = 8,
};
// False only when the version cannot be read. A recognised version sets the code and, when a
// name is given, its name ("WINXP" ...); an unrecognised one leaves both. An empty name ends as
// "Unknown". Later NT versions are named by their minor number (6.1 is "WINXP").
bool GetWindowsVersionName(int& code, std::string* name);

namespace Utils {
// False when the debugging value "FakeInetOffline" is 1 (traced each time), else whether the
// machine has a connection.
bool GetInternetConnectionState();
// Brings the top-level window of that title to the front without moving or sizing it, after
// showing the message (when not empty) in an error box owned by it. The window, or null when the
// title is empty or no window has it.
HWND ActivateWindow(const std::string& title, const std::string& message);
}  // namespace Utils

// The alert switches 1 to 6 of "AlertListbox" ("1,1,1,1,1,1"): invalid recipients, scheduling,
// modifications lost on close, modifications lost by a template, usage reminder, update reminder.
// A missing number reads as 0; another switch number reads as 0 and writes nothing new.
int IsAlertEnabled(int number);
// Rewrites all six switches with the one changed; nothing is written while the setting is empty.
void SetAlertEnabled(int number, int value);
