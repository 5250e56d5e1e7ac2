/*
 * Answers questions about the client, the system and the alert options, and raises a window found
 * by its title. The version and connection queries ask the system on each call, the latter after a
 * debugging setting that can force the offline answer. The alert functions share one text setting:
 * both parse it into six numbers, and the setter changes one of them and writes the whole text
 * back.
 */
#include "common/shared/Utils/EngineUtils.h"

#include <array>
#include <cstdio>

#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/message_box.h"
#include "platform/module/system_info.h"
#include "platform/net/wininet.h"
#include "platform/window/broker.h"
#include "platform/window/window.h"

namespace {

constexpr int kAlertCount = 6;
using AlertSwitches = std::array<int, kAlertCount>;

// Reads up to six numbers separated by commas; the rest stay 0.
AlertSwitches ParseAlerts(const std::string& text) {
  AlertSwitches values{};
  // Parsing stops at the first part that is not a number, and the zeros set above stand for the
  // rest: "1,0,1" gives 1,0,1,0,0,0.
  std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d", &values[0], &values[1], &values[2], &values[3],
              &values[4], &values[5]);
  return values;
}

struct VersionName {
  int code;
  const char* name;
};

// The code and name of a reported version, or null when it is none we know.
const VersionName* FindVersion(const OSVERSIONINFOA& info) {
  // Rows are picked by enum value below, so their order must follow KrWindowsVersion.
  static constexpr VersionName kNames[] = {
      {KRWIN_31, "WIN31"},     {KRWIN_95, "WIN95"},       {KRWIN_98, "WIN98"},
      {KRWIN_ME, "WINME"},     {KRWIN_NT351, "WINNT351"}, {KRWIN_NT4, "WINNT4"},
      {KRWIN_2000, "WIN2000"}, {KRWIN_XP, "WINXP"},       {KRWIN_SERVER2003, "WINSERVER2003"},
  };
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return &kNames[KRWIN_31];
    case VER_PLATFORM_WIN32_WINDOWS:
      if (info.dwMinorVersion == 0) return &kNames[KRWIN_95];
      if (info.dwMinorVersion == 10) return &kNames[KRWIN_98];
      if (info.dwMinorVersion == 90) return &kNames[KRWIN_ME];
      return nullptr;
    case VER_PLATFORM_WIN32_NT:
      if (info.dwMinorVersion == 51) return &kNames[KRWIN_NT351];
      // Only minor number 0 needs the major number: 4.0 is NT 4 and 5.0 is Windows 2000.
      if (info.dwMinorVersion == 0) {
        return info.dwMajorVersion == 4 ? &kNames[KRWIN_NT4] : &kNames[KRWIN_2000];
      }
      if (info.dwMinorVersion == 1) return &kNames[KRWIN_XP];
      if (info.dwMinorVersion == 2) return &kNames[KRWIN_SERVER2003];
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

std::string GetClientId() {
  return "MedioraOutlook";
}
std::string GetProductId() {
  return "OutlookAddin";
}
std::string GetClientVersion() {
  return "4.6.0";
}

bool GetWindowsVersionName(int& code, std::string* name) {
  OSVERSIONINFOA info{};
  // GetVersionExA fails unless the size is filled in beforehand.
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return false;
  if (const VersionName* found = FindVersion(info)) {
    code = found->code;
    if (name != nullptr) *name = found->name;
  }
  if (name != nullptr && name->empty()) *name = "Unknown";
  return true;
}

namespace Utils {

bool GetInternetConnectionState() {
  if (KrSettings::GetDebugValue("FakeInetOffline", 0) == 1) {
    auto record = KR_TRACE_RECORD(1, "Utils::GetInternetConnectionState");
    WriteTrace(&record, "Faking offline activity (key:%s)", "FakeInetOffline");
    return false;
  }
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) != FALSE;
}

HWND ActivateWindow(const std::string& title, const std::string& message) {
  if (title.empty()) return nullptr;
  try {
    HWND window = FindWindowA(nullptr, title.c_str());
    if (window == nullptr) return nullptr;
    if (!message.empty()) KrMessageBox(window, FALSE, message, MB_ICONERROR);
    // Runs once the box is closed, or straight away when the box was handed to the GUI thread.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    return window;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace Utils

int IsAlertEnabled(int number) {
  if (number < 1 || number > kAlertCount) return 0;
  return ParseAlerts(KrSettings::GetAlertListbox())[number - 1];
}

void SetAlertEnabled(int number, int value) {
  const std::string stored = KrSettings::GetAlertListbox();
  // An empty text would parse as six zeros, and writing it back would switch the other five alerts
  // off.
  if (stored.empty()) return;
  AlertSwitches values = ParseAlerts(stored);
  // Switch 1 is at index 0. A number outside 1 to 6 changes no switch, but the text is still
  // written back in full form: "1,1" becomes "1,1,0,0,0,0".
  if (number >= 1 && number <= kAlertCount) values[number - 1] = value;
  // An int takes at most 11 characters, so six of them with five commas and the terminator need 72
  // of the 80 bytes.
  char text[6 * 12 + 8];
  std::snprintf(text, sizeof(text), "%d,%d,%d,%d,%d,%d", values[0], values[1], values[2], values[3],
                values[4], values[5]);
  KrSettings::SetAlertListbox(text);
}
