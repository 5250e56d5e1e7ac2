// The troubleshooter of the "Close Microsoft Outlook" page: three steps that explain how to close
// Outlook, and an End button that asks Outlook's main window to close and ends Outlook's process
// when it does not go within five seconds. While it is open the wizard page is disabled; when it
// closes it enables the page again (when the page still exists).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "legacy/qbase/Gdi/QFont.h"
#include "legacy/qbase/Window/QWinBase.h"
#include "legacy/qbase/Window/QWinClass.h"
#include "setup/installer/QButton.h"
#include "setup/installer/QStatic.h"

class KrMainWindow;

class KrOutlookHelpWindow : public QWinBase {
 public:
  static constexpr UINT kEndId = 411;
  static constexpr UINT kCloseId = 412;
  // How long Outlook gets to close after it was asked, before it is ended.
  static constexpr DWORD kCloseWaitMs = 5000;

  // Registers the window class "Troubleshooter" (QWinException 1003 when it cannot be). The
  // wizard asks its boxes and reaches the installer's log and texts.
  explicit KrOutlookHelpWindow(KrMainWindow& wizard);
  ~KrOutlookHelpWindow() override;

  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override;
  void OnCreate() override;
  bool PreCreate(CREATESTRUCTA& create_struct) override;

  // The window enabled again when this one closes.
  void SetWizardWindow(KrMainWindow* wizard) { m_wizardWindow = wizard; }
  void OnEndClick();
  void OnDestroy();

 private:
  void Paint(HDC passed);
  void Log(const std::string& text);
  void ShowUnableToClose();

  KrMainWindow& m_wizard;
  std::string m_title;
  QWinClass m_windowClass;
  QFont m_font;
  QFont m_boldFont;
  std::array<std::unique_ptr<QStatic>, 10> m_labels;
  std::unique_ptr<QButton> m_end;
  std::unique_ptr<QButton> m_close;
  KrMainWindow* m_wizardWindow = nullptr;
};
