// CXListCtrl: the owner-drawn report list of the number-selection dialogs. Every cell of a row has
// a record of its own (colours, image, bold, check box, choice list, progress bar, tool-tip text,
// the row's enabled flag and item data in column 0's record), drawn by the list itself through
// custom draw. A click on a cell's check box flips it and sends the registered message
// "WM_XLISTCTRL_CHECKBOX_CLICKED" (row, column) to the parent; a click on a column whose header
// carries a check image checks or clears the whole column. A choice cell of the selected row shows
// a drop-down button; pressing it opens a CCellComboList below the cell, and the choice committed
// there (Enter or a click) becomes the cell's text and is announced with
// "WM_XLISTCTRL_COMBO_SELECTION" (row, column); Esc or a click elsewhere restores the text the cell
// had. Resting the pointer on a cell shows the cell's tool-tip text. A list without rows shows a
// short text below the header.
//
// A row's records are sized by the column count when the row is inserted; every operation checks
// the column against that stored size, so columns added later never reach past a row's records.
// The list owns the records: they go with their row (LVN_DELETEITEM) and with the window.
// Lives on its dialog's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/shared/xlist/XHeaderCtrl.h"
#include "platform/controls/tool_tip.h"
#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_gdi.h"

class CCellComboList;

// The six registered messages of the list family. Their numbers belong to the user's session, so
// they are asked for when used rather than fixed at load.
UINT XListCheckboxClickedMessage();  // "WM_XLISTCTRL_CHECKBOX_CLICKED": row / column
UINT XListComboSelectionMessage();   // "WM_XLISTCTRL_COMBO_SELECTION": row / column
UINT XComboListReturnMessage();      // "WM_XCOMBOLIST_VK_RETURN"
UINT XComboListEscapeMessage();      // "WM_XCOMBOLIST_VK_ESCAPE"
UINT XComboListKeyDownMessage();     // "WM_XCOMBOLIST_KEYDOWN"
UINT XComboListButtonUpMessage();    // "WM_XCOMBOLIST_LBUTTONUP"
// Registers all six (the module's start-up does so once).
void RegisterXListMessages();

struct XListCellRecord {
  int enabled = 1;  // only column 0's record counts, for the whole row
  int bold = 0;
  int image = -1;  // index into the list's small image list; -1: none
  std::string tooltip;
  int combo = 0;                     // a drop-down choice cell
  int combo_pressed = 0;             // its drop-down button is down
  std::vector<std::string> choices;  // what the drop-down offers
  int visible_lines = 10;            // the drop-down's height in rows
  int default_choice = 0;            // the choice shown while the cell's text is empty
  COLORREF text_colour = 0;
  COLORREF background_colour = 0;
  int progress = 0;           // a progress bar
  int percent = 0;            // 0-100
  std::string progress_text;  // the label: "%d" stands for the percent; empty: "%d%%"
  int show_progress_text = 1;
  int check = -1;       // -1 no check box, 0 clear, 1 checked
  DWORD item_data = 0;  // column 0's record only
};

class CXListCtrl : public CListCtrl {
 public:
  CXListCtrl();
  ~CXListCtrl() override;

  // A row with fresh records, column 0's taking the colours (and no image): the new row, or -1
  // for a negative row, a list without columns or a failed insertion.
  int InsertItem(int row, LPCTSTR text, COLORREF text_colour, COLORREF background_colour);
  // As above with the window colours, then the image of column 0.
  int InsertItem(int row, LPCTSTR text, int image = -1);

  BOOL SetItemText(int row, int column, LPCTSTR text);
  BOOL SetItemImage(int row, int column, int image);
  // -1 removes the box, 0 clears, 1 checks; updates the column's header check image.
  BOOL SetCheckbox(int row, int column, int state);
  int GetCheckbox(int row, int column) const;
  BOOL SetBold(int row, int column, BOOL bold);
  BOOL GetBold(int row, int column) const;
  // A disabled row draws grey and swallows clicks.
  BOOL SetEnabled(int row, BOOL enabled);
  BOOL GetEnabled(int row) const;
  BOOL SetItemData(int row, DWORD value);
  DWORD GetItemData(int row) const;

