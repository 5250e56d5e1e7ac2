// CMenuButton: the viewer's "Advanced" button. An owner-drawn push button with a drop-down arrow
// at its right end and a pop-up menu of its own, whose commands reach the button's parent as
// ordinary WM_COMMAND messages. With the split flag set, the rightmost 16 pixels are a separate
// arrow area that opens the menu and a press on the face is an ordinary click (BN_CLICKED); with
// it clear any press opens the menu. Alt+Down opens it too. A button without menu items posts its
// default command instead (when it has one), and with neither it is a plain button.
//
// The system's visual styles are looked for at construction ("UxTheme.dll"); this platform has
// none, so the button draws in the classic look. Lives on its dialog's thread.
#pragma once

#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_gdi.h"
#include "platform/framework/afx_menu.h"

class CMenuButton : public CButton {
 public:
  CMenuButton();
  ~CMenuButton() override;

  // AppendMenu on the button's own menu (flags: 0, MF_SEPARATOR, MF_CHECKED ...).
  BOOL AppendMenuItem(UINT command, LPCTSTR text, UINT flags = 0);
  BOOL RemoveMenuItem(UINT position, UINT flags);
  // Opens the menu below the button (or posts the default command): 1 when something happened.
  BOOL ShowMenu();

  void SetSplit(BOOL split) { m_bSplit = split; }
  BOOL GetSplit() const { return m_bSplit; }
  void SetDefaultCommand(UINT command) { m_nDefaultCommand = command; }
  BOOL IsDefault() const { return m_bDefault; }
  BOOL IsMenuOpen() const { return m_bMenuOpen; }
  CMenu& GetMenu() { return m_menu; }

  static constexpr int kArrowWidth = 16;

 protected:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  // True when the press was taken (the menu ran); false lets the button press as usual.
  bool OnLButtonDown(POINT client);
  bool InArrowArea(POINT client) const;
  void DrawArrow(HDC dc, const RECT& face, int offset, bool enabled) const;

  CMenu m_menu;
  BOOL m_bPressed = FALSE;
  BOOL m_bFlat = FALSE;
  BOOL m_bHasItems = FALSE;
  BOOL m_bDefault = FALSE;
  BOOL m_bSplit = TRUE;
  BOOL m_bMenuOpen = FALSE;
  UINT m_nDefaultCommand = 0;
  BOOL m_bHot = FALSE;
  HMODULE m_hTheme = nullptr;
};
