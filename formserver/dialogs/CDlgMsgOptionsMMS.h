// CDlgMsgOptionsMMS: Image Options of an MMS, the JPEG quality (0 to 100 in steps of 10) and the
// picture size class (0 small, 1 medium, 2 large) on two sliders, each size labelled with its
// configured width and height. The opener sets m_nQuality and m_nImageSize, runs RunModal with its
// view as parent and, on IDOK, applies both. F1 opens the general online help.
//
// Lives on the opener's stack for one RunModal on the user-interface thread.
#pragma once

#include "common/shared/controls/CCustomText.h"
#include "formserver/dialogs/KrDialogSupport.h"
#include "platform/framework/afx_controls.h"

class CDlgMsgOptionsMMS : public CKrFormDialog {
 public:
  CDlgMsgOptionsMMS();
  ~CDlgMsgOptionsMMS() override;

  // IDOK after OK, IDCANCEL after Cancel or Escape.
  virtual INT_PTR RunModal(CWnd* parent);

  int m_nQuality = 50;
  int m_nImageSize = 1;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  void SetIconOf(int id, HICON& icon, const char* file, UINT resource);

  CSliderCtrl m_sliderQuality;
  CCustomText m_textQuality;
  CSliderCtrl m_sliderSize;
  CCustomText m_textSize;
  HICON m_hSmallIcon = nullptr;
  HICON m_hQualityIcon = nullptr;
  HICON m_hSizeIcon = nullptr;
};
