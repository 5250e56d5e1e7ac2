// CControlPos: moves and stretches a dialog's controls as the dialog is resized. Each control
// has anchor flags: 1 follow horizontally, 2 follow vertically, 4 grow horizontally, 8 grow
// vertically (combinable). Sizes below the size the dialog had when it was attached count as
// that size, so a shrunk dialog leaves its controls where they were at the start and growing it
// again moves them from there. The owner calls RepositionControls from its WM_SIZE.
//
// Controls are kept by handle; one destroyed before a layout is skipped and forgotten. Lives on
// the dialog's window thread.
#pragma once

#include <vector>

#include "platform/framework/afx_wnd.h"

#define CP_MOVE_HORIZONTAL 1
#define CP_MOVE_VERTICAL 2
#define CP_RESIZE_HORIZONTAL 4
#define CP_RESIZE_VERTICAL 8

class CControlPos {
 public:
  explicit CControlPos(CWnd* parent = nullptr);
  virtual ~CControlPos();
  CControlPos(const CControlPos&) = delete;
  CControlPos& operator=(const CControlPos&) = delete;

  // Takes the parent's client size as the initial and the last size.
  void AttachParent(CWnd* parent);
  // False when the control or the parent is missing.
  BOOL AddControlWnd(CWnd* control, DWORD flags);
  BOOL AddControlWnd(HWND control, DWORD flags);
  // False without a parent (or without such an item).
  BOOL AddControlById(UINT id, DWORD flags);
  void RemoveAllControls();
  virtual void RepositionControls();
  virtual void StoreParentSize();

  size_t GetControlCount() const { return m_entries.size(); }

 private:
  struct Entry {
    HWND control;
    DWORD flags;
  };
  CWnd* m_pParent = nullptr;
  int m_nOldWidth = 0;
  int m_nOldHeight = 0;
  int m_nOriginalWidth = 0;
  int m_nOriginalHeight = 0;
  std::vector<Entry> m_entries;
};
