// CDialog: dialogs from the module's templates, modal (the framework's own loop, the owner
// disabled meanwhile and enabled again on every path) or modeless.
#pragma once

#include "platform/controls/dialog.h"
#include "platform/controls/modal_owner.h"
#include "platform/framework/afx_ddx.h"

// The dialog procedure behind the framework's window procedure for dialogs: WM_INITDIALOG goes
// to the CDialog object attached to the window; everything else gets the dialog manager's
// defaults.
INT_PTR AfxDialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Holds a window of this process disabled while a modal window runs (platform::ModalOwnerHold);
// it is enabled again when this goes (on every path) or at Release, once no other modal window
// holds it.
class AfxOwnerDisabled {
 public:
  explicit AfxOwnerDisabled(HWND owner);
  ~AfxOwnerDisabled() { Release(); }
  AfxOwnerDisabled(const AfxOwnerDisabled&) = delete;
  AfxOwnerDisabled& operator=(const AfxOwnerDisabled&) = delete;
  void Release();

 private:
  platform::ModalOwnerHold hold_;
};

// The owner of a modal window: the parent's top-level window, else the main window's.
HWND AfxModalOwner(CWnd* parent);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT template_id, CWnd* parent = nullptr)
      : m_nIDTemplate(template_id), m_pParentWnd(parent) {}

  // Runs the dialog of the template. The owner is the parent given, else the main window; it
  // is disabled while the dialog runs. Answers EndDialog's value, or -1 when the dialog could
  // not be made.
  virtual INT_PTR DoModal();
  // A modeless dialog; FALSE when it could not be made.
  virtual BOOL Create(UINT template_id, CWnd* parent = nullptr);

  // Fills the controls (UpdateData(FALSE)); TRUE lets the dialog manager put the focus on the
  // first control, FALSE after a handler set the focus itself.
  virtual BOOL OnInitDialog();
  // Reads and checks the controls, then ends with IDOK; a failed check keeps the dialog open.
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);

  void GotoDlgCtrl(CWnd* control);
  void NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
  void PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
  void SetDefID(UINT id) { SendMessage(DM_SETDEFID, id); }
  DWORD GetDefID() const { return static_cast<DWORD>(SendMessage(DM_GETDEFID)); }
  BOOL PreTranslateMessage(MSG* msg) override;

  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
  // Makes the dialog window with this object attached from its first message.
  BOOL CreateDialogWindow(HWND owner);

 protected:
  // Makes the dialog owned by owner (may be null), disables that owner for the run and destroys
  // the dialog before the owner is enabled again. DoModal's result.
  INT_PTR RunModalOver(HWND owner);
};
