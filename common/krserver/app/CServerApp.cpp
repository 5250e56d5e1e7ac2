/*
 * Turns the command line into one kind of run: serving COM clients, changing the registration, or
 * writing a language file. InitInstance chooses it and records it in m_serverFlag, with the
 * outcome of a one-shot run in m_result. Run and ExitInstance read these two fields, so
 * InitInstance must come first.
 */
#include "common/krserver/app/CServerApp.h"

#include "common/krserver/app/EngineLifetime.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_ole_init.h"
#include "platform/framework/atl_module.h"

namespace {

constexpr const char* kVersion = "4.6.0";
constexpr const char* kAppName = "MedioraOutlook";
constexpr const char* kLanguageFile = "zu.lang";

void TraceResult(const char* what, HRESULT hr) {
  // Any code but S_OK, even a success code such as S_FALSE, is traced at level 1.
  auto record = KR_TRACE_RECORD(hr == S_OK ? 4 : 1, "CServerApp::InitInstance");
  WriteTrace(&record, "%s: 0x%08X", what, static_cast<unsigned>(hr));
}

// Exit code of an HRESULT: 0 for success, else the code itself (the process reports its low
// byte, or 1).
int ExitCodeOf(HRESULT hr) {
  return SUCCEEDED(hr) ? 0 : static_cast<int>(hr);
}

}  // namespace

CServerApp::CServerApp(Module& module) : CWinApp("KrServer"), m_module(module) {}

BOOL CServerApp::InitInstance() {
  if (FAILED(OleInitialize(nullptr))) {
    MessageBoxA(nullptr, "OLE Initialization Failed!", nullptr, MB_OK);
    return FALSE;
  }
  AfxEnableControlContainer();
  AfxInitRichEdit2();
  InitCommonControls();
  // Serving is the default: with no known token the flag stays 1, and the one-shot cases below
  // clear it.
  m_serverFlag = 1;

  // The result is a position in this list, so the case numbers must follow any change of order:
  // GenLangAllCaps gives 4 and passes 1 to GenerateLanguageFile, GenLang gives 5 and passes 0.
  const int token = platform::framework::MatchCommandToken(
      m_lpCmdLine != nullptr ? m_lpCmdLine : "",
      {"Embedding", "Automation", "UnregServer", "RegServer", "GenLangAllCaps", "GenLang"});
  switch (token) {
    case 0:
    case 1:
      // Started by COM: keep running without a main window.
      AfxOleSetUserCtrl(FALSE);
      break;
    case 2: {
      const HRESULT hr = m_module.UnregisterServer();
      TraceResult("UnregServer", hr);
      m_result = ExitCodeOf(hr);
      m_serverFlag = 0;
      break;
    }
    case 3: {
      const HRESULT hr = m_module.RegisterServer();
      TraceResult("RegServer", hr);
      m_result = ExitCodeOf(hr);
      m_serverFlag = 0;
      break;
    }
    case 4:
    case 5: {
      GetBranding().Initialize(kLanguageFile, kAppName, kVersion);
      const int done = GetBranding().GenerateLanguageFile(token == 4 ? 1 : 0);
      MessageBoxA(nullptr, done ? "Done generating langfile." : "Failed to generate langfile.",
                  kAppName, MB_OK | MB_ICONINFORMATION);
      m_result = done ? 0 : 1;
      m_serverFlag = 0;
      break;
    }
    default:
      break;
  }

  if (m_serverFlag == 1) {
    GetBranding().Initialize(kLanguageFile, kAppName, kVersion);
    // The dialogs' pictures: the installation's files, else the program's own.
    InstallBrandingPictureLoader();
    OpenSessionLog("KrCore");
    const HRESULT hr = m_module.RegisterClassObjects();
    if (FAILED(hr)) TraceResult("RegisterClassObjects", hr);
  }
  return TRUE;
}

int CServerApp::Run() {
  if (m_serverFlag == 1 && !AfxOleGetUserCtrl()) {
    m_module.RunMessageLoop();
    // The module's loop replaces CWinApp::Run here, so the clean-up has to be called by hand.
    return ExitInstance();
  }
  return CWinApp::Run();
}

int CServerApp::ExitInstance() {
  if (m_serverFlag == 1) {
    // Revoked first, so that no new client can get a class object while the engine goes down.
    m_module.RevokeClassObjects();
    // A client that ended without UnInitialize: the engine still stops its threads and saves
    // its cache.
    KrEngine::TearDown();
  }
  // Closed after the tear-down, which still writes trace lines.
  CloseSessionLog();
  CWinApp::ExitInstance();
  OleUninitialize();
  return m_result;
}
