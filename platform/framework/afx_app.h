// CWinThread and CWinApp: the module's application object, its start, message loop and end.
// Each program and in-process server has its own (module state); AfxGetApp answers the caller's.
#pragma once

#include "platform/framework/afx_wnd.h"

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWnd* m_pMainWnd = nullptr;
  MSG m_msgCur{};

  virtual BOOL InitInstance() { return FALSE; }
  // Its answer is the program's exit code.
  virtual int ExitInstance();
  // The message loop: idle work whenever the queue runs empty, each message through
  // PreTranslateMessage, then dispatched; ends at WM_QUIT with ExitInstance's answer.
  virtual int Run();
  virtual BOOL PumpMessage();
  // The walk from the message's window up to the main window, then the main window itself
  // when the message's window lies outside it.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Called while the queue is empty with a growing count; FALSE when there is nothing more to
  // do. The base frees the thread's temporary window objects.
  virtual BOOL OnIdle(LONG count);
  // An exception that left a message handler: the base shows its report.
  virtual void ProcessWndProcException(CException* e, const MSG* msg);
  // The exit code of the loop's WM_QUIT.
  int m_nExitCode = 0;
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  // Becomes this module's app (the first one constructed).
  explicit CWinApp(LPCTSTR app_name = nullptr);
  ~CWinApp() override;

  // The main window (or, once none is set, the run ends at once unless the process was
  // marked as started for automation).
  int Run() override;
  int ExitInstance() override;

  LPCTSTR m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  std::string m_strCmdLine;
  LPCTSTR m_lpCmdLine = "";

  HICON LoadIcon(UINT id) const;
  HCURSOR LoadStandardCursor(LPCTSTR id) const;

 private:
  std::string app_name_;
};

// This module's app (null when the module has none).
CWinApp* AfxGetApp();
// The calling thread's main window as the app sets it; when none is set, the thread's active
// window (which may be absent).
CWnd* AfxGetMainWnd();
// The automation mark: FALSE after "set user control FALSE" keeps a run without a main
// window alive (a server started by COM).
void AfxOleSetUserCtrl(BOOL user_control);
BOOL AfxOleGetUserCtrl();
// The start-up calls AfxEnableControlContainer and AfxInitRichEdit2 are in afx_ole_init.h.
// Starts this module's app with the program's arguments: InitInstance, then Run (or, when
// InitInstance fails, ExitInstance); answers the full exit code.
int AfxWinMain(int argc, char** argv);
// AfxWinMain for main(): reports the full code and answers the status the process can leave
// with (its low byte, or 1 when a non-zero code's low byte is 0).
int AfxRunMain(int argc, char** argv);

// For message loops outside the framework (the utility library's): a message's pre-translation
// as the framework's own loops give it (the walk from its window up, then the app's turn);
// TRUE when taken.
BOOL AfxPreTranslateMessage(MSG* msg);
// For those loops whenever their queue runs empty: the thread's temporary objects go.
void AfxOnQueueEmpty();
