/*
 * Shows a three-step guide and, on End, asks Outlook to close and ends its process if it does not
 * go in time. The wizard page owns this object and may create its window again after a close, so
 * fonts are kept while labels and buttons are built anew. Questions and errors go through the
 * wizard's AskBox, which keeps the wizard's timer from acting under them. Success is not reported
 * back: the window just closes, and the wizard's next tick looks for Outlook itself. WM_DESTROY
 * leads to OnDestroy, which gives the wizard page its input back.
 */
#include "setup/installer/KrOutlookHelpWindow.h"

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
#include "platform/sync/processes.h"
#include "platform/sync/waits.h"
#include "platform/window/broker.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "setup/installer/KrExtensionSetup.h"
#include "setup/installer/KrMainWindow.h"
#include "setup/resources/resource.h"

namespace {

constexpr const char* kClassName = "Troubleshooter";

// One static control of the guide. With a key, text is the fallback for the installer's lookup;
// without one, text is shown as it stands in the bold font.
struct Label {
  UINT id;
  QRect rect;
  const char* key;  // null: a step number
  const char* text;
};

// The count has to match m_labels, because OnCreate walks both with the same index.
const Label kLabels[10] = {
    {401, QRect(10, 10, 450, 23), "lblTitle",
     "Here is a guide that will help you close Microsoft Outlook."},
    {402, QRect(18, 29, 30, 49), nullptr, "1"},
    {403, QRect(34, 34, 450, 60), "lblStep1",
     "Close the main Outlook window. It is the one that contains the Inbox folder, the Contacts "
     "folder, the Calendar etc."},
    {404, QRect(18, 72, 30, 92), nullptr, "2"},
    {405, QRect(34, 77, 450, 90), "lblStep2",
     "Close all other Outlook windows that might be open. Examples are:"},
    {406, QRect(66, 98, 450, 111), "lblMailItem",
     "Mail items. You might be editing or viewing a mail?"},
    {407, QRect(66, 114, 450, 127), "lblContactItem",
     "Contact items. Have you got a contact window open?"},
    {408, QRect(66, 130, 450, 143), "lblReminder",
     "Reminders. Is there a reminder dialog box open for an appointment or a task?"},
    {409, QRect(18, 155, 30, 175), nullptr, "3"},
    {410, QRect(34, 160, 450, 199), "lblStep3",
     "Outlook might be running in the background. This means that the program is open, but it "
     "hasn't got any visable windows. The only way to close it is by forcing it to close. If you "
     "want to force it to close, click the End button below."},
};

// Turns each "<newline>" marker, 9 characters long, into CR LF, so "close?<newline>If" becomes
// "close?\r\nIf". The search restarts from the front each time and ends because the replacement
// never contains the marker.
std::string WithLineBreaks(std::string text) {
  for (size_t at; (at = text.find("<newline>")) != std::string::npos;) text.replace(at, 9, "\r\n");
  return text;
}

}  // namespace

KrOutlookHelpWindow::KrOutlookHelpWindow(KrMainWindow& wizard) : m_wizard(wizard) {
  m_title = m_wizard.Installer().Text("txtOutlookHelpWindow", "Troubleshooter");
  m_windowClass.Create(
      IDI_APPLICATION_LARGE, kClassName, QGlobalData::GetInstance(), &QWinBase::WindowProc,
      reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)), CS_DBLCLKS);
}

KrOutlookHelpWindow::~KrOutlookHelpWindow() {
  // Done while the members are still alive: WM_DESTROY reaches OnDestroy, which uses
  // m_wizardWindow.
  if (GetHwnd() != nullptr && IsWindow(GetHwnd())) DestroyWindow(GetHwnd());
}

bool KrOutlookHelpWindow::PreCreate(CREATESTRUCTA& cs) {
  cs.lpszClass = kClassName;
  // The pointer stays valid during creation because the title is a member, not a temporary.
  cs.lpszName = m_title.c_str();
  cs.style = static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION);
  cs.cx = 460;
  cs.cy = 300;
  return true;
}

