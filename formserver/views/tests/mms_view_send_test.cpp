// An MMS composed in the view and passed by its checks goes the whole road out: the client core
// sends the view's request to the loopback messaging server, which stores what it received.
#include <map>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "formserver/views/mms/tests/core_send_rig.h"
#include "formserver/views/tests/MmsFormFixture.h"
#include "platform/sync/time_counters.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "tools/msgserver/tests/wire_client.h"

namespace {

using namespace mms_fixture;

class MmsViewSendTest : public MmsFormTest {
 protected:
  void SetUp() override {
    MmsFormTest::SetUp();
    // Started after the base fixture, whose sandbox it uses; the core gets its own directory
    // there.
    rig_.Start(sandbox_, sandbox_.Path("core"), KR_COUNTRYCODES_SO, KR_REGISTER_STANDIN,
               KR_DATA_SOURCE_DIR);
  }
  void TearDown() override {
    // The client core goes down while the rig is still up, and the base fixture goes last, the
    // reverse of SetUp.
    KrStartShutdown();
    KrShutdown();
    rig_.Stop();
    MmsFormTest::TearDown();
  }

  mms_test::CoreSendRig rig_;
};

// Gives the numbers in document order with duplicates kept, whichever recipient field they stand
// in.
std::vector<std::string> Numbers(const std::string& request) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = request.find("<Number>", at)) != std::string::npos;) {
    // Skips the 8 characters of the opening tag, so the next search moves on.
    at += 8;
    out.push_back(request.substr(at, request.find("</Number>", at) - at));
  }
  return out;
}

TEST_F(MmsViewSendTest, TheViewsRequestReachesTheServerWithTheShownNumbers) {
  SetRegText("MsisdnOriginator", "");
  CMMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_BCC);
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_TO), "070 123 45 67; 0702222222");
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_CC), "0703333333");
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_BCC), "0704444444");
  // Run while the Bcc row is still shown, so its number is checked like the others before the row
  // is hidden.
  view->OnCheckName();
  // The Bcc row hidden again: its number must not travel.
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_BCC);
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_MMS_SUBJECT), "Road test");
  view->GetSlides().GetSlide(0).SetText("hello", "text0.txt");
  platform::testing::UiDriver driver;
  ASSERT_EQ(1, view->OnPreSubmit());
  EXPECT_TRUE(driver.Boxes().empty());
  std::string request;
  ASSERT_GT(view->GetEncodedMessage(request), 0);
  ASSERT_TRUE(CheckMm7Request(request, view->GetSlides()));
  // Drops the CR of each CRLF ("a\r\n" becomes "a\n") before sending, since the stored text is
  // compared byte for byte with this string.
  for (std::size_t at; (at = request.find("\r\n")) != std::string::npos;) request.erase(at, 1);

  const std::string stored = rig_.SendMmsAndReadStored(request);
  EXPECT_EQ(stored, request);
  EXPECT_TRUE(CheckMm7Request(stored, view->GetSlides()));
  // The leading 0 has become +46 and the blanks are gone: 070 123 45 67 gives +46701234567. The
  // hidden 0704444444 is absent.
  EXPECT_EQ((std::vector<std::string>{"+46701234567", "+46702222222", "+46703333333"}),
            Numbers(stored));
}

}  // namespace
