// KrInformationWindow: the form server's own message box. A text beside an icon of one of four
// kinds, a row of buttons chosen by flags, and a check box for not showing the message again
// (hidden with m_bHideCheckBox 1). The window sizes itself to its text and check box and centres
// its buttons. The result is the pressed button's base (10 About, 20 Cancel, 30 Continue,
// 40 Ignore, 50 No, 60 OK, 70 Retry, 80 Try Again, 90 Yes) plus 1 when the box is checked, or 1
// (IDOK) when the window is closed from its title bar or with Escape. Texts come from the
// language table.
//
// Built by the opener for one QDialogBase::DoModal on template 2000, on the user-interface thread.
#pragma once

#include <string>

#include "legacy/qbase/Gdi/QFont.h"
#include "legacy/qbase/Window/QDialogBase.h"

struct InformationWindowParams {
  std::string text;       // lines separated by CR LF
  unsigned buttons = 0;   // the flags below
  int iconKind = 2001;    // 2001 information, 2002 question, 2003 stop, 2004 warning
  std::string checkText;  // empty: the table's default
  std::string title;      // empty: the table's default
};

class KrInformationWindow : public QDialogBase {
 public:
  enum : unsigned {
    kAbout = 0x001,
    kCancel = 0x002,
    kContinue = 0x004,
    kIgnore = 0x008,
    kNo = 0x010,
    kOk = 0x020,
    kRetry = 0x040,
    kTryAgain = 0x080,
    kYes = 0x100,
  };

  explicit KrInformationWindow(InformationWindowParams params);
  ~KrInformationWindow() override;

  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     int reserved) override;

  int m_bHideCheckBox = 0;

  // The kind whose icon is shown, and whether it came from the program's resources.
  int GetShownIconKind() const { return m_nShownKind; }
  bool IsIconFromResource() const { return m_bIconFromResource; }

 private:
  void CreatePage(HWND hwnd);
  void CreateButton(HWND hwnd, int windowWidth, int top);
  void LoadKindIcon();
  SIZE Measure(HWND control, const std::string& text, int* lineHeight) const;

  std::string m_strTitle;
  int m_nIconKind = 2001;
  std::string m_strText;
  std::string m_strCheckText;
  unsigned m_nButtons = 0;
  HICON m_hIcon = nullptr;
  QFont m_font;
  int m_nShownKind = 0;
  bool m_bIconFromResource = false;
};
