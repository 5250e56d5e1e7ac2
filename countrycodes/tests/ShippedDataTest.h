// A fixture for tests over the shipped country data: the repository's data files laid out as an
// install root in the sandbox, named under the product key, and a localizer reading them.
#pragma once

#include <string>

#include "countrycodes/KrPhoneLocalizer.h"
#include "countrycodes/tests/CountryTestSupport.h"
#include "platform/testing/sandbox.h"

namespace countrytest {

class ShippedDataTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    const std::string root = sandbox_.Path("install");
    CopyDataFiles(root);
    SetText(HKEY_CURRENT_USER, kProductKey, "InstallRoot", root);
    localizer_.InitLog(kProductKey);
  }

  KrPhoneLocalizer localizer_;
};

}  // namespace countrytest
