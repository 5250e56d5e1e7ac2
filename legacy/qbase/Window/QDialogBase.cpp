#include "legacy/qbase/Window/QDialogBase.h"

#include "legacy/qbase/Application/QApp.h"
#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/controls/dialog.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// The dialog being started: the QApp object keeps it in a program; a library (or a program
// without one) uses this module's own slot.
QDialogBase* g_moduleSlot = nullptr;

QDialogBase*& CreationSlot() {
  if (QApp* app = QApp::GetApp()) return app->m_dialogUnderCreation;
  return g_moduleSlot;
}

}  // namespace

INT_PTR QDialogBase::DoModal(LPCSTR template_name, HWND parent, LPARAM init_param) {
  CreationSlot() = this;
  const INT_PTR result = DialogBoxParamA(QGlobalData::GetInstance(), template_name, parent,
                                         &QDialogBase::DialogProc, init_param);
  // A dialog that never reached WM_INITDIALOG leaves no object behind for the next one.
  if (CreationSlot() == this) CreationSlot() = nullptr;
  return result;
}

void QDialogBase::EndDialog(INT_PTR result) {
  // The handle is needed for the call; the dialog forgets it at WM_DESTROY.
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

INT_PTR QDialogBase::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* dialog = reinterpret_cast<QDialogBase*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (dialog == nullptr) {
    if (message != WM_INITDIALOG) return 0;
    QDialogBase*& slot = CreationSlot();
    dialog = slot;
    slot = nullptr;
    if (dialog == nullptr) return 0;
    SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    dialog->m_hWnd = hwnd;
  }
  LRESULT result = 0;
  dialog->HandleMessage(hwnd, message, wParam, lParam, result, 0);
  if (message == WM_DESTROY) dialog->m_hWnd = nullptr;
  return result;
}