  // Makes the cell a choice cell offering `choices` (a copy is kept), its drop-down
  // `visible_lines` rows high, showing choice `default_choice` while its text is empty; FALSE
  // turns it back into a text cell.
  BOOL SetComboBox(int row, int column, BOOL enable, const std::vector<std::string>& choices,
                   int visible_lines = 10, int default_choice = 0);
  BOOL IsComboBox(int row, int column) const;
  // Makes the cell a progress bar at 0 %; `label` has one "%d" for the percent (empty:
  // "%d%"); with `show_text` FALSE the bar has no label.
  BOOL SetProgress(int row, int column, BOOL show_text = TRUE, LPCTSTR label = nullptr);
  // The bar's value, clamped to 0-100 (FALSE for a cell that is no progress bar).
  BOOL UpdateProgress(int row, int column, int percent);
  BOOL DeleteProgress(int row, int column);
  // The bar's value, -1 for a cell that is no progress bar.
  int GetProgress(int row, int column) const;
  // Tool-tip text of a cell (empty: no tip).
  BOOL SetItemToolTipText(int row, int column, LPCTSTR text);
  std::string GetItemToolTipText(int row, int column) const;

  int GetColumns() const;
  // The header item's image: 0 no check image, 1 clear, 2 checked (-1 / 0 out of range).
  int GetHeaderCheckedState(int column) const;
  BOOL SetHeaderCheckedState(int column, int state);
  int CountCheckedItems(int column) const;

  const std::string& GetEmptyText() const { return m_emptyText; }
  CXHeaderCtrl& GetXHeader() { return m_header; }
  // The list box of the open drop-down (null while none is open).
  HWND GetDropDownList() const;
  // The tool tip the list shows its cells' texts with (null until the pointer first came).
  HWND GetToolTips() const { return m_toolTip; }

  // The tool under a point of the client area: row * 1000 + column + 1 for a cell's label,
  // with the whole client area as its rectangle and its text asked for; -1 elsewhere.
  int OnToolHitTest(POINT point, TOOLINFOA* info) const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  void PreSubclassWindow() override;

 private:
  using Records = std::vector<XListCellRecord>;
  Records* RowRecords(int row) const;
  XListCellRecord* Cell(int row, int column) const;
  RECT CellRect(int row, int column) const;
  void EndFirstColumnAtTheSecond(int row, int column, RECT& rect) const;
  void RedrawCell(int row, int column);
  void UpdateHeaderCheck(int column);
  void FreeAllRecords();
  void AttachHeader();
  HWND Notified() const;

  bool OnLButtonDown(POINT point);
  void OnPaintEmpty();
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  void OnColumnClick(int column);
  void OnTimer(UINT_PTR id);
  bool OnComboListMessage(UINT message);
  void ReadColours();
  void GetDrawColours(int row, int column, COLORREF& text, COLORREF& background) const;
  void DrawText(HDC dc, int row, int column, RECT rect, COLORREF text, COLORREF background,
                const XListCellRecord& cell, int image_indent);
  void DrawImage(HDC dc, int row, int column, RECT rect, COLORREF text, COLORREF background,
                 const XListCellRecord& cell);
  void DrawCheckbox(HDC dc, int row, int column, RECT rect, COLORREF text, COLORREF background,
                    const XListCellRecord& cell);
  void DrawProgress(HDC dc, RECT rect, COLORREF background, const XListCellRecord& cell,
                    bool enabled);
  void DrawComboBox(HDC dc, int row, int column, RECT rect, const XListCellRecord& cell);

  // The drop-down of the active choice cell.
  void OpenDropDown();
  void ReleaseComboButton();
  void CancelDropDown();
  void DestroyDropDown();
  std::string DropDownText() const;

  // Tool tips: the list keeps one tool, the cell under the pointer.
  void RelayToolTip(UINT message, WPARAM wparam, LPARAM lparam);
  bool OnToolTipText(NMHDR* note);

  std::string m_emptyText;
  CXHeaderCtrl m_header;
  COLORREF m_buttonFace = 0, m_buttonHighlight = 0, m_buttonShadow = 0, m_buttonText = 0;
  COLORREF m_greyText = 0, m_highlight = 0, m_highlightText = 0, m_window = 0, m_windowText = 0;

  bool m_comboButtonDown = false;
  int m_comboRow = -1, m_comboColumn = -1;
  RECT m_pressedButton{};
  bool m_openPending = false;
  bool m_releasing = false;
  std::unique_ptr<CCellComboList> m_dropDown;
  CFont m_comboFont;
  std::string m_comboSaved;

  HWND m_toolTip = nullptr;
  int m_toolId = -1;
};
