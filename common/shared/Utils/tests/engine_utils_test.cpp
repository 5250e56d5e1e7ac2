#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/shared/Utils/CVersionInfo.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/debug_output.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/module/system_info.h"
#include "platform/net/net_settings.h"
#include "platform/sync/thread_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/window.h"

namespace {

class EngineUtilsTest : public platform::testing::SandboxTest {
 protected:
  // GetBranding is one object for the whole process, so its names are set afresh for each test.
  // The sandbox holds no ProductName, so the name given here is the one the captions show.
  void SetUp() override { GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0"); }
  void TearDown() override {
    // The sink and the forwarder installed by tests capture local variables by reference; left in
    // place, they would refer to variables that no longer exist.
    platform::SetNetworkStateProbe(nullptr);
    platform::SetReportedWindowsVersion(platform::ReportedWindowsVersion{});
    platform::SetDebugOutputSink(nullptr);
    KrMessageBoxRouting::SetGuiForwarder(0, nullptr);
  }
  static void SetAlerts(const std::string& text) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(KrSettings::WriteString(text, KrSettings::GetRootKey(), "AlertListbox"));
  }
};

TEST_F(EngineUtilsTest, IdentityTexts) {
  EXPECT_EQ(GetClientId(), "MedioraOutlook");
  EXPECT_EQ(GetProductId(), "OutlookAddin");
  EXPECT_EQ(GetClientVersion(), "4.6.0");
}

TEST_F(EngineUtilsTest, AlertSwitchesRead) {
  struct Case {
    const char* stored;  // null: the default
    std::vector<int> expected;
  } cases[] = {
      {nullptr, {1, 1, 1, 1, 1, 1}},
      {"1,0,1", {1, 0, 1, 0, 0, 0}},
      {"0,1,0,1,0,1", {0, 1, 0, 1, 0, 1}},
      {"x,1,1", {0, 0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0, 0}},
  };
  // The null row has to come first: it reads the default, which is gone once a later row has
  // stored a list.
  for (const auto& c : cases) {
    if (c.stored != nullptr) SetAlerts(c.stored);
    for (int n = 1; n <= 6; ++n) {
      // Switches count from 1 and the list from 0. Positions missing from a short list are off, so
      // "1,0,1" gives 0 for 4 to 6, and a list that starts with "x" turns off even the valid
      // entries after it.
      EXPECT_EQ(IsAlertEnabled(n), c.expected[n - 1])
          << (c.stored ? c.stored : "default") << " #" << n;
    }
    // Numbers outside 1 to 6 read as off, also with the default list, where all six are on.
    EXPECT_EQ(IsAlertEnabled(0), 0);
    EXPECT_EQ(IsAlertEnabled(7), 0);
  }
}

TEST_F(EngineUtilsTest, AlertSwitchesWrite) {
  struct Case {
    const char* stored;
    int number, value;
    const char* written;
  } cases[] = {
      {"1,0,1", 6, 1, "1,0,1,0,0,1"},
      {"1,0,1,1,1,1", 2, 1, "1,1,1,1,1,1"},
      {"1,0,1", 7, 1, "1,0,1,0,0,0"},  // no switch changes, all six written back
      {"", 1, 0, ""},                  // nothing written
  };
  for (const auto& c : cases) {
    SetAlerts(c.stored);
    SetAlertEnabled(c.number, c.value);
    // The whole list is compared because setting one switch writes all six: "1,0,1" with switch 6
    // on becomes "1,0,1,0,0,1", the gap filled with 0. An empty list stays empty.
    EXPECT_EQ(KrSettings::GetAlertListbox(), c.written) << c.stored << " #" << c.number;
  }
}

TEST_F(EngineUtilsTest, BoxCaptionsByTypeAndFlag) {
  struct Case {
    BOOL appCaption;
    UINT type;
    const char* caption;
  } cases[] = {
      {FALSE, MB_ICONERROR, "MedioraOutlook Error"},
      {FALSE, MB_ICONWARNING | MB_YESNO, "MedioraOutlook Error"},  // the warning icon has 0x10
      {FALSE, MB_ICONINFORMATION, "MedioraOutlook Information"},
      {FALSE, MB_OK, "MedioraOutlook Information"},
      {TRUE, MB_ICONERROR, "MedioraOutlook"},
  };
  for (const auto& c : cases) {
    platform::ScriptedInteractions script;
    // The same answer is queued for every row, but a box without a Yes button still returns IDOK,
    // as the last check of the loop expects.
    script.AnswerNextBox(IDYES);
    const int answer = KrMessageBox(nullptr, c.appCaption, "text", c.type);
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].caption, c.caption) << c.type << " flag " << c.appCaption;
    EXPECT_EQ(script.Boxes()[0].style, c.type);
    // The mask keeps the button bits and drops the icon: MB_ICONWARNING | MB_YESNO is 0x34, and
    // 0x34 & 0x0F is 4, MB_YESNO.
    EXPECT_EQ(answer, (c.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK);
  }
  platform::ScriptedInteractions script;
  // A caption that is not empty only selects the application name and is not shown itself; an
  // empty one gives the caption chosen by the type.
  KrMessageBoxText(nullptr, "any caption", "a", MB_ICONERROR);
  KrMessageBoxText(nullptr, "", "b", MB_ICONERROR);
  ASSERT_EQ(script.Boxes().size(), 2u);
  EXPECT_EQ(script.Boxes()[0].caption, "MedioraOutlook");
  EXPECT_EQ(script.Boxes()[1].caption, "MedioraOutlook Error");
}

