// What the form server's dialogs share: icons from the installation's icon folder with the
// program's own resource as fall-back, the browser for the addresses of the text table, and the
// modal run of a dialog owned by a window of the caller.
#pragma once

#include <string>

#include "platform/framework/afx_dialog.h"

// The icon file of the installation's "Icons" folder at the size asked (0 x 0: its own size),
// else the program's icon resource of that id. Owned by the caller; null when neither loads.
HICON KrLoadDialogIcon(const std::string& file, UINT resource, int cx = 0, int cy = 0);

// Opens the address in the user's browser ("open" of "iexplore.exe" with the address). The
// addresses come from a file a user can edit, so only absolute http and https addresses are
// opened; anything else is refused and traced. An empty address opens nothing. True when opened.
bool KrOpenWebAddress(HWND owner, const std::string& address, const char* caller);
// The online help page of the text-table key ("Help.General" and the like); its default is the
// installation's online help address.
bool KrOpenOnlineHelp(HWND owner, const std::string& key, const char* caller);
std::string KrDefaultHelpAddress();

// A dialog of the form server that runs modally over a window of its opener: the opener's
// top-level window is disabled for the run (a child view cannot be disabled on its own without
// leaving its frame's menus open beneath), the dialog is made modeless and owned by it, shown
// when the loop first goes idle, and destroyed before the opener is enabled again.
class CKrFormDialog : public CDialog {
 public:
  using CDialog::CDialog;

 protected:
  // The loop's result (IDOK, IDCANCEL), or -1 when the dialog could not be made.
  INT_PTR RunOwnedModal(CWnd* parent);
};
