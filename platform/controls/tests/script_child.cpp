// A program with a dialog for UI script tests: it knows nothing of scripts. On OK it prints what
// the dialog holds; the exit code is the dialog's result.
#include <cstdio>
#include <string>

#include "platform/controls/combo_box.h"
#include "platform/controls/dialog.h"
#include "platform/controls/file_dialog.h"
#include "platform/controls/list_box.h"
#include "platform/controls/menu.h"
#include "platform/controls/message_box.h"
#include "platform/module/library.h"
#include "platform/window/window.h"
#include "script_child_ids.h"

namespace {

// Shows a modal dialog whose buttons each open another kind of window: a message box, a popup
// menu, a file dialog or a second dialog. ChildProc fills the lists and passes each WM_COMMAND to
// Command, which writes the outcome to IDC_ANSWER. The second dialog hands its text back through
// this shared string, set before it ends. OK prints the contents, and main returns the dialog's
// result.
std::string note;

std::string ItemText(HWND dialog, int id) {
  // Text beyond 511 characters is cut; an item without text gives an empty string.
  char buffer[512] = {};
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}

INT_PTR SecondProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wparam) == IDOK) {
    // Read before EndDialog, as the control is gone once DialogBoxParamA has returned.
    note = ItemText(dialog, IDC_NOTE);
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

void Command(HWND dialog, int id) {
  switch (id) {
    case IDC_ASK: {
      const int answer =
          MessageBoxA(dialog, "Send it now?", "Script child", MB_YESNO | MB_ICONQUESTION);
      SetDlgItemTextA(dialog, IDC_ANSWER, answer == IDYES ? "yes" : "no");
      break;
    }
    case IDC_CHOOSE: {
      HMENU menu = CreatePopupMenu();
      AppendMenuA(menu, MF_STRING, ID_POPUP_FIRST, "&First");
      AppendMenuA(menu, MF_STRING, ID_POPUP_SECOND, "&Second");
      // With TPM_RETURNCMD the chosen id is returned instead of being sent as WM_COMMAND: "&First"
      // gives "popup 401", a dismissed menu "popup 0".
      const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, dialog, nullptr);
      DestroyMenu(menu);
      SetDlgItemTextA(dialog, IDC_ANSWER, ("popup " + std::to_string(chosen)).c_str());
      break;
    }
    case IDC_BROWSE: {
      // Must start empty, since the dialog takes the buffer's contents as the first file name.
      char file[260] = {};
      OPENFILENAMEA ofn{};
      ofn.lStructSize = sizeof ofn;
      ofn.hwndOwner = dialog;
      // Pairs of name and pattern; the literal's own terminator supplies the second zero that ends
      // the list.
      ofn.lpstrFilter = "Texts (*.txt)\0*.txt\0";
      ofn.nFilterIndex = 1;
      ofn.lpstrFile = file;
      ofn.nMaxFile = sizeof file;
      ofn.lpstrTitle = "Pick a text";
      ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
      SetDlgItemTextA(dialog, IDC_ANSWER, GetOpenFileNameA(&ofn) ? file : "cancelled");
      break;
    }
    case IDC_MORE:
      // Returns after SecondProc has ended its dialog, so note is up to date on the next line.
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SECOND), dialog, &SecondProc,
                      0);
      SetDlgItemTextA(dialog, IDC_ANSWER, ("note " + note).c_str());
      break;
    case ID_SAY_HELLO:
      SetDlgItemTextA(dialog, IDC_ANSWER, "hello");
      break;
    case IDOK:
      // A list without a selection prints -1.
      std::printf("name=%s late=%u colour=%d kind=%d answer=%s\n",
                  ItemText(dialog, IDC_NAME).c_str(), IsDlgButtonChecked(dialog, IDC_LATE),
                  static_cast<int>(SendDlgItemMessageA(dialog, IDC_COLOURS, LB_GETCURSEL, 0, 0)),
                  static_cast<int>(SendDlgItemMessageA(dialog, IDC_KIND, CB_GETCURSEL, 0, 0)),
                  ItemText(dialog, IDC_ANSWER).c_str());
      EndDialog(dialog, IDOK);
      break;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      break;
  }
}

INT_PTR ChildProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      for (const char* colour : {"Red", "Green", "Blue"})
        SendDlgItemMessageA(dialog, IDC_COLOURS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(colour));
      for (const char* kind : {"One", "Two", "Three"})
        SendDlgItemMessageA(dialog, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
      ShowWindow(GetDlgItem(dialog, IDC_HIDDEN), SW_HIDE);
      return TRUE;
    case WM_COMMAND:
      // The low word is the id for controls and menu items alike; ids without a case fall through
      // unused.
      Command(dialog, LOWORD(wparam));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int main() {
  const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CHILD),
                                         nullptr, &ChildProc, 0);
  std::fflush(stdout);
  // IDOK gives 1 and IDCANCEL 2.
  return static_cast<int>(result);
}
