// CXListCtrl: the owner-drawn report list of the number-selection dialogs. Every cell of a row has
// a record of its own (colours, image, bold, check box, the row's enabled flag and item data in
// column 0's record), drawn by the list itself through custom draw. A click on a cell's check box
// flips it and sends the registered message "WM_XLISTCTRL_CHECKBOX_CLICKED" (row, column) to the
// parent; a click on a column whose header carries a check image checks or clears the whole
// column. A list without rows shows a short text below the header.
//
// A row's records are sized by the column count when the row is inserted; every operation checks
// the column against that stored size, so columns added later never reach past a row's records.
// The list owns the records: they go with their row (LVN_DELETEITEM) and with the window.
// Lives on its dialog's thread.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_gdi.h"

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
  COLORREF text_colour = 0;
  COLORREF background_colour = 0;
  int check = -1;       // -1 no check box, 0 clear, 1 checked
  DWORD item_data = 0;  // column 0's record only
};

// An off-screen context for a screen context's clip box, copied back when it goes; a printer
// context is drawn on directly.
class CMemDC : public CDC {
 public:
  explicit CMemDC(CDC* target);
  ~CMemDC() override;
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

 private:
  CDC* m_target;
  CBitmap m_bitmap;
  HGDIOBJ m_oldBitmap = nullptr;
  CRect m_clip;
  bool m_offScreen = false;
};

// The header of the family. Both deliverables leave it unattached to the list's own header
// window (the common control draws the header), so it only keeps the look it would paint with.
class CXHeaderCtrl : public CHeaderCtrl {
 public:
  CXHeaderCtrl();
  // Keeps the width and height of the list's first image.
  void SetImageList(HIMAGELIST images);
  int ImageWidth() const { return m_imageWidth; }
  int ImageHeight() const { return m_imageHeight; }

 private:
  BOOL m_doubleBuffer = TRUE;
  int m_spacing = 6;
  int m_imageWidth = 0;
  int m_imageHeight = 0;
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

  int GetColumns() const;
  // The header item's image: 0 no check image, 1 clear, 2 checked (-1 / 0 out of range).
  int GetHeaderCheckedState(int column) const;
  BOOL SetHeaderCheckedState(int column, int state);
  int CountCheckedItems(int column) const;

  const std::string& GetEmptyText() const { return m_emptyText; }
  CXHeaderCtrl& GetXHeader() { return m_header; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  using Records = std::vector<XListCellRecord>;
  Records* RowRecords(int row) const;
  XListCellRecord* Cell(int row, int column) const;
  void RedrawCell(int row, int column);
  void UpdateHeaderCheck(int column);
  void FreeAllRecords();

  bool OnLButtonDown(POINT point);
  void OnPaintEmpty();
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  void OnColumnClick(int column);
  void ReadColours();
  void GetDrawColours(int row, int column, COLORREF& text, COLORREF& background) const;
  void DrawText(HDC dc, int row, int column, RECT rect, COLORREF text, COLORREF background,
                const XListCellRecord& cell, int image_indent);
  void DrawImage(HDC dc, int row, int column, RECT rect, COLORREF text, COLORREF background,
                 const XListCellRecord& cell);
  void DrawCheckbox(HDC dc, int row, int column, RECT rect, COLORREF text, COLORREF background,
                    const XListCellRecord& cell);

  std::string m_emptyText;
  CXHeaderCtrl m_header;
  COLORREF m_buttonFace = 0, m_buttonHighlight = 0, m_buttonShadow = 0, m_buttonText = 0;
  COLORREF m_greyText = 0, m_highlight = 0, m_highlightText = 0, m_window = 0, m_windowText = 0;
};
