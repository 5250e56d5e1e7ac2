#include "platform/net/tests/net_test_support.h"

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
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(InternetGetConnectedState(nullptr, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ConnectedStateTest, InterfaceScanAgreesWithTheCall) {
  NetworkState state = platform::ProbeNetworkInterfaces();
  DWORD flags = 0xdeadbeef;
  EXPECT_EQ(InternetGetConnectedState(&flags, 0), (state.lan || state.modem) ? TRUE : FALSE);
  EXPECT_EQ((flags & INTERNET_CONNECTION_LAN) != 0, state.lan);
}

}  // namespace
}  // namespace platform::testing
