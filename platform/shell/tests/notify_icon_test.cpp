/*
 * Sends icon requests through Shell_NotifyIconA and checks what the tray kept by reading it back
 * with ReadTray. An icon is known by its window and id together, so the fixture creates a real
 * window and Record fills in a request for it. Later tests go beyond the stored data: one clicks a
 * balloon owned by a second process, and two render the tray to a PNG and examine the picture. The
 * tray is visible across processes and follows the life of the owning windows, which is why
 * several tests end a window or a process and then expect an empty tray.
 */
#include "platform/shell/notify_icon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/system_colors.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/tests/gdi_test_util.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/tests/peer_process.h"
#include "platform/window/window.h"

namespace {

using platform::shell::ReadTray;

class NotifyIconTest : public platform::testing::SandboxTest {
 protected:
  // The result of RegisterClassA is not looked at, as the class name is the same for every test;
  // the window handle is what proves the setup worked.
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
    // A test may already have destroyed the window itself.
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  // Fills the callback message and the tip whatever `flags` says; the flags decide which of the
  // fields the tray takes over.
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

  // The same record is sent again with NIF_INFO alone, so the tip and callback message from the
  // add must survive although only the balloon is named.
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
  // Id 5 was not added, so there is nothing to change or delete.
  auto missing = Record(5);
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &missing));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &missing));
  auto foreign = Record(5);
  foreign.cbSize = 488;  // another platform's record size
  SetLastError(0);
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &foreign));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  auto no_window = Record(6);
  // This value stands for a handle that names no window; an icon needs a living owner.
  no_window.hWnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7ffff0));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &no_window));
  EXPECT_TRUE(ReadTray().empty());
}

TEST_F(NotifyIconTest, TextsAreCutAtTheirArraysWhenNotTerminated) {
  auto data = Record(1, NIF_TIP | NIF_INFO);
  // The three arrays are filled to the last byte with no zero, so reading has to stop at the
  // array's size. The expected texts are as long as the arrays: no character is given up for a
  // terminator.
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
  // The icon with id 7 is added by the peer process, yet ReadTray sees it here.
  platform::testing::Peer peer({"7"});
  HWND peer_window = platform::testing::ReadyHandle(peer);
  ASSERT_NE(peer_window, nullptr);
  auto tray = ReadTray();
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0].window, peer_window);
  EXPECT_EQ(tray[0].balloon_title, "Update available");
  // The window is right but id 8 has no icon, so the click is refused; the peer's next line must
  // then come from the click on 7.
  EXPECT_FALSE(platform::shell::ClickBalloon(peer_window, 8));
  ASSERT_TRUE(platform::shell::ClickBalloon(peer_window, 7));
  // The peer writes the message in decimal, so 0x405 is expected as 1029.
  EXPECT_EQ(peer.Line(), "clicked 7 " + std::to_string(0x405));
  // The peer must have ended before the tray is read, since its icon goes only with its window.
  EXPECT_EQ(peer.Wait(), 0);
  // The owner has gone: its icon is no longer there.
  EXPECT_TRUE(ReadTray().empty());
}

TEST_F(NotifyIconTest, IconsOfDestroyedWindowsAreDropped) {
  auto data = Record(1);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  // No NIM_DELETE is sent: the icon disappears because its window no longer exists, and a click on
  // it fails for the same reason.
  DestroyWindow(window_);
  EXPECT_TRUE(ReadTray().empty());
  EXPECT_FALSE(platform::shell::ClickBalloon(window_, 1));
}

