// The options sheet's Account page against the real client core and msgserver: the registration
// button, and a new reply address sent at Apply, accepted or refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "common/krserver/core/tests/core_fixture.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_sheet.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/window.h"

namespace {

using platform::testing::UiWindow;

// Polls the server's record until `done` holds (it tells nobody).
bool WaitUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + coretest::kGiveUp;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class AccountPageTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    StartCore();
    ASSERT_TRUE(WaitForTrace("Wrote the following account data to registry"));
  }
  // The account has a reply number, so the page shows its reply section.
  std::string Accounts() override {
    return CoreTest::Accounts() + "reply_originator = +4790000099\ntype = prepaid\n";
  }
  void TearDown() override {
    unsetenv("KR_REGISTER_SCRIPT");
    unsetenv("KR_REGISTER_LOG");
    CoreTest::TearDown();
  }
  // The sheet on its Account page, running `step` there; the sheet's result.
  int OnAccountPage(std::function<void(UiWindow& sheet, UiWindow& page)> step) {
    COptionsWnd options(nullptr);
    options.SetCoreSource([this] { return core_.get(); });
    driver_.OnDialogTitled("Options", [&](UiWindow& sheet) {
      options.Sheet().SetActivePage(&options.Account());
      UiWindow page(options.Account().m_hWnd);
      step(sheet, page);
    });
    return options.DoModal(nullptr, kOptionsSheetMode, nullptr);
  }
  // Change e-mail, answered with this address in both fields.
  void ChangeEmail(UiWindow& page, const std::string& address) {
    driver_.OnDialog(IDD_EMAIL_VERIFY, [address](UiWindow& w) {
      SetWindowTextA(w.Control(IDC_VERIFY_NEW_EMAIL), address.c_str());
      SetWindowTextA(w.Control(IDC_VERIFY_CONFIRM_EMAIL), address.c_str());
      w.Click(IDOK);
    });
    page.Click(IDC_ACCOUNT_CHANGE_EMAIL);
  }

  CWinApp app_{"Account page test"};
  platform::testing::UiDriver driver_;
};

// Registration from the page: the account is registered, its status and the server's
// capabilities asked for; the page's values stay as they were.
TEST_F(AccountPageTest, RegisterAsksForStatusAndCapabilitiesAndLeavesThePage) {
  coretest::SetString(kRoot, "Country", "NO");
  platform::testing::WriteFile(sandbox_.Path("script.txt"), "1 0 22334455||||||\n");
  setenv("KR_REGISTER_SCRIPT", sandbox_.Path("script.txt").c_str(), 1);
  setenv("KR_REGISTER_LOG", sandbox_.Path("register.log").c_str(), 1);
  const size_t status = RequestLines("reqstatus00:").size();
  const size_t capability = RequestLines("reqcapability00:").size();
  EXPECT_EQ(OnAccountPage([&](UiWindow& sheet, UiWindow& page) {
              const std::string threshold = page.Text(IDC_ACCOUNT_THRESHOLD);
              const int originator = page.Selection(IDC_ACCOUNT_ORIGINATOR);
              ASSERT_TRUE(page.Enabled(IDC_ACCOUNT_REGISTER));
              page.Click(IDC_ACCOUNT_REGISTER);
              EXPECT_TRUE(page.Enabled(IDC_ACCOUNT_REGISTER));
              EXPECT_EQ(page.Text(IDC_ACCOUNT_THRESHOLD), threshold);
              EXPECT_EQ(page.Selection(IDC_ACCOUNT_ORIGINATOR), originator);
              EXPECT_FALSE(sheet.Enabled(ID_APPLY_NOW));
              sheet.Click(IDCANCEL);
            }),
            IDCANCEL);
  ASSERT_TRUE(WaitUntil([&] { return RequestLines("reqcapability00:").size() > capability; }));
  EXPECT_TRUE(WaitUntil([&] { return RequestLines("reqstatus00:").size() > status; }));
}

// A new reply address goes to the server at Apply; a refusal is told and nothing is applied.
TEST_F(AccountPageTest, ANewReplyAddressIsSentAndARefusalKeepsThePageOpen) {
  bool refusedStayed = false;
  EXPECT_EQ(OnAccountPage([&](UiWindow& sheet, UiWindow& page) {
              Control("next accountchange error BADMAIL Refused");
              ChangeEmail(page, "new@example.org");
              EXPECT_EQ(page.Text(IDC_ACCOUNT_EMAIL), "new@example.org");
              SetWindowTextA(page.Control(IDC_ACCOUNT_THRESHOLD), "9");
              sheet.Click(ID_APPLY_NOW);
              ASSERT_EQ(driver_.Boxes().size(), 1u);
              EXPECT_NE(driver_.Boxes()[0].text.find("could not be changed"), std::string::npos);
              refusedStayed = sheet.Enabled(ID_APPLY_NOW);
              EXPECT_EQ(KrSettings::GetAlertPrepaidBalance(), 5u) << "nothing applied";
              // The second try is accepted.
              sheet.Click(ID_APPLY_NOW);
              EXPECT_EQ(driver_.Boxes().size(), 1u);
              EXPECT_EQ(KrSettings::GetAlertPrepaidBalance(), 9u);
              sheet.Click(IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_TRUE(refusedStayed);
  const auto changes = RequestLines("reqaccountchange00:");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_NE(changes[1].find("new@example.org"), std::string::npos) << changes[1];
}

// A threshold above 10000 is refused by the page's check; nothing is stored.
TEST_F(AccountPageTest, AThresholdAboveTheLimitIsRefused) {
  EXPECT_EQ(OnAccountPage([&](UiWindow& sheet, UiWindow& page) {
              SetWindowTextA(page.Control(IDC_ACCOUNT_THRESHOLD), "10001");
              sheet.Click(ID_APPLY_NOW);
              EXPECT_EQ(driver_.Boxes().size(), 1u);
              EXPECT_EQ(KrSettings::GetAlertPrepaidBalance(), 5u);
              sheet.Click(IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_TRUE(RequestLines("reqaccountchange00:").empty());
}

}  // namespace
