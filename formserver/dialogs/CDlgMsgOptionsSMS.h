// CDlgMsgOptionsSMS: Schedule Message, behind the composer frame's command of that name. The user
// chooses between sending at once and sending at a local date and time that must lie in a later
// minute than the current one; a time that does not is refused with an error box and the dialog
// stays open. The opener sets m_bScheduled and m_dtScheduled (local time) before DoModal and reads
// them after IDOK; after IDCANCEL nothing was changed. Return runs the OK handling once.
//
// Lives on the opener's stack for one modal run on the user-interface thread.
#pragma once

#include "formserver/dialogs/KrDialogSupport.h"
#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_datetime.h"

class CDlgMsgOptionsSMS : public CKrFormDialog {
 public:
  explicit CDlgMsgOptionsSMS(CWnd* parent = nullptr);
  ~CDlgMsgOptionsSMS() override;

  bool m_bScheduled = false;
  // Whole minutes of local time; invalid when the opener could not convert its time.
  COleDateTime m_dtScheduled;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnBnClickedOk();
  void OnSendImmediately();
  void OnSendAt();
  DECLARE_MESSAGE_MAP()

 private:
  void LoadTexts();
  void InitSchedule();
  void EnablePickers(bool enable);

  HICON m_hIcon = nullptr;
  CStatic m_icon;
  CDateTimeCtrl m_ctrlDate;
  CDateTimeCtrl m_ctrlTime;
  CButton m_radioNow;
  CButton m_radioAt;
  COleDateTime m_dtDate;
  COleDateTime m_dtTime;
};
