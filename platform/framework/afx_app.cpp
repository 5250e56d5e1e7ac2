/*
 * Runs a module's application object from start to exit. AfxRunMain calls AfxWinMain, which finds
 * the app that its own constructor registered in the module state, so an app object must exist
 * before then. InitInstance leads either into Run's message loop or, on failure, straight to
 * ExitInstance. The loop offers each message for pre-translation before dispatching it, and does
 * idle work when the queue is empty. The free functions give code without an app pointer access to
 * the same app, main window and idle cleanup.
 */
#include "platform/framework/afx_app.h"

#include <string>

#include "platform/base/process_exit.h"
#include "platform/controls/interaction.h"
#include "platform/controls/rich_edit.h"
#include "platform/gdi/resource_pictures.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {

// TRUE until changed, so CWinApp::Run ends at once without a main window unless
// AfxOleSetUserCtrl(FALSE) was called first.
KR_AFX_MODULE_LOCAL BOOL user_control = TRUE;

HWND MainWindowForBoxes() {
  CWnd* main = AfxGetMainWnd();
  return main != nullptr ? main->m_hWnd : nullptr;
}

}  // namespace

void AfxOleSetUserCtrl(BOOL on) {
  user_control = on;
}
BOOL AfxOleGetUserCtrl() {
  return user_control;
}

void AfxEnableControlContainer() {}

BOOL AfxInitRichEdit2() {
  return platform::controls::RegisterRichEditClass() ? TRUE : FALSE;
}

CWinApp* AfxGetApp() {
  return AfxGetModuleState()->app;
}

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd != nullptr) return app->m_pMainWnd;
  return CWnd::GetActiveWindow();
}

void AfxReportWndProcException(CException* e, const MSG* msg) {
  if (CWinApp* app = AfxGetApp(); app != nullptr) {
    app->ProcessWndProcException(e, msg);
  } else {
    e->ReportError();
  }
}

int CWinThread::ExitInstance() {
  return m_nExitCode;
}

BOOL CWinThread::OnIdle(LONG) {
  CWnd::DeleteTempMap();
  // A UI script (or another provider) acting on this thread's windows gets its turn here too.
  platform::InteractionProvider* provider = platform::GetInteractionProvider();
  // TRUE asks Run for another idle round; FALSE lets it block in GetMessageA until a message
  // arrives.
  return provider != nullptr && provider->OnThreadIdle();
}

void CWinThread::ProcessWndProcException(CException* e, const MSG*) {
  e->ReportError();
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  CWnd* main = AfxGetMainWnd();
  const HWND stop = main != nullptr ? main->m_hWnd : nullptr;
  if (CWnd::WalkPreTranslateTree(stop, msg)) return TRUE;
  if (main != nullptr && msg->hwnd != nullptr) {
    CWnd* top = CWnd::FromHandle(msg->hwnd)->GetTopLevelParent();
    // The walk from a window outside the main one, such as a separate dialog, need not pass the
    // main window, so that window gets its turn here.
    if (top != nullptr && top->m_hWnd != main->m_hWnd) return main->PreTranslateMessage(msg);
  }
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  const BOOL got = GetMessageA(&m_msgCur, nullptr, 0, 0);
  if (got == 0) {
    m_nExitCode = static_cast<int>(m_msgCur.wParam);
    return FALSE;
  }
  // GetMessageA answers -1 on failure, which a plain non-zero test would take for a message and
  // dispatch stale m_msgCur contents.
  if (got < 0) {
    m_nExitCode = -1;
    return FALSE;
  }
  if (!PreTranslateMessage(&m_msgCur)) {
    TranslateMessage(&m_msgCur);
    DispatchMessageA(&m_msgCur);
  }
  return TRUE;
}

int CWinThread::Run() {
  bool idle = true;
  LONG idle_count = 0;
  for (;;) {
    MSG peek;
    // Peeking without removal leaves WM_QUIT for PumpMessage to see. If OnIdle(0) answers TRUE and
    // OnIdle(1) FALSE, idling stops and PumpMessage waits; the next message restarts the count at
    // 0.
    while (idle && !PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idle_count++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      idle = true;
      idle_count = 0;
    } while (PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE));
  }
}

CWinApp::CWinApp(LPCTSTR app_name) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (state->app == nullptr) state->app = this;
  m_hInstance = state->instance;
  if (app_name != nullptr) {
    app_name_ = app_name;
    state->app_name = app_name_;
  } else {
    app_name_ = AfxGetAppName();
  }
  // Points into app_name_'s own storage, so it holds only while that string stays unchanged.
  m_pszAppName = app_name_.c_str();
  AfxSetBoxOwnerSource(&MainWindowForBoxes);
}

CWinApp::~CWinApp() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  // A later app object that never became the module's app must not unregister the first one.
  if (state->app == this) {
    state->app = nullptr;
    AfxSetBoxOwnerSource(nullptr);
  }
}

int CWinApp::Run() {
  // Nobody to serve: a run without a main window ends at once, unless the process was started
  // for automation and must keep serving until it is told to quit.
  if (m_pMainWnd == nullptr && AfxOleGetUserCtrl()) PostQuitMessage(0);
  // A quit message posted above is picked up by this loop, so the early end still goes through
  // ExitInstance.
  return CWinThread::Run();
}

int CWinApp::ExitInstance() {
  return m_nExitCode;
}

HICON CWinApp::LoadIcon(UINT id) const {
  return LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}

HCURSOR CWinApp::LoadStandardCursor(LPCTSTR id) const {
  return LoadCursorA(nullptr, id);
}

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  app->m_strCmdLine = line;
  // Taken after the assignment because it points into m_strCmdLine; changing that string later can
  // leave this pointer dangling.
  app->m_lpCmdLine = app->m_strCmdLine.c_str();
  if (!app->InitInstance()) {
    // A failed start still runs the app's end, whose answer is the exit code.
    if (app->m_pMainWnd != nullptr) {
      app->m_pMainWnd->DestroyWindow();
    }
    return app->ExitInstance();
  }
  return app->Run();
}

int AfxRunMain(int argc, char** argv) {
  const int code = AfxWinMain(argc, argv);
  // The full code is reported before it is narrowed to an exit status.
  platform::ReportExitCode(static_cast<DWORD>(code));
  return platform::ExitStatusForCode(static_cast<DWORD>(code));
}

BOOL AfxPreTranslateMessage(MSG* msg) {
  if (CWinApp* app = AfxGetApp(); app != nullptr) return app->PreTranslateMessage(msg);
  // Without an app the walk ends at the message's top-level window.
  HWND top = msg->hwnd;
  for (HWND h = top; h != nullptr; h = ::GetParent(h)) top = h;
  return CWnd::WalkPreTranslateTree(top, msg);
}

void AfxOnQueueEmpty() {
  CWnd::DeleteTempMap();
}
