// The "Button" class: push and default push buttons, check boxes (auto, 3-state), radio buttons
// (an auto radio button clears the others of its group), group boxes, icon and bitmap faces
// (BM_SETIMAGE) and owner-drawn buttons (WM_DRAWITEM to the parent).
// Answers BM_GETCHECK/SETCHECK/GETSTATE/SETSTATE/SETSTYLE/CLICK/GETIMAGE/SETIMAGE and
// WM_GETDLGCODE; a press captures the mouse and clicks on release inside, Space clicks too.
// Sends BN_CLICKED (BN_SETFOCUS/BN_KILLFOCUS with BS_NOTIFY); asks WM_CTLCOLORBTN (push buttons)
// or WM_CTLCOLORSTATIC (the others). A disabled button is silent.
#pragma once

#include "platform/controls/control_base.h"

namespace platform::controls {

class Button final : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  DWORD Type() const { return Style() & BS_TYPEMASK; }
  bool IsPush() const;
  bool IsRadio() const;
  bool IsCheck() const;
  LRESULT OnDialogCode() const;
  void OnSetCheck(WPARAM state);
  void OnSetState(bool pushed);
  void OnSetStyle(DWORD style, bool redraw);
  void OnButtonDown();
  void OnMouseMove(LPARAM lparam);
  void OnButtonUp(LPARAM lparam);
  void OnKeyDown(WPARAM key);
  void OnKeyUp(WPARAM key);
  void OnFocus(bool gained);
  // The click: changes an automatic check state, then BN_CLICKED.
  void Click();
  void UncheckGroupSiblings();
  void Paint(HDC hdc) override;
  void PaintPush(HDC hdc, const RECT& client, bool enabled);
  void PaintCheckOrRadio(HDC hdc, const RECT& client, bool enabled);
  void PaintGroup(HDC hdc, const RECT& client, bool enabled);
  void PaintOwnerDrawn(HDC hdc, const RECT& client, UINT action);
  void PaintLabel(HDC hdc, RECT area, UINT align, bool enabled);

  int check_ = BST_UNCHECKED;
  bool pushed_ = false;
  bool focused_ = false;
  bool tracking_ = false;
  bool space_down_ = false;
  HANDLE image_ = nullptr;
};

}  // namespace platform::controls