void KrOutlookHelpWindow::OnCreate() {
  CenterWindow(nullptr);
  // True only the first time the window is created; a reopened troubleshooter uses the same two
  // fonts.
  if (m_font.GetHandle() == nullptr) {
    QClientDC dc(GetHwnd());
    m_font.Create("Tahoma", 8, dc.GetHDC(), FW_NORMAL, false, false);
    m_boldFont.Create("Tahoma", 12, dc.GetHDC(), FW_BOLD, false, false);
  }
  const KrExtensionSetup& installer = m_wizard.Installer();
  for (size_t i = 0; i < m_labels.size(); ++i) {
    const Label& label = kLabels[i];
    const std::string text = label.key ? installer.Text(label.key, label.text) : label.text;
    m_labels[i] = std::make_unique<QStatic>();
    m_labels[i]->Create(this, label.id, label.rect, text.c_str(), WS_CHILD | WS_VISIBLE, 0);
    // A control does not own the font it is given, so both fonts have to outlive the labels. As
    // members declared before the controls, they are destroyed after them.
    m_labels[i]->SetFont(label.key ? m_font : m_boldFont);
  }
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  m_end = std::make_unique<QButton>();
  m_end->Create(this, kEndId, QRect(370, 199, 445, 222), installer.Text("cmdEnd", "End").c_str(),
                button, 0);
  m_end->SetFont(m_font);
  m_close = std::make_unique<QButton>();
  m_close->Create(this, kCloseId, QRect(192, 248, 267, 271),
                  installer.Text("cmdClose", "Close").c_str(), button, 0);
  m_close->SetFont(m_font);
}

void KrOutlookHelpWindow::Paint(HDC passed) {
  std::unique_ptr<QDC> dc;
  if (passed != nullptr)
    dc = std::make_unique<QDC>(passed, false);
  else
    dc = std::make_unique<QPaintDC>(GetHwnd());
  // Beside the three example lines.
  const struct {
    // Each y equals the top of an example label (ids 406 to 408). The pictures cover x 44 to 60,
    // which leaves 6 pixels before the text at 66.
    UINT id;
    int y;
  } pictures[] = {{IDB_EXAMPLE_ONE, 98}, {IDB_EXAMPLE_TWO, 114}, {IDB_EXAMPLE_THREE, 130}};
  for (const auto& picture : pictures) {
    QMemDC bitmap;
    bitmap.LoadBitmapResource(*dc, picture.id, QGlobalData::GetInstance());
    dc->BitBlt(44, picture.y, 16, 16, bitmap, 0, 0, SRCCOPY);
  }
  // The etched rule separates the guide and its End button, which ends at 222, from the Close
  // button, which starts at 248.
  RECT line{0, 238, 456, 240};
  DrawEdge(dc->GetHDC(), &line, EDGE_ETCHED, BF_BOTTOM);
}

void KrOutlookHelpWindow::Log(const std::string& text) {
  m_wizard.Installer().Log("KrOutlookHelpWindow::OnEndClick", text);
}

