// kr_frame_window: the composer frame on its own, for UI scripts (KR_UI_SCRIPT) and the gallery:
// four frames over stub views and no form object, titled "New SMS", "New MMS", "Sent SMS" and
// "Received MMS". Runs in the sandbox root of KR_ROOT; ends when the "New SMS" frame closes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/krserver/settings/KrSettings.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/tests/empty_composer_view.h"
#include "formserver/resources/resource.h"
#include "formserver/views/KrComposerView.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/framework/afx_app.h"

namespace {

class CFrameApp : public CWinApp {
 public:
  CFrameApp() : CWinApp("kr_frame_window") {}
};

class CShownFrame : public CMainFrame {
 public:
  using CMainFrame::CMainFrame;
};

}  // namespace

int main() {
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr || *root == '\0') {
    std::fprintf(stderr, "kr_frame_window: KR_ROOT is not set\n");
    return 2;
  }
  CFrameApp app;
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  // A server with scheduling and client updates, the total and the prepaid balance shown.
  KrSettings::SetServerCapability(0x28);
  KrSettings::SetAccountType("prepaid");
  KrSettings::SetPrepaidBalance(250);
  CMainFrame::SetViewClasses(RUNTIME_CLASS(CEmptyComposer), RUNTIME_CLASS(CEmptyComposer));
  CMainFrame* main = nullptr;
  const struct { LONG kind, formType; } frames[] = {{4, 2}, {1, 0}, {4, 1}, {1, 1}};
  int offset = 0;
  for (const auto& f : frames) {
    auto* frame = new CShownFrame(nullptr, f.kind, 0);
    if (!frame->CreateFormView(f.kind == 4 ? IDR_MMS_FRAME : IDR_SMS_FRAME, "SMSWindow",
                               f.formType)) {
      std::fprintf(stderr, "kr_frame_window: the frame could not be made\n");
      return 2;
    }
    RECT at{offset, offset, offset, offset};
    frame->ShowFormHere(&at, nullptr);
    frame->UpdateStatusBar(42, 1, 3);
    offset += 30;
    main = frame;
  }
  app.m_pMainWnd = main;
  return app.Run();
}
