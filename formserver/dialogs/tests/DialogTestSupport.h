// The dialogs' test fixture: a sandbox with the install root (real "zu.lang" and "Icons/"), the
// text table initialised over it, TZ pinned two hours east of UTC and the clock fixed at
// 2026-12-17 10:30:20 UTC (12:30:20 local), the network probe set by the test, and a UI driver.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/shared/branding/CBranding.h"
#include "formserver/dialogs/tests/DialogFixtures.h"
#include "platform/base/filetime.h"
#include "platform/base/tests/time_test_support.h"
#include "platform/net/net_settings.h"
#include "platform/shell/shell_execute.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace dialogs_test {

inline FILETIME Utc(int y, int mo, int d, int h, int mi, int s) {
  SYSTEMTIME st{
      static_cast<WORD>(y),  static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
      static_cast<WORD>(mi), static_cast<WORD>(s),  0};
  FILETIME ft{};
  SystemTimeToFileTime(&st, &ft);
  return ft;
}
inline std::int64_t Ticks(const FILETIME& ft) {
  return (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Client rectangle of a control in its dialog's coordinates.
inline RECT InDialog(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

class DialogTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    install_ = sandbox_.Path("install");
    ASSERT_TRUE(dialog_fixtures::PrepareInstallRoot(install_, KR_DATA_SOURCE_DIR, KR_PICTURES_DIR));
    GetBranding().Initialize("zu.lang", "Brevix Outlook", "4.6.0");
    platform::SetNetworkStateProbe([this] {
      platform::NetworkState state;
      state.lan = connected_;
      return state;
    });
    platform::shell::ClearShellRecord();
  }
  void TearDown() override { platform::SetNetworkStateProbe(nullptr); }

  void SetLang(const std::string& key, const std::string& value) {
    ASSERT_TRUE(dialog_fixtures::SetLanguageText(install_, key, value));
  }
  void SetDword(const char* name, DWORD value) {
    platform::testing::SetUserDword(dialog_fixtures::kProductKey, name, value);
  }
  // The addresses the shell opened ("url" requests), in order.
  static std::vector<std::string> OpenedUrls() {
    std::vector<std::string> urls;
    for (const auto& r : platform::shell::ReadShellRecord())
      if (r.kind == "url") urls.push_back(r.target);
    return urls;
  }
  static std::string Png(const std::string& name) {
    return platform::testing::ScopedSandbox::ArtefactPath(name);
  }

  platform::testing::ScopedTimeZone tz_{"EET-2"};
  platform::testing::ScopedFixedClock clock_{Ticks(Utc(2026, 12, 17, 10, 30, 20))};
  std::string install_;
  bool connected_ = true;
  platform::testing::UiDriver driver_;
};

}  // namespace dialogs_test
