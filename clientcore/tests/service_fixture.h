// A fixture for the client's requests against the loopback messaging service in this process:
// the service over an accounts file in the sandbox, and the client's own pieces (settings of the
// product "KrTest", identity, core services, reply parser) set up for account "ACC1".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "clientcore/KrClientIdentity.h"
#include "clientcore/KrCoreServices.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/tests/fake_core.h"
#include "platform/base/guid.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "tools/msgserver/messaging_service.h"

namespace clientcore::testing {

class ServiceClientTest : public platform::testing::SandboxTest {
 protected:
  static constexpr const char* kSettings = "Software\\Korvanta\\KrTest\\2.0";

  // Opens the service over these accounts; the client gets the service provider "SP1" and the
  // authentication "key-1" of "ACC1".
  void OpenService(const std::string& accounts) {
    ASSERT_TRUE(platform::CreateDirectories(sandbox_.Path("data")));
    platform::testing::WriteFile(sandbox_.Path("data/accounts.txt"), accounts);
    service_ = std::make_unique<msgserver::MessagingService>(
        msgserver::ServiceOptions{sandbox_.Path("data"), 0});
    std::string error;
    ASSERT_TRUE(service_->Open(&error)) << error;
    SetString(std::string(kSettings) + "\\Accounts", "SPID", "SP1");
    registry_.SetAuthId("ACC1", "key-1");
    identity_.ComputeMachineId();
  }

  static void SetValue(const std::string& key, const char* name, DWORD type, const void* data,
                       DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
  }

  static void SetString(const std::string& key, const char* name, const std::string& value) {
    SetValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
  }

  // A fresh request identifier in a caller-sized buffer.
  char* NewGuid() {
    GUID g{};
    EXPECT_EQ(CoCreateGuid(&g), 0);
    std::snprintf(guid_, sizeof guid_, "%s", platform::GuidToText(g, false).c_str());
    return guid_;
  }

  std::unique_ptr<msgserver::MessagingService> service_;
  KrRegistry registry_{"KrTest"};
  KrClientIdentity identity_{registry_};
  RecordingRerequest timer_;
  KrCoreServices core_{registry_, identity_, &timer_};
  CollectingSink sink_;
  KrReplyParser parser_{sink_, &timer_};
  char guid_[37] = {};
};

}  // namespace clientcore::testing
