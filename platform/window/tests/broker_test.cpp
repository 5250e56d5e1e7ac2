/*
 * Tests windows and messages that cross process boundaries. The tests start peer processes, look
 * their windows up by class and title, send and post messages to them, and check what is left once
 * a peer has closed or been killed. A peer first reports its window handle or a line of text, so a
 * test does not act before the peer is ready. Answers come back either as the result of a send or
 * as messages to a window the test made, which it sees while it waits in a send or reads its
 * queue. Published windows and sockets are also checked directly as files under the run folder.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/paths.h"
#include "platform/sync/thread_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/tests/peer_process.h"
#include "platform/window/tests/recorder.h"

using platform::testing::MakeWindow;
using platform::testing::Peer;
using platform::testing::ReadyHandle;
using platform::testing::Recorder;

namespace {

class BrokerTest : public platform::testing::SandboxTest {};

TEST_F(BrokerTest, CopyDataRoundTripBetweenProcessesNamesTheRealSender) {
  Peer peer({"serve", "Korvanta Test Peer", "Peer Window"});
  const HWND announced = ReadyHandle(peer);
  // The handler captures the test's locals by reference, so it must run only while this body is
  // active. It is called during the first WM_COPYDATA send below, whose wait also handles the
  // peer's message.
  auto& r = Recorder::Get();
  std::string pong;
  DWORD pong_sender = 0;
  r.On(WM_COPYDATA, [&](HWND, UINT, WPARAM, LPARAM l) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    // Copied by length, since cbData need not count a terminator, and copied at once, since the
    // data is valid only while the message is being handled.
    pong.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    platform::MessageSender sender;
    // Asked inside the handler, where the message being handled is the peer's. The user is our own
    // because this test started the peer.
    EXPECT_TRUE(platform::GetMessageSender(&sender));
    EXPECT_TRUE(sender.other_process);
    EXPECT_EQ(sender.user_id, getuid());
    pong_sender = sender.process_id;
    return LRESULT{1};
  });
  HWND mine = MakeWindow("Test Main Window");
  ASSERT_TRUE(mine);

  // Class and title match without regard to case.
  HWND peer_window = FindWindowA("korvanta TEST peer", "PEER WINDOW");
  ASSERT_EQ(peer_window, announced);
  EXPECT_EQ(FindWindowA(nullptr, "peer window"), announced);
  EXPECT_EQ(FindWindowA("Korvanta Test Peer", "Other title"), nullptr);
  EXPECT_NE(peer_window, mine) << "handles are unique across processes";
  // Preset to a value no peer will have, so the comparison below shows that the call wrote the
  // process id.
  DWORD pid = 0xdeadbeef;
  EXPECT_NE(GetWindowThreadProcessId(peer_window, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
  EXPECT_TRUE(IsWindow(peer_window));
  char title[32];
  // The result counts the characters without the terminator: "Peer Window" has 11.
  EXPECT_EQ(GetWindowTextA(peer_window, title, sizeof(title)), 11);
  EXPECT_STREQ(title, "Peer Window");
  // Message-only windows are found only under HWND_MESSAGE.
  EXPECT_EQ(FindWindowA("Peer Message Only", nullptr), nullptr);
  EXPECT_NE(FindWindowExA(HWND_MESSAGE, nullptr, "peer message only", nullptr), nullptr);

  char hello[] = "hello";
  // dwData carries our process id, and cbData is 5, which leaves out the terminator of "hello".
  // The expected answer is therefore 1000 + 5 = 1005.
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(getpid()), 5, hello};
  // The peer sends "pong" back while we wait, then answers 1000 + cbData.
  EXPECT_EQ(SendMessageA(peer_window, WM_COPYDATA, reinterpret_cast<WPARAM>(mine),
                         reinterpret_cast<LPARAM>(&cds)),
            1005);
  EXPECT_EQ(pong, "pong");
  EXPECT_EQ(pong_sender, static_cast<DWORD>(peer.pid()));

  // A sender that claims someone else's window is told apart by the broker's identity.
  EXPECT_EQ(SendMessageA(peer_window, WM_COPYDATA, reinterpret_cast<WPARAM>(peer_window),
                         reinterpret_cast<LPARAM>(&cds)),
            -2);

  // A non-zero return only says that the peer answered within 60000 ms. The answer itself, 40 + 2
  // = 42, arrives through result.
  DWORD_PTR result = 0xdeadbeef;
  EXPECT_NE(SendMessageTimeoutA(peer_window, WM_USER + 2, 40, 2, SMTO_BLOCK, 60000, &result), 0);
  EXPECT_EQ(result, 42u);

  // Posted messages carry the sender's identity too, in both directions.
  ASSERT_TRUE(PostMessageA(peer_window, WM_USER + 3, reinterpret_cast<WPARAM>(mine), 0));
  // The loop stops on WM_USER + 4 without dispatching it, so msg still holds that message for the
  // checks. Whatever comes earlier is dispatched as usual.
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_USER + 4) DispatchMessageA(&msg);
  EXPECT_EQ(msg.hwnd, mine);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(getpid()));

  // Pointer-carrying system messages do not cross processes.
  SetLastError(0xdeadbeef);
  // Zero alone could be an ordinary answer to a message, so the preset last error is what proves
  // the refusal.
  EXPECT_EQ(SendMessageA(peer_window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PostMessageA(peer_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));

  // WM_CLOSE destroys the peer's window; its WM_DESTROY ends the peer with code 3.
  EXPECT_TRUE(PostMessageA(peer_window, WM_CLOSE, 0, 0)) << GetLastError();
  // Wait gives a raw wait status. WEXITSTATUS means something only after WIFEXITED has shown a
  // normal exit.
  const int status = peer.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(FindWindowA("Korvanta Test Peer", nullptr), nullptr);
}

// Repeats the lookup, the posted round trip, the refused WM_SETTEXT and the closing with a peer
// started as serve-child, so both kinds of peer window must look the same from outside.
TEST_F(BrokerTest, AChildOfTheDesktopIsFoundAndReachedFromAnotherProcess) {
  Peer peer({"serve-child", "Korvanta Core Class", "Core Window", "1234"});
  const HWND announced = ReadyHandle(peer);
  ASSERT_TRUE(announced) << "the peer could not create its window";
  HWND mine = MakeWindow("Test Main Window");
  ASSERT_TRUE(mine);
  EXPECT_EQ(FindWindowA("korvanta core class", "core window"), announced);
  DWORD pid = 0xdeadbeef;
  EXPECT_NE(GetWindowThreadProcessId(announced, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));

  // The peer's window answers a post by posting back to us.
  ASSERT_TRUE(PostMessageA(announced, WM_USER + 3, reinterpret_cast<WPARAM>(mine), 0));
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_USER + 4) DispatchMessageA(&msg);
  EXPECT_EQ(msg.hwnd, mine);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(getpid()));

  SetLastError(0xdeadbeef);
  EXPECT_EQ(SendMessageA(announced, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));

  EXPECT_TRUE(PostMessageA(announced, WM_CLOSE, 0, 0)) << GetLastError();
  const int status = peer.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(BrokerTest, AKilledProcessLeavesNoWindowBehind) {
  Peer peer({"serve", "Doomed Class", "Doomed"});
  const HWND hwnd = ReadyHandle(peer);
  ASSERT_EQ(FindWindowA("Doomed Class", nullptr), hwnd);
  // SIGKILL cannot be caught, so the peer runs no cleanup, and the lookups below have to notice
  // the dead owner themselves.
  kill(peer.pid(), SIGKILL);
  // Also reaps the peer. Until then its process id would still exist as a zombie.
  peer.Wait();
  EXPECT_EQ(FindWindowA("Doomed Class", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A window's record is named after its handle in eight lower-case hex digits: handle 0x1a042
  // gives "0001a042". Sixteen bytes hold that and the terminator.
  char name[16];
  std::snprintf(name, sizeof(name), "%08x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(hwnd)));
  EXPECT_NE(access((platform::RunDir() + "/windows/" + name).c_str(), F_OK), 0)
      << "the stale record is pruned";
}

// Listings of a folder that has been quiet for a while are kept; every later change still shows.
TEST_F(BrokerTest, AKeptListingStillSeesNewWindowsAndDeadProcesses) {
  const std::string folder = platform::RunDir() + "/windows";
  auto quiet = [&] {  // the folder's last change an hour ago
    // UTIME_OMIT leaves the access time alone, and the second entry sets the modification time
    // 3600 seconds back.
    timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  };
  Peer first({"serve", "Quiet Class", "First"});
  const HWND one = ReadyHandle(first);
  quiet();
  // Both lookups run while the folder looks old, which is when its listing may be kept. The miss
  // matters as much as the hit: it must not be remembered once Second exists.
  ASSERT_EQ(FindWindowA("quiet class", "first"), one);
  ASSERT_EQ(FindWindowA("Quiet Class", "Second"), nullptr);

  // Publishing this window adds a record to the folder and so renews its modification time, which
  // undoes the effect of quiet().
  Peer second({"serve", "Quiet Class", "Second"});
  const HWND two = ReadyHandle(second);
  EXPECT_EQ(FindWindowA("Quiet Class", "Second"), two) << "published after the listing was kept";
  // Makes the folder look old again, now with both records in it, so the later lookups start from
  // a listing that still names the first peer.
  quiet();
  EXPECT_EQ(FindWindowA("Quiet Class", nullptr), two) << "newest first";
  EXPECT_EQ(FindWindowA(nullptr, "First"), one);

  // A killed process withdraws nothing, so the folder stays as it was.
  kill(first.pid(), SIGKILL);
  first.Wait();
  EXPECT_EQ(FindWindowA(nullptr, "First"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Second"), two);
  EXPECT_FALSE(IsWindow(one));
}

// Tests the shared numbers in both directions. We register the first name before the peer does,
// and the peer registers "Something Else" before we do. The differing case on each side shows that
// names match without regard to it.
TEST_F(BrokerTest, RegisteredMessagesHaveTheSameNumberInEveryProcess) {
  const UINT first = RegisterWindowMessageA("KrTrayNotifyMsg");
  Peer peer({"message", "Something Else", "krtraynotifymsg"});
  // The peer prints one number for each name in the order of its arguments, so the unrelated name
  // comes first.
  const std::string other = peer.Line();
  const std::string same = peer.Line();
  EXPECT_EQ(std::stoul(same), first);
  EXPECT_NE(std::stoul(other), first);
  // Registered messages are numbered from 0xC000 up, clear of the WM_USER and WM_APP ranges.
  EXPECT_GE(std::stoul(other), 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("SOMETHING ELSE"), std::stoul(other));
  EXPECT_EQ(WEXITSTATUS(peer.Wait()), 0);
}

TEST_F(BrokerTest, TheRunFolderAndEndpointArePrivate) {
  HWND hwnd = MakeWindow("Published");
  ASSERT_TRUE(hwnd);
  struct stat st {};
  ASSERT_EQ(stat(platform::RunDir().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: 0700 for the folder and 0600 for
  // the socket admit the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string sock =
      platform::RunDir() + "/window-" + std::to_string(GetCurrentProcessId()) + ".sock";
  ASSERT_EQ(stat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FindWindowA(nullptr, "published"), hwnd) << "our own windows are found too";
}

}  // namespace

namespace {

// Each process's listening socket goes with it: removed at its end, or, when it was killed, by
// the next process that starts a listener.
TEST_F(BrokerTest, AnEndedProcessLeavesNoSocketAndAKilledOnesIsRemovedByTheNextListener) {
  auto socket_of = [](pid_t pid) {
    return platform::RunDir() + "/window-" + std::to_string(pid) + ".sock";
  };
  Peer ending({"serve", "Ending Class", "Ending"});
  const HWND ending_window = ReadyHandle(ending);
  // Copied beforehand, so the socket's path can still be built after the process has ended.
  const pid_t ending_pid = ending.pid();
  ASSERT_EQ(access(socket_of(ending_pid).c_str(), F_OK), 0);
  ASSERT_TRUE(PostMessageA(ending_window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WEXITSTATUS(ending.Wait()), 3);
  EXPECT_NE(access(socket_of(ending_pid).c_str(), F_OK), 0)
      << "left behind by a process that ended";

  Peer killed({"serve", "Killed Class", "Killed"});
  ReadyHandle(killed);
  const pid_t killed_pid = killed.pid();
  kill(killed_pid, SIGKILL);
  killed.Wait();
  // This has to hold for the rest to prove anything: were the socket already gone, its absence
  // later would say nothing about the next listener.
  ASSERT_EQ(access(socket_of(killed_pid).c_str(), F_OK), 0) << "a killed process cannot clean up";
  Peer next({"serve", "Next Class", "Next"});
  ReadyHandle(next);
  EXPECT_NE(access(socket_of(killed_pid).c_str(), F_OK), 0) << "kept by the next listener";
  // The cleanup must spare sockets in use, here the one the new process has just opened.
  EXPECT_EQ(access(socket_of(next.pid()).c_str(), F_OK), 0);
}

// The peer answers WM_USER + 5 in two ways. With wParam 1 it gives the popup's handle while the
// popup exists and 0 afterwards; with 0 it answers TRUE, before and after the popup is destroyed.
TEST_F(BrokerTest, APopupOwnedByAnotherProcesssWindowIsShownAndFound) {
  Peer peer({"serve", "Korvanta Owner Peer", "Owner Window"});
  const HWND owner = ReadyHandle(peer);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Foreign Popup Class";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND popup = CreateWindowExA(0, "Foreign Popup Class", "Foreign Popup", WS_POPUP | WS_VISIBLE, 10,
                               10, 200, 100, owner, nullptr, nullptr, nullptr);
  ASSERT_NE(popup, nullptr) << GetLastError();
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
  EXPECT_EQ(GetParent(popup), owner);
  // Found from the owner's process, which itself stays enabled and in place.
  EXPECT_EQ(SendMessageA(owner, WM_USER + 5, 1, 0),
            static_cast<LRESULT>(reinterpret_cast<std::uintptr_t>(popup)));
  // EnableWindow returns whether the window was disabled before, so FALSE means it was enabled.
  // The TRUE that follows shows that the call did not disable the other process's window.
  EXPECT_EQ(EnableWindow(owner, FALSE), FALSE);
  EXPECT_EQ(SendMessageA(owner, WM_USER + 5, 0, 0), TRUE);
  EXPECT_FALSE(BringWindowToTop(owner));
  EXPECT_TRUE(DestroyWindow(popup));
  EXPECT_EQ(SendMessageA(owner, WM_USER + 5, 1, 0), 0);
  EXPECT_EQ(SendMessageA(owner, WM_USER + 5, 0, 0), TRUE);
}

TEST_F(BrokerTest, AnUnknownOwnerIsStillRefused) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Orphan Popup Class";
  ASSERT_TRUE(RegisterClassA(&wc));
  // Cleared first, so the code checked below can only come from the refused creation. The owner
  // handle 0x7FFF0 is made up.
  SetLastError(0);
  EXPECT_EQ(CreateWindowExA(0, "Orphan Popup Class", "", WS_POPUP, 0, 0, 10, 10,
                            reinterpret_cast<HWND>(0x7FFF0), nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
