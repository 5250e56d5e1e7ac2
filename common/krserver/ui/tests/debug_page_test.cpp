// The options sheet's Debug page over a real message cache: one row per cached message, and a
// Refresh clicked while a fill runs does not start a second one.
#include <gtest/gtest.h>

#include <string>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

using platform::testing::UiWindow;

// Supplies the controls, branding and settings that the options sheet needs, without a running
// core.
class DebugPageTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
    // Written before the test builds its sheet, whose last page it takes to be the Debug page.
    ASSERT_TRUE(KrSettings::WriteDword(1, KrSettings::GetDebugKey(), "PPage"));
  }
  CWinApp app_{"Debug page test"};
  platform::testing::UiDriver driver_;
};

TEST_F(DebugPageTest, EveryCachedMessageIsARowAndADoubleRefreshFillsOnce) {
  CMsgCache cache;
  constexpr int kMessages = 200;
  for (int i = 0; i < kMessages; ++i) {
    CKrMessage m;
    // Each message gets its own entry id, so the cache has 200 distinct messages to list.
    m.SetEntryId("E" + std::to_string(i));
    m.SetText("Message " + std::to_string(i));
    m.SetSenderMsisdn("+4790000000");
    m.SetMessageType(CKrMessage::kMessageTypeSms);
    m.AddRecipient(new CMsgRecipient("", "+4790000001", "+4790000001", 0, "", ""), 0);
    m.SetStatus(MSGSTATUS_SENT, 1);
    ASSERT_EQ(cache.AddMessage(m.GetXmlText(), TRUE), S_OK) << i;
  }
  COptionsWnd options(nullptr);
  // The sheet reads the cache through this reference, so the cache is declared first and outlives
  // it.
  options.SetCacheSource([&] { return &cache; });
  // Set inside the dialog step but checked after DoModal returns. Starting from 0, they also fail
  // the test if the step never ran.
  int rows = 0, fills = 0;
  driver_.OnDialogTitled("Options", [&](UiWindow& sheet) {
    // The cast to CProp_Debug below is unchecked, so the last page has to be the Debug page.
    options.Sheet().SetActivePage(options.Sheet().GetPageCount() - 1);
    CPropertyPage* page = options.Sheet().GetActivePage();
    UiWindow debug(page->m_hWnd);
    // Opening the page may already have filled rows; subtracting this leaves those added by
    // Refresh.
    const int opened = static_cast<CProp_Debug*>(page)->Fills();
    // A second click waits in the queue; the first fill meets it between two rows.
    PostMessageA(debug.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_DEBUG_REFRESH, BN_CLICKED),
                 reinterpret_cast<LPARAM>(debug.Control(IDC_DEBUG_REFRESH)));
    debug.Click(IDC_DEBUG_REFRESH);
    // Read straight after the click, so the fill has to be finished when Click returns.
    rows = static_cast<int>(SendMessageA(debug.Control(IDC_DEBUG_LIST), LVM_GETITEMCOUNT, 0, 0));
    fills = static_cast<CProp_Debug*>(page)->Fills() - opened;
    EXPECT_TRUE(debug.Enabled(IDC_DEBUG_REFRESH));
    sheet.Click(IDCANCEL);
  });
  EXPECT_EQ(options.DoModal(nullptr, kOptionsSheetMode, nullptr), IDCANCEL);
  EXPECT_EQ(rows, kMessages);
  // Fills counts rows, not runs: one refresh adds 200, and a second full one would make it 400.
  // The row count alone could miss that if the second run cleared the list first.
  EXPECT_EQ(fills, kMessages);
}

}  // namespace
