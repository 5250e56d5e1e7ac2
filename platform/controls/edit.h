// The "Edit" class, single and multi-line (ES_MULTILINE: lines end with "\r\n" and wrap at the
// width unless ES_AUTOHSCROLL). Keeps text, selection, limit, modify flag and a one-level undo.
// Answers WM_SETTEXT/GETTEXT/GETTEXTLENGTH (copies bounded by the size given),
// EM_GETSEL/SETSEL/REPLACESEL, EM_LIMITTEXT/GETLIMITTEXT, EM_SETREADONLY, EM_GETMODIFY/SETMODIFY,
// EM_CANUNDO/UNDO/EMPTYUNDOBUFFER, EM_GETLINECOUNT/LINEINDEX/LINELENGTH/LINEFROMCHAR/GETLINE,
// EM_GETFIRSTVISIBLELINE, EM_SCROLLCARET, EM_SET/GETPASSWORDCHAR, EM_POSFROMCHAR/CHARFROMPOS,
// EM_GETRECT, WM_CUT/COPY/PASTE/CLEAR/UNDO and WM_GETDLGCODE; typing (ES_NUMBER, ES_UPPERCASE,
// ES_LOWERCASE, ES_WANTRETURN), caret keys with Shift and Ctrl, Ctrl+A/C/V/X/Z, Shift+Delete,
// Ctrl+Insert, Shift+Insert, mouse selection and word double click.
// Sends EN_UPDATE then EN_CHANGE once per change, EN_SETFOCUS/EN_KILLFOCUS and EN_MAXTEXT; asks
// WM_CTLCOLOREDIT (WM_CTLCOLORSTATIC when read-only or disabled). The limit holds for typing,
// pasting and EM_REPLACESEL alike; WM_SETTEXT and the creation text are never cut to it.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/control_base.h"

namespace platform::controls {

class Edit final : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  struct Line {
    size_t start = 0;
    size_t length = 0;  // without the line end
  };
  bool Multi() const { return Style() & ES_MULTILINE; }
  bool ReadOnly() const { return Style() & ES_READONLY; }
  size_t SelMin() const { return std::min(anchor_, caret_); }
  size_t SelMax() const { return std::max(anchor_, caret_); }

  // The combo box this edit is the field of, else null.
  HWND ComboParent() const;
  static bool ForComboBox(WPARAM key);
  LRESULT OnCreate(const CREATESTRUCTA* cs);
  LRESULT OnSetText(const char* text);
  LRESULT OnGetText(WPARAM size, char* buffer) const;
  LRESULT OnGetSel(DWORD* start, DWORD* end) const;
  void OnSetSel(intptr_t start, intptr_t end);
  LRESULT OnDialogCode(const MSG* msg) const;
  LRESULT OnGetLine(WPARAM line, char* buffer) const;
  LRESULT OnLineIndex(intptr_t line) const;
  LRESULT OnLineLength(intptr_t index) const;
  LRESULT OnLineFromChar(intptr_t index) const;
  LRESULT OnPosFromChar(size_t index);
  LRESULT OnCharFromPos(POINT p);
  void OnChar(WPARAM ch);
  void OnKeyDown(WPARAM key);
  void OnMouseDown(POINT p, bool shift);
  void OnMouseMove(POINT p);
  void OnDoubleClick(POINT p);
  void OnFocus(bool gained);
  void OnLimit(size_t limit);

  // Replaces the selection with `text` (bounded by the limit); records undo when asked and sends
  // EN_UPDATE/EN_CHANGE. False when nothing changed or the control went away.
  bool ReplaceSelection(std::string text, bool undoable, bool notify = true);
  void Copy();
  void Paste();
  void Cut();
  void Clear();
  void Undo();
  void MoveCaret(size_t to, bool extend);
  size_t WordStart(size_t from) const;
  size_t WordEnd(size_t from) const;

  // Layout over the control's font and width.
  RECT TextArea() const;
  std::vector<Line> Layout() const;
  size_t LineOf(const std::vector<Line>& lines, size_t index) const;
  int LineHeight() const;
  int TextWidth(const std::string& s) const;
  std::string Shown(size_t start, size_t length) const;  // password characters applied
  size_t IndexAt(POINT p) const;
  POINT PointOf(size_t index) const;
  void ScrollToCaret();

  void Paint(HDC hdc) override;

  std::string text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  size_t limit_ = 30000;
  bool modified_ = false;
  bool can_undo_ = false;
  std::string undo_text_;
  size_t undo_anchor_ = 0, undo_caret_ = 0;
  char password_ = 0;
  bool focused_ = false;
  bool selecting_ = false;
  int first_line_ = 0;  // multi-line: the top visible line
  int x_offset_ = 0;    // single line: pixels scrolled to the left
};

}  // namespace platform::controls
