// CCellComboList: the drop-down of a choice cell of CXListCtrl, a bordered popup below the cell
// holding a list box of the cell's choices. It only reports to its owner list, which decides:
// Enter and a click on a choice send "WM_XCOMBOLIST_VK_RETURN" / "WM_XCOMBOLIST_LBUTTONUP" (the
// list commits the selected choice), moving keys send "WM_XCOMBOLIST_KEYDOWN" (the list shows
// the choice in the cell), Esc and the focus going elsewhere send "WM_XCOMBOLIST_VK_ESCAPE" (the
// list restores the cell). While it is open the choice under the resting pointer is selected.
// The owner list destroys it; it lives on the list's thread.
#pragma once

#include <string>

#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_wnd.h"

class CXListCtrl;

class CCellComboList : public CWnd {
 public:
  explicit CCellComboList(CXListCtrl* owner);
  ~CCellComboList() override;

  // The popup at `screen` (screen coordinates), its list in `font`.
  BOOL Create(const RECT& screen, HFONT font);
  CListBox& GetListBox() { return m_list; }
  // The selected choice's text (empty when none is selected).
  std::string GetSelectedText() const;
  // First time only: the focus to the list, the height to whole rows, the selection in view and
  // the pointer watched.
  void ShowAndSize();
  // From now on the list losing the focus is no cancel (the owner is closing the drop-down).
  void Close() { m_closing = true; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  // The list box tells its popup about keys, clicks and the focus before doing its own work.
  class ChoiceList : public CListBox {
   public:
    explicit ChoiceList(CCellComboList* popup) : m_popup(popup) {}

   protected:
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

   private:
    CCellComboList* m_popup;
  };

  void Tell(UINT message) const;
  bool OnListKey(UINT key);
  void OnListFocusLost(HWND next);
  void TrackPointer();

  ChoiceList m_list{this};
  CXListCtrl* m_owner;
  bool m_firstShow = true;
  bool m_closing = false;
};
