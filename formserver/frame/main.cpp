// KrFormServer: the form server program the mail client starts (as a COM local server) for items
// of the message class "IPM.Note.Brevix". Its application object brings the process object up on
// the one thread, runs the utility library's message loop and takes everything down again. The
// process ends when the utility window is destroyed (exit 0) or when the start fails (exit 2).
#include <memory>

#include "formserver/dialogs/CCheckNames.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/resources/resource.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/sms/CSMSForm.h"
#include "legacy/qbase/Application/QApp.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/interaction.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_ole_init.h"
#include "platform/framework/atl_module.h"
#include "platform/gdi/text.h"
#include "platform/window/message.h"

class KrMainApp : public CWinApp, public QApp {
 public:
  KrMainApp() {
    AfxOleInit();
    AfxEnableControlContainer();
    AfxInitRichEdit2();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The program starts for an item it will show: the fonts load while it starts.
    platform::gdi::PrepareTextInBackground();
    // Items show in the composer frame around the SMS or the MMS composer.
    CMainFrame::Install();
    // The composer views ask the user which candidate a typed name means.
    InstallCheckNamesDialog();
    CMainFrame::SetViewClasses(RUNTIME_CLASS(CSMSForm), RUNTIME_CLASS(CMMSForm));
    m_process = std::make_unique<KrFormServerProcess>([] { PostQuitMessage(0); });
    // Keys go to the focused control and its parents before the accelerator table.
    SetPreTranslateHook([](MSG& msg) { return AfxPreTranslateMessage(&msg) != FALSE; });
    // An empty queue frees the framework's temporaries and gives a UI script its turn.
    SetEmptyQueueCallback([] {
      AfxOnQueueEmpty();
      platform::InteractionProvider* provider = platform::GetInteractionProvider();
      MSG peek;
      while (provider != nullptr && provider->OnThreadIdle() &&
             !PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      }
    });
  }

  ~KrMainApp() override { TearDown(); }

  void Shutdown() override { TearDown(); }
  UINT GetResourceId() override { return IDS_APPLICATION_NAME; }
  bool InitAccelerator() override { return m_process->InitAccelerator(GetAccelTableSlot()); }
  bool Initialize() override {
    // COM calls from the mail client are served from the message loop.
    platform::framework::ServeCallsFromMessageLoops();
    if (m_process->Initialize()) return true;
    TearDown();
    return false;
  }

  // The framework's walk first, then the accelerator table towards the message's own window.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (CWinApp::PreTranslateMessage(msg)) return TRUE;
    return m_process && m_process->TranslateAccelerator(msg) ? TRUE : FALSE;
  }

 private:
  // Everything ends before the program returns from its entry: the libraries' own objects may
  // be gone by the time globals are destroyed.
  void TearDown() {
    if (!m_process) return;
    m_process.reset();
    CoUninitialize();
    AfxOleTerm();
  }

  std::unique_ptr<KrFormServerProcess> m_process;
};

KrMainApp theApp;