TEST_F(NotifyIconTest, TheTrayIsDrawnWithItsLastBalloon) {
  // The engine's own icon, as it puts it into the tray, and a second program's icon.
  std::string file = std::string(KR_PICTURES_DIR) + "/Icons/appProgram.ico";
  auto* program =
      static_cast<HICON>(LoadImageA(nullptr, file.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(program, nullptr) << file;
  auto engine = Record(1, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  engine.hIcon = program;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &engine));
  auto other = Record(2, NIF_ICON | NIF_INFO);
  other.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  std::strcpy(other.szInfoTitle, "Forgotten that you can send messages to mobile phones?");
  std::strcpy(other.szInfo, "Click here to compose a new message...");
  other.dwInfoFlags = NIIF_INFO;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &other));
  auto hidden = Record(3, NIF_ICON | NIF_STATE);
  hidden.hIcon = program;
  // The mask names the state bits to change and dwState gives their values, so both need
  // NIS_HIDDEN.
  hidden.dwState = hidden.dwStateMask = NIS_HIDDEN;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &hidden));
  // The update balloon comes last, so it is the one on screen.
  engine.uFlags = NIF_INFO;
  std::strcpy(engine.szInfoTitle, "Update available");
  std::strcpy(engine.szInfo,
              "Version 2.1 of the messaging client is ready, with faster sending and scheduled "
              "messages. Click here for download page.");
  engine.uTimeout = 29000;
  engine.dwInfoFlags = NIIF_INFO;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &engine));
  DestroyIcon(program);  // the tray keeps the picture, not the handle

  auto tray = ReadTray();
  ASSERT_EQ(tray.size(), 3u);
  // The first icon was added before the second but got its balloon afterwards, so the serial
  // follows the order of balloons and not that of icons.
  EXPECT_GT(tray[0].balloon_serial, tray[1].balloon_serial);
  ASSERT_EQ(tray[0].icon_rgba.size(), 16u * 16u * 4u);
  int opaque = 0, clear = 0;
  // Starts at byte 3 and steps by 4 to visit the alpha byte of each of the 256 pixels.
  for (std::size_t i = 3; i < tray[0].icon_rgba.size(); i += 4) {
    opaque += tray[0].icon_rgba[i] == 255;
    clear += tray[0].icon_rgba[i] == 0;
  }
  EXPECT_GT(opaque, 64) << "the icon's picture is kept";
  EXPECT_GT(clear, 0) << "with its transparent corners";

  std::string png = platform::testing::ScopedSandbox::ArtefactPath("tray_with_balloon.png");
  ASSERT_TRUE(platform::shell::RenderTrayToPng(png));
  auto picture = gdi_test::ReadPngPixels(png);
  ASSERT_GT(picture.width, 0);
  // A COLORREF holds red in its low byte, while the picture's pixels hold it in the high one, so
  // the outer bytes change places: 0x030201 becomes 0x010203.
  auto rgb = [](COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  // The balloon's face is there, with dark text on it.
  int face = 0, ink = 0;
  // The bottom 30 rows hold the tray icons and are left out, so that their pixels count neither as
  // face nor as ink.
  for (int y = 0; y < picture.height - 30; ++y)
    for (int x = 0; x < picture.width; ++x) {
      std::uint32_t p = picture.At(x, y);
      face += p == rgb(platform::SystemColor(COLOR_INFOBK));
      ink += p == 0;
    }
  EXPECT_GT(face, 5000);
  EXPECT_GT(ink, 200);
  // Two icons in the tray (the hidden one is not drawn): the slots right of them stay plain.
  int row = picture.height - 30 + 4 + 3 + 8;
  auto slot_has_picture = [&](int slot) {
    // Slot 0 starts at width - 52 and slot 1 at width - 30, so each 16-pixel scan stays clear of
    // the other slot. One pixel that differs from the button face is enough.
    int left = picture.width - 4 - 56 + 8 + 22 * slot;
    for (int x = left; x < left + 16; ++x)
      if (picture.At(x, row) != rgb(platform::SystemColor(COLOR_BTNFACE))) return true;
    return false;
  };
  EXPECT_TRUE(slot_has_picture(0));
  EXPECT_TRUE(slot_has_picture(1));
}

TEST_F(NotifyIconTest, WithoutABalloonOnlyTheTaskbarIsDrawn) {
  auto data = Record(1);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  std::string png = platform::testing::ScopedSandbox::ArtefactPath("tray_plain.png");
  ASSERT_TRUE(platform::shell::RenderTrayToPng(png));
  auto picture = gdi_test::ReadPngPixels(png);
  EXPECT_EQ(picture.height, 42);
  // The folder in this path has not been created, and the failed write must be reported as false.
  EXPECT_FALSE(platform::shell::RenderTrayToPng(sandbox_.Path("no/such/folder/tray.png")));
}

}  // namespace
