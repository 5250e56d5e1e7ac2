// The "Close Microsoft Outlook" wizard page: shown when the installer was asked to wait for
// Outlook while Outlook's main window is up. Once a second it looks for that window; when it has
// gone the page runs the install or remove sequence and closes, which ends the program with the
// sequence's result. Help opens the troubleshooter (KrOutlookHelpWindow); Cancel, after a
// question, ends the program with -2 and nothing done, and so does any other end of the page.
//
// The page and its troubleshooter belong to the installer's main thread. While a message box of
// either window is open, the timer does nothing: a box's own message loop may run the timer, and
// the sequence must not run, nor the windows go, under a box whose answer is still to come.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "legacy/qbase/Gdi/QFont.h"
#include "legacy/qbase/Window/QWinBase.h"
#include "legacy/qbase/Window/QWinClass.h"
#include "setup/installer/QButton.h"
#include "setup/installer/QStatic.h"

class KrExtensionSetup;
class KrOutlookHelpWindow;

class KrMainWindow : public QWinBase {
 public:
  static constexpr UINT kInfoTextId = 301;
  static constexpr UINT kHelpId = 302;
  static constexpr UINT kNextId = 303;
  static constexpr UINT kCancelId = 304;
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kTimerMs = 1000;

  // Registers the window class "ExtensionInstaller" (QWinException 1003 when it cannot be).
  explicit KrMainWindow(KrExtensionSetup& installer);
  ~KrMainWindow() override;

  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override;
  // The controls get their font and the timer starts.
  void OnAfterFirstShow() override;
  // Centred on the screen; the font and the controls.
  void OnCreate() override;
  // Class "ExtensionInstaller", the title, a captioned popup without system menu, 324 x 200.
  bool PreCreate(CREATESTRUCTA& create_struct) override;

  void OnTimer(UINT_PTR id);
  void OnHelpClick();
  void OnCancelClick();

  // A message box of the page or its troubleshooter; the timer waits while it is open.
  int AskBox(const std::string& text, const std::string& caption, UINT type);
  KrExtensionSetup& Installer() { return m_installer; }
  // The troubleshooter (null before the first Help click).
  KrOutlookHelpWindow* GetHelpWindow() const { return m_helpWindow.get(); }

 private:
  void Paint(HDC passed);

  KrExtensionSetup& m_installer;
  std::string m_title;
  std::unique_ptr<KrOutlookHelpWindow> m_helpWindow;
  QWinClass m_windowClass;
  QFont m_font;
  std::unique_ptr<QStatic> m_infoText;
  std::unique_ptr<QButton> m_help;
  std::unique_ptr<QButton> m_next;
  std::unique_ptr<QButton> m_cancel;
  UINT_PTR m_timer = 0;
  int m_openBoxes = 0;
  // The sequence ran (or is running): no later tick starts it again.
  bool m_sequenceStarted = false;
};
