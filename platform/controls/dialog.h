// The dialog manager: dialogs from compiled templates (resources, or a template in memory) in
// the class "#32770" with DefDlgProcA; modal loops; the keyboard of IsDialogMessageA (Tab and
// Shift+Tab, arrows inside a group, Enter to the focused or default push button, Esc to IDCANCEL,
// mnemonics, all as each control's WM_GETDLGCODE allows); dialog base units.
//
// Dialog units: the template font (every face maps to DejaVu) gives the base units as the
// average width of "A".."Z", "a".."z" (rounded) and the font's height; without a font,
// GetDialogBaseUnits. Templates give client sizes (there is no non-client area).
//
// A modal dialog disables its owner when the owner belongs to this process (never a window of
// another process), calls RunModalIdleHook each time its queue is empty, re-enables the owner
// before the dialog goes, and answers EndDialog's value (-1 when the dialog was destroyed
// without EndDialog, or when it could not be made). The interaction provider hears
// OnDialogShown with the template id once WM_INITDIALOG is done.
#pragma once

#include "platform/controls/control_types.h"
#include "platform/controls/message_box.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
};
#pragma pack(pop)
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;

// Missing template: -1 with ERROR_RESOURCE_NAME_NOT_FOUND and no window left.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner,
                                DLGPROC proc, LPARAM param);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner,
                                DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// LOWORD the horizontal, HIWORD the vertical base unit of the system font.
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, LPRECT rect);

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the others from `first` to `last`.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

namespace platform {

// The base units of a font (DEFAULT_GUI_FONT's when null): the average width of the letters and
// the font height.
SIZE DialogBaseUnitsOf(HFONT font);
// The template id a dialog was made from (0 for one from memory or a window that is no dialog).
int DialogTemplateId(HWND dialog);
// The dialog's font (null: the system font).
HFONT DialogFont(HWND dialog);
// Whether a dialog is running its modal loop.
bool IsModalDialog(HWND dialog);
// Ends the modal loop running for a window from outside: a dialog box's (EndDialog) or a loop
// registered for it (ModalLoopRegistration: the framework's). False when neither runs for it (a
// menu or message box, which end by their own keys).
bool EndModalWindow(HWND window, INT_PTR result);

}  // namespace platform
