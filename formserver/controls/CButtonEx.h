// CButtonEx: the MMS composer's push button. Owner-drawn: an icon left of the caption (or
// centred without one), a flat look that raises a border only while the mouse is over it, an
// optional transparent look that shows the parent's pixels behind it, its own tooltip, a
// check-box mode (style bit 0x2) that stays drawn pressed while checked, and the default-button
// look the dialog manager gives through BM_SETSTYLE. The button owns the icons it is given.
// Lives on its dialog's window thread.
#pragma once

#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_gdi.h"

// SetIcons' second icon: a grey copy of the first.
#define BTNEX_GRAY_ICON (reinterpret_cast<HICON>(static_cast<INT_PTR>(-2)))

class CButtonEx : public CButton {
 public:
  CButtonEx();
  ~CButtonEx() override;

  // The first icon shows while pressed or hovered, the second (when given) otherwise;
  // BTNEX_GRAY_ICON as the second makes a grey copy of the first. 0, or 1 when an icon cannot be
  // read (the button then has none).
  DWORD SetIcons(HICON first, HICON second);
  DWORD SetFlat(BOOL flat, BOOL repaint = TRUE);
  DWORD SetFlatFocus(BOOL flat_focus, BOOL repaint = TRUE);
  // Paints the parent's pixels behind the button from now on (captured again at the next paint).
  void SetTransparent(BOOL repaint);
  // Nothing for no text; one tool covering the button, its text replaced on later calls.
  void SetTooltipText(LPCTSTR text, BOOL activate = TRUE);

  BOOL IsCheckBoxMode() const { return m_bIsCheckBox; }
  BOOL IsDefaultButton() const { return m_bIsDefault; }
  HWND GetToolTipWindow() const { return m_ToolTip.m_hWnd; }

  // A copy of the icon with every non-black pixel in its grey level; null on failure.
  static HICON CreateGrayscaleIcon(HICON icon);

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  virtual void DrawBackground(CDC* dc, CRect* rect);
  // A one-pixel 3-D rectangle: sunken (shadow at the top and left) or raised.
  virtual void DrawBorder(CDC* dc, CRect* rect, BOOL sunken);
  virtual void DrawIcon(CDC* dc, BOOL has_caption, RECT* item, CRect* caption, BOOL pressed,
                        BOOL disabled);
  virtual void DrawBitmap(CDC* dc, BOOL has_caption, RECT* item, CRect* caption, BOOL pressed,
                          BOOL disabled) {}
  virtual void DrawText(CDC* dc, LPCTSTR caption, RECT* rect, BOOL pressed, BOOL disabled);

  HBRUSH CtlColor(CDC* dc, UINT kind);
  BOOL OnClicked();

  DECLARE_MESSAGE_MAP()

 private:
  struct IconSlot {
    HICON icon = nullptr;
    int width = 0;
    int height = 0;
  };
  void FreeResources();
  void ResetColors();
  void CancelHover();
  void OnHoverMove(UINT flags, CPoint point);
  void PaintParentBackground(CDC* dc, const CRect& rect);
  void ClearBackgroundCache();
  void RaisedEdge(CDC* dc, const CRect& r);
  CRect PrepareImageRect(BOOL has_caption, const RECT& item, CRect* caption, BOOL pressed,
                         int width, int height) const;
  void RelayAsMessage(UINT message, WPARAM wparam, LPARAM lparam);

  BOOL m_bIsCheckBox = FALSE;
  int m_nImageMarginX = 3;
  int m_nImageMarginY = 3;
  CPoint m_ptPressedOffset{1, 1};
  BOOL m_bIsFlat = TRUE;
  BOOL m_bMouseOnButton = FALSE;
  BOOL m_bDrawTransparent = FALSE;
  BOOL m_bIsPressed = FALSE;
  BOOL m_bIsFocused = FALSE;
  BOOL m_bIsDisabled = FALSE;
  BOOL m_bIsDefault = FALSE;
  BOOL m_bDrawBorder = TRUE;
  BOOL m_bDrawFlatFocus = TRUE;
  COLORREF m_crOverBack = 0, m_crOverText = 0;
  COLORREF m_crNormalBack = 0, m_crNormalText = 0;
  COLORREF m_crFocusBack = 0, m_crFocusText = 0;
  CToolTipCtrl m_ToolTip;
  HDC m_hCacheDC = nullptr;
  HBITMAP m_hCacheBitmap = nullptr;
  HGDIOBJ m_hCacheOld = nullptr;
  BOOL m_bChecked = FALSE;
  BOOL m_bFocusLostToDisable = FALSE;
  UINT m_nTypeStyle = 15;
  IconSlot m_icons[2];
};