TEST_F(EngineUtilsTest, BoxOfAWorkerThreadIsHandedToTheGuiThread) {
  platform::ScriptedInteractions script;
  std::vector<std::string> forwarded;
  std::promise<DWORD> gui;
  // The forwarder is installed for a thread that is neither the main thread nor the worker.
  std::thread guiThread([&] { gui.set_value(GetCurrentThreadId()); });
  // Only the id is needed. The thread has ended by the time the worker runs, so nothing here
  // depends on it handling messages.
  const DWORD guiId = gui.get_future().get();
  guiThread.join();
  KrMessageBoxRouting::SetGuiForwarder(
      guiId, [&](HWND, BOOL flag, const std::string& text, UINT type) {
        forwarded.push_back(text + (flag ? "/app/" : "/") + std::to_string(type));
        return true;
      });
  // The async policy forces a separate thread. With the default policy the call could run inside
  // get() on the main thread, which shows its own boxes.
  auto answer = std::async(std::launch::async, [] {
    return KrMessageBox(nullptr, TRUE, "from a worker", MB_YESNO | MB_ICONERROR);
  });
  // The box asks Yes or No, yet the worker gets IDOK at once, so a worker must not take the result
  // for the user's choice. Waiting on get() first also makes it sound to read `forwarded` on this
  // thread.
  EXPECT_EQ(answer.get(), IDOK) << "the worker does not wait for the user";
  EXPECT_TRUE(script.Boxes().empty()) << "nothing shown on the worker";
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0], "from a worker/app/" + std::to_string(MB_YESNO | MB_ICONERROR));
  // The main thread still shows its own boxes.
  KrMessageBox(nullptr, FALSE, "from main", MB_OK);
  EXPECT_EQ(script.Boxes().size(), 1u);
}

TEST_F(EngineUtilsTest, FakeOfflineOverridesTheNetworkState) {
  platform::SetNetworkStateProbe([] { return platform::NetworkState{true, false, false}; });
  std::vector<std::string> traces;
  // One trace line arrives as its text and then its line end.
  platform::SetDebugOutputSink([&](const std::string& text) {
    if (text != "\n") traces.push_back(text);
  });
  struct Case {
    DWORD fake;  // 0: not set
    bool online;
    size_t traced;
  } cases[] = {{0, true, 0}, {1, false, 1}, {2, true, 0}};
  // Only the value 1 forces the offline answer and leaves a trace; 2 falls through to the probe,
  // just as when nothing is set.
  for (const auto& c : cases) {
    if (c.fake != 0) {
      ASSERT_TRUE(KrSettings::WriteDword(c.fake, KrSettings::GetDebugKey(), "FakeInetOffline"));
    }
    // Cleared after the setting is written, so that only lines traced by the call below are
    // counted.
    traces.clear();
    EXPECT_EQ(Utils::GetInternetConnectionState(), c.online) << "FakeInetOffline " << c.fake;
    // An ASSERT and not an EXPECT, because the next check indexes traces[0].
    ASSERT_EQ(traces.size(), c.traced);
    if (c.traced)
      EXPECT_NE(traces[0].find("Faking offline activity (key:FakeInetOffline)"), std::string::npos)
          << traces[0];
  }
  // With the override off, the offline answer that follows can only come from the probe.
  KrSettings::WriteDword(0, KrSettings::GetDebugKey(), "FakeInetOffline");
  platform::SetNetworkStateProbe([] { return platform::NetworkState{}; });
  EXPECT_FALSE(Utils::GetInternetConnectionState());
}

