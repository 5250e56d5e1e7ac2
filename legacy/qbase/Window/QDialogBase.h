// The base of a program's modal dialogs. DoModal runs the dialog from a template of the module
// (the instance QGlobalData keeps) with the library's dialog procedure, which binds the dialog to
// its object at WM_INITDIALOG (kept in the window's DWLP_USER slot) and hands every later message
// to HandleMessage; messages that arrive before WM_INITDIALOG get 0 and reach no handler. The
// object does not own the dialog; it knows its window from WM_INITDIALOG until WM_DESTROY.
// Dialogs belong to the thread that runs them (the program's main thread).
#pragma once

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class QDialogBase {
 public:
  QDialogBase() = default;
  QDialogBase(const QDialogBase&) = delete;
  QDialogBase& operator=(const QDialogBase&) = delete;
  virtual ~QDialogBase() = default;

  // True when handled, with the dialog procedure's answer in `result`. `reserved` is always 0.
  virtual bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                             int reserved) {
    return false;
  }

  // Runs the dialog (a template name, or MAKEINTRESOURCEA of its id) modally: the value given to
  // EndDialog, -1 when it could not be shown.
  INT_PTR DoModal(LPCSTR template_name, HWND parent, LPARAM init_param);
  // Ends the modal loop with the result; the dialog goes after this call.
  void EndDialog(INT_PTR result);

  static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND GetHwnd() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};
