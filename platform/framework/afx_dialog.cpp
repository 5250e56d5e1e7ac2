/*
 * Runs dialog windows for CDialog objects, modal or modeless, and hands the dialog manager's first
 * message to the attached object. Both ways of opening go through CreateDialogWindow; a modal run
 * also holds the owner disabled and stays in the framework's loop until EndDialog gives it a
 * result. IDOK and IDCANCEL reach EndDialog through the message map, IDOK only after the controls
 * pass UpdateData(TRUE).
 */
#include "platform/framework/afx_dialog.h"

#include "platform/framework/afx_app.h"
#include "platform/resources/resources.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

INT_PTR AfxDialogProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd));
  if (dialog == nullptr) return TRUE;
  try {
    return dialog->OnInitDialog();
  } catch (CException* e) {
    // No exception may unwind through the system's window-procedure frames, so it is reported and
    // freed here; TRUE lets the dialog manager set the initial focus.
    AfxReportWndProcException(e, AfxGetCurrentMessage());
    e->Delete();
    return TRUE;
  }
}

AfxOwnerDisabled::AfxOwnerDisabled(HWND owner) : hold_(owner) {}

void AfxOwnerDisabled::Release() {
  hold_.Release();
}

HWND AfxModalOwner(CWnd* parent) {
  HWND owner = parent != nullptr ? parent->m_hWnd : nullptr;
  if (owner == nullptr) {
    CWnd* main = AfxGetMainWnd();
    owner = main != nullptr ? main->m_hWnd : nullptr;
  }
  // Disabling only a child window would leave the frame around it usable, so the owner is always
  // the top-level window.
  if (owner != nullptr) owner = CWnd::FromHandle(owner)->GetTopLevelParent()->m_hWnd;
  return owner;
}

BOOL CDialog::CreateDialogWindow(HWND owner) {
  // Attached at the dialog's first message, so WM_INITDIALOG already finds this object.
  const UINT id = m_nIDTemplate;
  return AfxCreateAttached(this, [owner, id] {
           return CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), owner,
                                     &AfxDialogProc, 0);
         }) != nullptr;
}

INT_PTR CDialog::DoModal() {
  return RunModalOver(AfxModalOwner(m_pParentWnd));
}

INT_PTR CDialog::RunModalOver(HWND owner) {
  AfxOwnerDisabled disabled(owner);
  if (!CreateDialogWindow(owner)) return -1;
  // Kept apart from m_hWnd because a handler may destroy the window during the loop; IsWindow then
  // skips the hiding and destroying.
  const HWND self = m_hWnd;
  m_nModalResult = -1;
  const int result = RunModalLoop(MLF_SHOWONIDLE);
  // The owner comes back before the dialog goes, so it can take the activation.
  if (::IsWindow(self))
    ::SetWindowPos(self, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  disabled.Release();
  if (::IsWindow(self)) ::DestroyWindow(self);
  return result;
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  m_nIDTemplate = template_id;
  m_pParentWnd = parent;
  return CreateDialogWindow(parent != nullptr ? parent->m_hWnd : nullptr);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) {
  if (m_nFlags & WF_MODALLOOP) {
    EndModalLoop(result);
  } else {
    ::EndDialog(m_hWnd, result);
  }
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control != nullptr)
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  // IsDialogMessage also dispatches what it takes, so TRUE must keep the caller from dispatching
  // the message again. Tab, Enter and Esc work through it.
  return ::IsDialogMessageA(m_hWnd, msg);
}
