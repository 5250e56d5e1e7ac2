// The dialog manager's state of each dialog, shared by its source files.
#pragma once

#include <memory>

#include "platform/controls/control_types.h"
#include "platform/controls/modal_owner.h"

namespace platform::dialogs {

struct DialogState {
  HFONT font = nullptr;
  bool own_font = false;
  SIZE units{};
  int template_id = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int def_id = 0;  // 0: the default push button found among the controls, else IDOK
  HWND saved_focus = nullptr;
  ModalOwnerHold* owner_hold = nullptr;  // a modal dialog's hold on its owner while it runs
};

std::shared_ptr<DialogState> StateOf(HWND dialog);
void InstallDialogKeys();
// Moves the focus to a control as the dialog manager does (selecting an edit's whole text).
void FocusControl(HWND dialog, HWND control);

}  // namespace platform::dialogs
