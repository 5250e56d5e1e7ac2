// Shared helpers of the HTTP client tests: a sandboxed fixture without proxy settings, and one
// exchange read back the way the utility library reads answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/net/net_settings.h"
#include "platform/net/tests/test_http_server.h"
#include "platform/net/wininet.h"
#include "platform/testing/sandbox.h"

namespace platform::testing {

// Sets or clears environment variables and restores them when destroyed.
class ScopedEnv {
 public:
  // A variable that was unset before is removed again, not set to an empty string, because getenv
  // tells the two apart.
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first Set of a name records the old value. A second Set of the same variable, as in
    // a loop over test cases, would otherwise save the test's own value as the one to restore.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // The text is copied at once, since the pointer from getenv may become invalid with the next
      // setenv or unsetenv.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The outcome of one exchange. `status`, `headers` and `body` keep their defaults unless the send
// succeeded, and `error` stays 0 when the connection or request handle could not be made.
struct Answer {
  BOOL sent = FALSE;
  DWORD error = 0;  // last error after a failed send
  DWORD status = 0;
  std::string headers;
  std::string body;
};

class NetTest : public SandboxTest {
 protected:
  // Removes settings inherited from the shell before the session is opened, so that requests to
  // loopback peers are not steered to a real proxy. `env_` restores them when the fixture is
  // destroyed, after TearDown.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY", "KR_CA_FILE"})
      env_.Set(name, std::nullopt);
  }
  void TearDown() override {
    if (session_) InternetCloseHandle(session_);
    platform::SetInternetErrorDlgHandler(nullptr);
  }

  // Opens the session on first use; all exchanges of a test share it. The check is an EXPECT
  // because ASSERT macros work only in functions that return void.
  HINTERNET Session() {
    if (!session_)
      session_ = InternetOpenA("KrTest/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    EXPECT_NE(session_, nullptr) << "error " << GetLastError();
    return session_;
  }

  void SetTimeouts(HINTERNET handle, DWORD ms) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT})
      ASSERT_TRUE(InternetSetOptionA(handle, option, &ms, sizeof ms)) << "option " << option;
  }

 public:
  // Reads headers and body as the utility library does: a 1024-byte first try for the headers,
  // then the size the call asked for; the body through InternetQueryDataAvailable and
  // InternetReadFile until a read of 0 bytes.
  static void ReadAnswer(HINTERNET request, Answer& answer) {
    // The junk value exposes a call that reports success without writing its result.
    DWORD status = 0xdeadbeef, size = sizeof status;
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                               &size, nullptr))
        << "error " << GetLastError();
    EXPECT_EQ(size, sizeof(DWORD));
    answer.status = status;
    std::string headers(1024, '\0');
    // `length` goes in as the buffer size and comes back as the size needed on failure, or the
    // text length on success. Headers longer than the first buffer therefore take the second call.
    DWORD length = 1024;
    if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      headers.assign(length, '\0');
      ASSERT_TRUE(
          HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr))
          << "error " << GetLastError();
    }
    answer.headers = headers.substr(0, length);
    // The bound turns a body that never ends into a test failure instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
      DWORD available = 0xdeadbeef;
      ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0))
          << "error " << GetLastError();
      // The extra byte keeps the buffer non-empty when `available` is 0; the read then asks for 0
      // bytes, gets 0 and ends the loop.
      std::vector<char> buffer(available + 1);
      DWORD read = 0xdeadbeef;
      ASSERT_TRUE(InternetReadFile(request, buffer.data(), available, &read))
          << "error " << GetLastError();
      ASSERT_LE(read, available);
      if (read == 0) return;
      answer.body.append(buffer.data(), read);
    }
    FAIL() << "the body never ended";
  }

 protected:
  // One request on a new connection; the handles are closed afterwards.
  Answer Exchange(int port, const char* verb, const char* path, DWORD flags = 0,
                  const std::string& headers = "", const std::string& body = "") {
    Answer answer;
    HINTERNET conn = InternetConnectA(Session(), "127.0.0.1", static_cast<INTERNET_PORT>(port),
                                      nullptr, nullptr, INTERNET_SERVICE_HTTP, flags, 0);
    EXPECT_NE(conn, nullptr) << "error " << GetLastError();
    if (!conn) return answer;
    HINTERNET request = HttpOpenRequestA(conn, verb, path, nullptr, nullptr, nullptr, flags, 0);
    EXPECT_NE(request, nullptr) << "error " << GetLastError();
    if (request) {
      SetLastError(0xdeadbeef);
      answer.sent = HttpSendRequestA(
          request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
          body.empty() ? nullptr : const_cast<char*>(body.data()), static_cast<DWORD>(body.size()));
      // Taken before ReadAnswer and the closing calls, which may change the last error.
      answer.error = GetLastError();
      if (answer.sent) ReadAnswer(request, answer);
      EXPECT_TRUE(InternetCloseHandle(request));
    }
    EXPECT_TRUE(InternetCloseHandle(conn));
    return answer;
  }

  ScopedEnv env_;
  HINTERNET session_ = nullptr;
};

}  // namespace platform::testing
