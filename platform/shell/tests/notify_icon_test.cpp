#include "platform/shell/notify_icon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/tests/peer_process.h"
#include "platform/window/window.h"

namespace {

using platform::shell::ReadTray;

class NotifyIconTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KrTrayTest";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KrTrayTest", "Tray Test", 0, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  NOTIFYICONDATAA Record(UINT id, UINT flags = NIF_MESSAGE | NIF_TIP) {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = id;
    data.uFlags = flags;
    data.uCallbackMessage = WM_USER + 10;
    std::strcpy(data.szTip, "Korvanta");
    return data;
  }
  HWND window_ = nullptr;
};

TEST_F(NotifyIconTest, AddModifyAndDeleteKeepOneIconPerWindowAndId) {
  auto data = Record(1);
  EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));  // exists already
  auto second = Record(2);
  EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &second));
  ASSERT_EQ(ReadTray().size(), 2u);

  data.uFlags = NIF_INFO;
  std::strcpy(data.szInfoTitle, "Update available");
  std::strcpy(data.szInfo, "Click here for download page.");
  data.uTimeout = 29000;
  data.dwInfoFlags = NIIF_INFO;
  EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
  auto tray = ReadTray();
  ASSERT_EQ(tray.size(), 2u);
  EXPECT_EQ(tray[0].tip, "Korvanta");  // untouched without NIF_TIP
  EXPECT_EQ(tray[0].callback_message, static_cast<UINT>(WM_USER + 10));
  EXPECT_EQ(tray[0].balloon_title, "Update available");
  EXPECT_EQ(tray[0].balloon_text, "Click here for download page.");
  EXPECT_EQ(tray[0].balloon_timeout, 29000u);
  EXPECT_EQ(tray[0].balloon_flags, static_cast<DWORD>(NIIF_INFO));

  EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
  ASSERT_EQ(ReadTray().size(), 1u);
  EXPECT_EQ(ReadTray()[0].id, 2u);
}

TEST_F(NotifyIconTest, FailedRequestsChangeNothing) {
  auto missing = Record(5);
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &missing));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &missing));
  auto foreign = Record(5);
  foreign.cbSize = 488;  // another platform's record size
  SetLastError(0);
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &foreign));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  auto no_window = Record(6);
  no_window.hWnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7ffff0));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &no_window));
  EXPECT_TRUE(ReadTray().empty());
}

TEST_F(NotifyIconTest, TextsAreCutAtTheirArraysWhenNotTerminated) {
  auto data = Record(1, NIF_TIP | NIF_INFO);
  std::memset(data.szTip, 'T', sizeof(data.szTip));
  std::memset(data.szInfo, 'I', sizeof(data.szInfo));
  std::memset(data.szInfoTitle, 'H', sizeof(data.szInfoTitle));
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  auto tray = ReadTray();
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0].tip, std::string(sizeof(data.szTip), 'T'));
  EXPECT_EQ(tray[0].balloon_text, std::string(sizeof(data.szInfo), 'I'));
  EXPECT_EQ(tray[0].balloon_title, std::string(sizeof(data.szInfoTitle), 'H'));
}

TEST_F(NotifyIconTest, ABalloonClickReachesTheOwnerInAnotherProcess) {
  platform::testing::Peer peer({"7"});
  HWND peer_window = platform::testing::ReadyHandle(peer);
  ASSERT_NE(peer_window, nullptr);
  auto tray = ReadTray();
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0].window, peer_window);
  EXPECT_EQ(tray[0].balloon_title, "Update available");
  EXPECT_FALSE(platform::shell::ClickBalloon(peer_window, 8));
  ASSERT_TRUE(platform::shell::ClickBalloon(peer_window, 7));
  EXPECT_EQ(peer.Line(), "clicked 7 " + std::to_string(0x405));
  EXPECT_EQ(peer.Wait(), 0);
  // The owner has gone: its icon is no longer there.
  EXPECT_TRUE(ReadTray().empty());
}

TEST_F(NotifyIconTest, IconsOfDestroyedWindowsAreDropped) {
  auto data = Record(1);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  DestroyWindow(window_);
  EXPECT_TRUE(ReadTray().empty());
  EXPECT_FALSE(platform::shell::ClickBalloon(window_, 1));
}

}  // namespace
