/*
 * Checks what InternetGetConnectedState and InternetAttemptConnect answer for given network
 * states, that the former agrees with a real interface scan, and how long one scan is reused. The
 * probe is not part of the fixture's clean-up, so tests that install one set it back to null
 * themselves. The reuse test moves a manual clock instead of sleeping.
 */
#include "platform/net/tests/net_test_support.h"
#include "platform/sync/manual_clock.h"

namespace platform::testing {
namespace {

using ConnectedStateTest = NetTest;

TEST_F(ConnectedStateTest, AnswersFromTheProbe) {
  struct Case {
    NetworkState state;
    bool proxy_env;
    BOOL connected;
    DWORD flags;
  };
  // Two rows are less obvious: a proxy setting without an interface gives no flags at all, and
  // working offline means not connected although the LAN flag stays set.
  const Case cases[] = {
      {{true, false, false}, false, TRUE, INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED},
      {{false, true, false},
       false,
       TRUE,
       INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_CONFIGURED},
      {{true, false, false},
       true,
       TRUE,
       INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY | INTERNET_CONNECTION_CONFIGURED},
      {{false, false, false}, true, FALSE, 0},
      {{true, false, true},
       false,
       FALSE,
       INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_OFFLINE | INTERNET_CONNECTION_CONFIGURED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "lan " << c.state.lan << " modem " << c.state.modem << " offline "
                 << c.state.offline << " proxy " << c.proxy_env);
    // The probe refers to the table row, so it must be removed before `cases` goes out of scope.
    platform::SetNetworkStateProbe([&c] { return c.state; });
    env_.Set("http_proxy",
             c.proxy_env ? std::optional<std::string>("http://proxy.test:3128") : std::nullopt);
    DWORD flags = 0xdeadbeef;
    EXPECT_EQ(InternetGetConnectedState(&flags, 0), c.connected);
    EXPECT_EQ(flags, c.flags) << std::hex << flags;
    EXPECT_EQ(InternetAttemptConnect(0), c.connected
                                             ? static_cast<DWORD>(ERROR_SUCCESS)
                                             : static_cast<DWORD>(ERROR_INTERNET_DISCONNECTED));
  }
  platform::SetNetworkStateProbe(nullptr);
  // The preset value keeps a stale error from passing for the one expected after a non-zero second
  // argument.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetGetConnectedState(nullptr, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ConnectedStateTest, InterfaceScanAgreesWithTheCall) {
  NetworkState state = platform::ProbeNetworkInterfaces();
  DWORD flags = 0xdeadbeef;
  // The expected value comes from the machine's own state, so the test also holds on a host
  // without a network.
  EXPECT_EQ(InternetGetConnectedState(&flags, 0), (state.lan || state.modem) ? TRUE : FALSE);
  EXPECT_EQ((flags & INTERNET_CONNECTION_LAN) != 0, state.lan);
}

// Without a probe the calls of one second share one scan of the interfaces; a later call scans
// again, and a probe installed meanwhile answers at once.
TEST_F(ConnectedStateTest, OneScanAnswersForASecond) {
  platform::ScopedManualClock clock;
  platform::SetNetworkStateProbe(nullptr);
  DWORD flags = 0;
  InternetGetConnectedState(&flags, 0);  // a scan at the clock's time, whatever came before
  // Makes any earlier scan too old, so the next call scans at a known clock time.
  clock->AdvanceMs(1000);
  InternetGetConnectedState(&flags, 0);
  const std::uint64_t scans = platform::NetworkInterfaceScansForTests();
  const DWORD first = flags;
  // One millisecond short of the limit: the three calls must reuse the scan.
  clock->AdvanceMs(999);
  for (int i = 0; i < 3; ++i) {
    flags = 0xdeadbeef;
    InternetGetConnectedState(&flags, 0);
    EXPECT_EQ(flags, first);
  }
  EXPECT_EQ(platform::NetworkInterfaceScansForTests(), scans);
  platform::SetNetworkStateProbe([] { return NetworkState{false, false, true}; });
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, static_cast<DWORD>(INTERNET_CONNECTION_OFFLINE));
  platform::SetNetworkStateProbe(nullptr);
  // The scan is now 999 + 1 = 1000 ms old, so the next call scans again. A count of exactly one
  // more also shows that the probe's answer cost no scan.
  clock->AdvanceMs(1);
  InternetGetConnectedState(&flags, 0);
  EXPECT_EQ(platform::NetworkInterfaceScansForTests(), scans + 1);
}

}  // namespace
}  // namespace platform::testing