void KrOutlookHelpWindow::ShowUnableToClose() {
  const KrExtensionSetup& installer = m_wizard.Installer();
  // Asked through the wizard so that its open-box count covers this message too; a tick could
  // otherwise destroy this window under the box.
  m_wizard.AskBox(installer.Text("msgErrorUnableToClose", "Unable to close Microsoft Outlook."),
                  installer.Text("titleError", "Error"), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// Runs from question to lookup, request, wait and forced end. The paths that show the error box
// return early and leave the troubleshooter open, so the user can try again or close it.
void KrOutlookHelpWindow::OnEndClick() {
  const KrExtensionSetup& installer = m_wizard.Installer();
  const int answer =
      m_wizard.AskBox(WithLineBreaks(installer.Text(
                          "msgForceOutlookClose",
                          "Are you sure you want to force Outlook to close?<newline>If "
                          "you have any unsaved mails or other items they will be lost.")),
                      installer.Text("titleEndProgram", "End program"),
                      MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND);
  if (answer != IDYES) return;

  HWND outlook = FindWindowA("mspim_wnd32", "Microsoft Outlook");
  if (outlook == nullptr) {
    Log("Unable to find Outlook window");
    ShowUnableToClose();
    return;
  }
  // The window's owner as the window broker knows it: a process of this user.
  DWORD process_id = 0;
  if (GetWindowThreadProcessId(outlook, &process_id) == 0 || process_id == 0) {
    Log("Unable to get process id");
    ShowUnableToClose();
    return;
  }
  // Opened before it is asked to close, so the wait and the end act on this process even if its
  // id is used again meanwhile.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process_id);
  Log("Ask Outlook to close");
  // Posted, never sent: a hung Outlook cannot block the installer.
  PostMessageA(outlook, WM_CLOSE, 0, 0);
  if (process == nullptr) {
    Log("Unable to open Outlook process, assume it is closed");
  } else {
    // This wait blocks the installer's only window thread for up to 5000 ms, so no tick or repaint
    // is handled meanwhile. If the process ends sooner, the wait returns at once and nothing is
    // forced.
    if (WaitForSingleObject(process, kCloseWaitMs) != WAIT_OBJECT_0) {
      Log("Force Outlook to close");
      if (!TerminateProcess(process, 0)) {
        Log("Unable to terminate Outlook process");
        // Closed before the box is shown, since this path returns without reaching the common
        // CloseHandle below.
        CloseHandle(process);
        ShowUnableToClose();
        return;
      }
    }
    CloseHandle(process);
  }
  // The wizard's timer then finds Outlook gone.
  if (GetHwnd() != nullptr && IsWindow(GetHwnd())) Destroy();
}

void KrOutlookHelpWindow::OnDestroy() {
  // Null when no wizard was set or when this has already run; there is then no page to enable.
  if (m_wizardWindow == nullptr) return;
  HWND wizard = m_wizardWindow->GetHwnd();
  // The page's window can go before this one, so its handle is tested first. The page is then
  // enabled and raised; the two SWP flags make the zero position and size ignored.
  if (wizard != nullptr && IsWindow(wizard)) {
    ::EnableWindow(wizard, TRUE);
    ::SetWindowPos(wizard, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  m_wizardWindow = nullptr;
}

bool KrOutlookHelpWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT& result, bool handled) {
  if (handled) return false;
  try {
    switch (message) {
      case WM_CTLCOLORSTATIC:
        // lParam is the control about to be drawn. Only the ten labels get the changed colours,
        // and the returned brush paints their background.
        for (const auto& label : m_labels) {
          if (label && reinterpret_cast<HWND>(lParam) == label->GetHwnd()) {
            result = reinterpret_cast<LRESULT>(QStatic::ChangeColor(reinterpret_cast<HDC>(wParam)));
            return true;
          }
        }
        return false;
      case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (code != BN_CLICKED && code != 1) return false;
        if (id == kEndId) {
          // This may destroy the window while its own message is being handled. The object itself
          // survives, as the wizard holds it, so returning from here still works.
          OnEndClick();
        } else if (id == kCloseId) {
          Destroy();
        } else {
          return false;
        }
        result = 0;
        return true;
      }
      case WM_PAINT:
        Paint(reinterpret_cast<HDC>(wParam));
        result = 0;
        return true;
      case WM_DESTROY:
        OnDestroy();
        result = 0;
        return true;
      default:
        return false;
    }
  } catch (const QException& e) {
    // Logged and treated as handled, so that the exception does not travel out through the window
    // procedure.
    m_wizard.Installer().Log("KrOutlookHelpWindow::HandleMessage",
                             "Exception: " + e.GetReportText());
    result = 0;
    return true;
  }
}
