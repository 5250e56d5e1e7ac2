// The "ComboBox" class: CBS_DROPDOWN (a real "Edit" child, id 1001, which may be made read-only)
// and CBS_DROPDOWNLIST (the chosen item drawn in the field), each with a drop-down "ComboLBox"
// list (id 1000) that is a popup shown without activation, so the focus stays in the field.
// Answers the CB_* messages by asking its list or edit (CB_FINDSTRINGEXACT searches from an
// index and wraps round; CB_GETLBTEXT has no size: ask CB_GETLBTEXTLEN first), CB_LIMITTEXT,
// CB_SHOWDROPDOWN, CB_GETDROPPEDSTATE, CB_GETDROPPEDCONTROLRECT, WM_SETTEXT/GETTEXT and
// WM_GETDLGCODE. A click on the field or its button, F4 and Alt+Down open and close the list;
// Up/Down change the choice; Enter takes and Esc drops the highlighted item of an open list.
// Sends CBN_SELCHANGE (user changes only), CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELENDOK,
// CBN_SELENDCANCEL, CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_SETFOCUS and CBN_KILLFOCUS.
#pragma once

#include "platform/controls/control_base.h"

struct COMBOBOXINFO {
  DWORD cbSize;
  RECT rcItem;
  RECT rcButton;
  DWORD stateButton;
  HWND hwndCombo;
  HWND hwndItem;  // the edit, or the combo box itself for a drop-down list
  HWND hwndList;
};
using PCOMBOBOXINFO = COMBOBOXINFO*;
// cbSize must be sizeof(COMBOBOXINFO).
BOOL GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info);

namespace platform::controls {

inline constexpr int kComboEditId = 1001;
inline constexpr int kComboListId = 1000;

class ComboBox final : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void Info(COMBOBOXINFO* info) const;

 private:
  DWORD Kind() const { return Style() & 3; }
  bool HasEdit() const { return Kind() == CBS_DROPDOWN || Kind() == CBS_SIMPLE; }
  LRESULT ToList(UINT msg, WPARAM wparam, LPARAM lparam) const;

  LRESULT OnCreate(const CREATESTRUCTA* cs);
  LRESULT OnDialogCode(const MSG* msg) const;
  LRESULT OnSetCurSel(WPARAM index);
  LRESULT OnSetText(const char* text);
  LRESULT OnGetText(WPARAM size, char* buffer) const;
  LRESULT OnGetTextLength() const;
  void OnCommand(WPARAM wparam, LPARAM lparam);
  void OnButtonDown(POINT p);
  bool OnKeyDown(WPARAM key, bool alt);
  void OnChar(WPARAM ch);
  void OnFocus(bool gained, HWND other);

  // Opens or closes the list; closing with `take` keeps the highlighted item (CBN_SELENDOK),
  // otherwise restores the choice made before it opened (CBN_SELENDCANCEL).
  void Drop();
  void Close(bool take);
  // A choice made by the user: the list, the edit's text, CBN_SELCHANGE.
  void UserChoose(int index);
  void UpdateEditText();
  std::string ItemText(int index) const;
  RECT ButtonRect() const;
  void Paint(HDC hdc) override;

  HWND edit_ = nullptr;
  HWND list_ = nullptr;
  int dropped_height_ = 100;
  bool dropped_ = false;
  bool focused_ = false;
  int sel_at_drop_ = -1;
};

}  // namespace platform::controls