TEST_F(EngineUtilsTest, WindowsVersionNames) {
  struct Case {
    DWORD platform, major, minor;
    int code;
    const char* name;
  } cases[] = {
      {VER_PLATFORM_WIN32s, 3, 10, 0, "WIN31"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1, "WIN95"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2, "WIN98"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3, "WINME"},
      {VER_PLATFORM_WIN32_NT, 3, 51, 4, "WINNT351"},
      {VER_PLATFORM_WIN32_NT, 4, 0, 5, "WINNT4"},
      {VER_PLATFORM_WIN32_NT, 5, 0, 6, "WIN2000"},
      {VER_PLATFORM_WIN32_NT, 5, 1, 7, "WINXP"},
      {VER_PLATFORM_WIN32_NT, 5, 2, 8, "WINSERVER2003"},
      {VER_PLATFORM_WIN32_NT, 6, 0, 6, "WIN2000"},  // Vista
      {VER_PLATFORM_WIN32_NT, 6, 1, 7, "WINXP"},    // Windows 7
      {VER_PLATFORM_WIN32_NT, 6, 3, -1, "Unknown"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 5, -1, "Unknown"},
  };
  for (const auto& c : cases) {
    platform::ReportedWindowsVersion version;
    version.platform_id = c.platform;
    version.major = c.major;
    version.minor = c.minor;
    platform::SetReportedWindowsVersion(version);
    int code = -1;
    std::string name;
    // The call returns true for an unknown version as well; callers have to recognise it by code
    // -1 and the name "Unknown". Versions 6.0 and 6.1 share the codes of 5.0 and 5.1, so a code
    // does not identify one release.
    EXPECT_TRUE(GetWindowsVersionName(code, &name));
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(name, c.name);
    code = -1;
    // The name is optional: with a null pointer the code is still set.
    EXPECT_TRUE(GetWindowsVersionName(code, nullptr));
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(EngineUtilsTest, VersionRecordsOfOurBinaries) {
  CVersionInfo own;
  // A null module means the running program, so the values below are those in the test program's
  // own version record.
  ASSERT_TRUE(own.ReadModule(nullptr));
  EXPECT_EQ(own.m_signature, 0xFEEF04BDu);
  EXPECT_EQ(own.GetFileVersionText(), "4.6.0.12");
  EXPECT_EQ(own.m_companyName, "Korvanta");
  EXPECT_EQ(own.m_productName, "Korvanta Outlook Addin");
  EXPECT_EQ(own.m_comments, "");

  // A German user still gets the English record's strings.
  const char* previous = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate the text getenv returned. Afterwards `previous`
  // serves only to tell whether the variable was set.
  const std::string saved = previous ? previous : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  CVersionInfo library;
  // The result is kept and asserted after LC_ALL is restored; a failing ASSERT here would leave
  // the German locale to later tests.
  const bool read = library.Read(KR_COUNTRYCODES_SO);
  if (previous)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  ASSERT_TRUE(read);
  EXPECT_EQ(library.GetFileVersionText(), "2.0.0.0");
  EXPECT_EQ(library.m_internalName, "KrCountryCodes");
  EXPECT_EQ(library.m_fileDescription, "Country codes and phone number conversion");

  // A file without a record, then a missing file: false, and the record reset.
  EXPECT_FALSE(library.Read(KR_PLAIN_FILE));
  EXPECT_EQ(library.m_fileVersionMS, 0u);
  EXPECT_EQ(library.m_internalName, "");
  EXPECT_FALSE(own.Read(sandbox_.Path("missing.so")));
  EXPECT_EQ(own.m_companyName, "");
}

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(EngineUtilsTest, ActivateWindowByTitle) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "KrActivateTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // Created without WS_VISIBLE, so the window being visible later is the work of ActivateWindow.
  HWND window = CreateWindowExA(0, "KrActivateTest", "Signature Manager", 0, 10, 20, 30, 40,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(IsWindowVisible(window));

  platform::ScriptedInteractions script;
  // An empty title matches no window, and neither does an unknown one; both give null, and the
  // message is dropped.
  EXPECT_EQ(Utils::ActivateWindow("", "ignored"), nullptr);
  EXPECT_EQ(Utils::ActivateWindow("Template Manager", "ignored"), nullptr);
  EXPECT_TRUE(script.Boxes().empty()) << "no box without a window";

  // The title matches without regard to case. An empty message activates the window without
  // showing a box.
  EXPECT_EQ(Utils::ActivateWindow("signature manager", ""), window);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(script.Boxes().empty());
  EXPECT_EQ(Utils::ActivateWindow("Signature Manager", "Already open"), window);
  ASSERT_EQ(script.Boxes().size(), 1u);
  // The box belongs to the window that was found, not to the caller.
  EXPECT_EQ(script.Boxes()[0].owner, window);
  EXPECT_EQ(script.Boxes()[0].text, "Already open");
  EXPECT_EQ(script.Boxes()[0].style, MB_ICONERROR);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 10);
  // The bottom edge is the top plus the height given at creation: 20 + 40 = 60.
  EXPECT_EQ(rect.bottom, 60) << "neither moved nor sized";
  DestroyWindow(window);
}

}  // namespace
