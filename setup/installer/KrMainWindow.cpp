/*
 * Polls once a second until Outlook has gone, then runs the installer's sequence from the timer
 * handler. HandleMessage routes paint, clicks, ticks and close requests to the handlers here. The
 * timer and Cancel paths store an exit code before they destroy the window, because WM_DESTROY
 * hands that code to PostQuitMessage, which ends the message loop. Two members guard the sequence:
 * m_openBoxes holds ticks back while a question is open, and m_sequenceStarted keeps it from
 * starting twice.
 */
#include "setup/installer/KrMainWindow.h"

#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Gdi/QClientDC.h"
#include "legacy/qbase/Gdi/QMemDC.h"
#include "legacy/qbase/Gdi/QPaintDC.h"
#include "platform/base/system_colors.h"
#include "platform/controls/control_types.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "setup/installer/KrExtensionSetup.h"
#include "setup/installer/KrOutlookHelpWindow.h"
#include "setup/resources/resource.h"

namespace {

constexpr const char* kClassName = "ExtensionInstaller";

}  // namespace

KrMainWindow::KrMainWindow(KrExtensionSetup& installer) : m_installer(installer) {
  m_title = m_installer.Text("txtDialogName", "Close Microsoft Outlook");
  // The class has to be registered before the window is created, since PreCreate names it.
  // COLOR_BTNFACE + 1 is the Win32 way to give a system colour in place of a brush handle.
  m_windowClass.Create(
      IDI_APPLICATION_LARGE, kClassName, QGlobalData::GetInstance(), &QWinBase::WindowProc,
      reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)), CS_DBLCLKS);
}

KrMainWindow::~KrMainWindow() {
  // The troubleshooter goes first: it holds a reference to this page and re-enables the page's
  // window as it closes. The page's own window is then destroyed while HandleMessage still
  // dispatches to this class and the controls still exist.
  m_helpWindow.reset();
  if (GetHwnd() != nullptr && IsWindow(GetHwnd())) DestroyWindow(GetHwnd());
}

bool KrMainWindow::PreCreate(CREATESTRUCTA& cs) {
  cs.lpszClass = kClassName;
  cs.lpszName = m_title.c_str();
  // A caption without a system menu: no close box, Cancel is the page's way out.
  cs.style = static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION);
  cs.cx = 324;
  cs.cy = 200;
  return true;
}

void KrMainWindow::OnCreate() {
  CenterWindow(nullptr);
  {
    QClientDC dc(GetHwnd());
    m_font.Create("Tahoma", 8, dc.GetHDC(), FW_NORMAL, false, false);
  }
  const KrExtensionSetup& i = m_installer;
  m_infoText = std::make_unique<QStatic>();
  m_infoText->Create(this, kInfoTextId, QRect(64, 16, 308, 96),
                     i.Text("lblInfoText",
                            "In order to continue the installation you need to close Microsoft\xAE "
                            "Outlook\xAE. Please close the program before continuing.")
                         .c_str(),
                     WS_CHILD | WS_VISIBLE, 0);
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  m_help = std::make_unique<QButton>();
  m_help->Create(this, kHelpId, QRect(16, 128, 91, 151), i.Text("cmdHelp", "&Help").c_str(), button,
                 0);
  // Next never does anything: the sequence starts by itself once Outlook has closed.
  m_next = std::make_unique<QButton>();
  m_next->Create(this, kNextId, QRect(144, 128, 219, 151), i.Text("cmdNext", "&Next >").c_str(),
                 button | WS_DISABLED, 0);
  m_cancel = std::make_unique<QButton>();
  m_cancel->Create(this, kCancelId, QRect(229, 128, 304, 151),
                   i.Text("cmdCancel", "Cancel").c_str(), button, 0);
}

void KrMainWindow::OnAfterFirstShow() {
  for (QWinBase* control :
       {static_cast<QWinBase*>(m_infoText.get()), static_cast<QWinBase*>(m_help.get()),
        static_cast<QWinBase*>(m_next.get()), static_cast<QWinBase*>(m_cancel.get())})
    if (control) control->SetFont(m_font);
  // Started only now, so the sequence cannot begin before the page has been shown.
  m_timer = SetTimer(kTimerId, kTimerMs);
}

void KrMainWindow::Paint(HDC passed) {
  std::unique_ptr<QDC> dc;
  // A sender of WM_PAINT may pass its own DC in wParam; otherwise a paint DC is made for the
  // window.
  if (passed != nullptr)
    dc = std::make_unique<QDC>(passed, false);
  else
    dc = std::make_unique<QPaintDC>(GetHwnd());
  QMemDC banner;
  banner.LoadBitmapResource(*dc, IDB_BANNER, QGlobalData::GetInstance());
  dc->BitBlt(16, 16, 32, 32, banner, 0, 0, SRCCOPY);
  RECT line{0, 118, 320, 120};
  DrawEdge(dc->GetHDC(), &line, EDGE_ETCHED, BF_BOTTOM);
}

int KrMainWindow::AskBox(const std::string& text, const std::string& caption, UINT type) {
  // A count and not a flag: the boxes have no owner window, so the page stays enabled and a second
  // box can open over the first. The count then goes 1, 2, 1, 0, and ticks are held back until the
  // last box is answered.
  ++m_openBoxes;
  const int answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
  --m_openBoxes;
  return answer;
}

void KrMainWindow::OnTimer(UINT_PTR id) {
  if (id != kTimerId || m_sequenceStarted) return;
  // A box of this page or of the troubleshooter decides first; the next tick after it acts.
  if (m_openBoxes > 0) return;
  if (m_installer.IsOutlookRunning()) return;
  // Set before DoInstall, so that a tick or a Cancel answer arriving while the sequence runs does
  // nothing.
  m_sequenceStarted = true;
  ::KillTimer(GetHwnd(), kTimerId);
  m_timer = 0;
  if (m_helpWindow && m_helpWindow->GetHwnd() != nullptr && IsWindow(m_helpWindow->GetHwnd()))
    m_helpWindow->Destroy();
  m_installer.SetExitCode(m_installer.DoInstall());
  if (GetHwnd() != nullptr && IsWindow(GetHwnd())) Destroy();
}

void KrMainWindow::OnHelpClick() {
  if (!m_helpWindow) m_helpWindow = std::make_unique<KrOutlookHelpWindow>(*this);
  // One troubleshooter window at a time.
  if (m_helpWindow->GetHwnd() != nullptr && IsWindow(m_helpWindow->GetHwnd())) return;
  m_helpWindow->Create(false);
  m_helpWindow->ShowWindow(SW_SHOWNORMAL);
  // Needed after each Create, because the troubleshooter clears this pointer when it closes;
  // without it the page would stay disabled. Disabling stops mouse and keyboard input only, so
  // timer ticks still arrive.
  m_helpWindow->SetWizardWindow(this);
  EnableWindow(false);
}

void KrMainWindow::OnCancelClick() {
  const int answer = AskBox(
      m_installer.Text("Message.ExitSetup",
                       "Setup is not complete. Are you sure you want to exit the setup?"),
      m_installer.Text("Message.Install", "Install"), MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING);
  if (answer != IDYES) return;
  // Outlook may have closed while the box was open; the sequence has not run, and does not now.
  if (m_sequenceStarted) return;
  m_installer.SetExitCode(KrExtensionSetup::kCancelled);
  // The window may have gone while the box was open, for instance through a second box answered
  // Yes.
  if (GetHwnd() != nullptr && IsWindow(GetHwnd())) Destroy();
}

bool KrMainWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                 LRESULT& result, bool handled) {
  if (handled) return false;
  try {
    switch (message) {
      case WM_PAINT:
        Paint(reinterpret_cast<HDC>(wParam));
        result = 0;
        return true;
      case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        // Code 1 marks an accelerator, which QButton forwards as well. For example, wParam
        // 0x0001012E splits into id 302 (Help) and code 1.
        if (code != BN_CLICKED && code != 1) return false;
        if (id == kHelpId) OnHelpClick();
        if (id == kCancelId) OnCancelClick();
        // Next counts as handled although nothing is done for it; an unknown id is left to the
        // caller.
        if (id != kHelpId && id != kCancelId && id != kNextId) return false;
        result = 0;
        return true;
      }
      case WM_TIMER:
        OnTimer(wParam);
        result = 0;
        return true;
      case WM_CTLCOLORSTATIC:
        if (m_infoText && reinterpret_cast<HWND>(lParam) == m_infoText->GetHwnd()) {
          result = reinterpret_cast<LRESULT>(QStatic::ChangeColor(reinterpret_cast<HDC>(wParam)));
          return true;
        }
        return false;
      // Handled here in full, since the default handling of WM_CLOSE would destroy the window
      // whatever the answer.
      case WM_CLOSE:
        // Alt+F4, another program or the desktop: the same question as Cancel.
        OnCancelClick();
        result = 0;
        return true;
      case WM_DESTROY:
        if (!m_sequenceStarted)
          m_installer.Log("KrMainWindow::OnDestroy",
                          "Wizard closed before Outlook closed; nothing done");
        m_installer.Log("KrExtensionInstaller::Initialize",
                        "Exit code " + std::to_string(m_installer.GetExitCode()));
        PostQuitMessage(m_installer.GetExitCode());
        result = 0;
        return true;
      default:
        return false;
    }
  } catch (const QException& e) {
    m_installer.Log("KrMainWindow::HandleMessage", "Exception: " + e.GetReportText());
    result = 0;
    return true;
  }
}
