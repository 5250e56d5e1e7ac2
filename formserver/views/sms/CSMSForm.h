// CSMSForm: the SMS composer view over template 130. A compose form shows the To field, the From
// combo and a writable body; a read form shows the stored To text, the sender and the sent time
// above a read-only body. Lives on the composer window's thread; its frame is a
// KrComposerFrame, its document the frame's CKrDoc. Counting, the From default and the checks
// before sending follow sms_rules, so the status bar and the checks agree.
#pragma once

#include <memory>
#include <string>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/controls/CRichEditCtrlEx.h"
#include "formserver/views/KrComposerView.h"
#include "formserver/views/names/RecipientNames.h"
#include "formserver/views/sms/SmsRules.h"
#include "platform/framework/afx_frame.h"
#include "platform/mapi/mapi_interfaces.h"

class CKrDoc;
class KrComposerFrame;
class KrFormObject;

class CSMSForm : public CFormView, public KrComposerView {
  DECLARE_DYNCREATE(CSMSForm)

 public:
  enum FormType { kFormTypeRead = 0, kFormTypeCompose = 1, kFormTypeReply = 2 };

  CSMSForm();
  ~CSMSForm() override;

  // KrComposerView.
  Kind GetComposerKind() const override { return kSmsView; }
  int IsModified() override;
  int OnPreSubmit() override;
  int ValidateSubmission(const std::string& numbers, const std::string& texts,
                         const std::string& message, int anyInvalid, int anyValid,
                         std::string& originator) override {
    return OnValidateSubmission(numbers, texts, message, anyInvalid, anyValid, originator) ? 1 : 0;
  }
  int GetOriginator(std::string& originator) override;
  int GetRecipientList(std::string& numbers, std::string& texts, std::string& names,
                       int& anyInvalid, int& anyValid) override;
  int GetMessageText(std::string& text) override;

  // The frame shows another item in the same window.
  void InitializeForm() override;
  // SMS parts of the body times the usable recipients.
  int GetTotalSmsCount() override;
  // The checks before sending; the originator may come back as "MSISDNORIGINATOR".
  bool OnValidateSubmission(const std::string& numbers, const std::string& texts,
                            std::string message, int anyInvalid, int anyValid,
                            std::string& originator);

  int InitializeFormType();
  void FillOriginatorCombo();
  void LoadMessage();
  // Adds the signature of the selected reply-to entry to m_strBody; true: caret to the start.
  bool AddSignature(IMessage* item);
  void LayoutCtrls();
  int CountValidRecipients();
  void ResetModified();

  // Name checking of the To field: every entry becomes a recipient of the To list, a typed
  // number, an unresolved name, or is dropped.
  void OnCheckName();
  HRESULT ExtractDLMembers(CRecipient* recipient);
  static std::string ExtractNumber(const std::string& text);
  // The address-book viewer's window; with `warn` an open one is brought up under a box.
  HWND FindAddressBookViewer(bool warn);
  // The To button (flags 16 for the component) and the Address Book command (flags 0).
  void OnBnClickedToNewAddr();
  void OnAddressBook();

  int GetAllowComposing() const { return m_bAllowComposing; }
  const sms_rules::SmsLengths& GetLengths() const { return m_lengths; }
  int GetRememberedTotal() const { return m_nRememberedTotal; }

  CKrDoc* GetKrDoc() const;
  KrComposerFrame* GetComposerFrame() const;
  KrFormObject* GetFormObject() const;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnInitialUpdate() override;
  void OnBodyChange();
  void OnReplyToChanged();
  // The edit commands act on the focused To field or body.
  void OnEditUndo();
  void OnUpdateEditUndo(CCmdUI* ui);
  void OnEditRedo();
  void OnUpdateEditRedo(CCmdUI* ui);
  void OnEditCut();
  void OnUpdateEditCut(CCmdUI* ui);
  void OnEditCopy();
  void OnUpdateEditCopy(CCmdUI* ui);
  void OnEditPaste();
  void OnUpdateEditPaste(CCmdUI* ui);
  void OnEditSelectAll();
  void OnUpdateEditSelectAll(CCmdUI* ui);
  // Commands 9001 to 9010: the body takes that template.
  void OnInsertTemplate(UINT id);
  void OnSize(UINT type, int cx, int cy);
  // Stretches the fields to the view's width and the body to its bottom.
  void StretchFields();
  void RunAddressBook(LONG componentFlags);
  LRESULT OnContactValidate(WPARAM wparam, LPARAM lparam);
  LRESULT OnAutoCompleteDelKeywordReq(WPARAM wparam, LPARAM lparam);
  LRESULT OnAutoCompleteKillFocus(WPARAM wparam, LPARAM lparam);

  DECLARE_MESSAGE_MAP()

 private:
  std::string Text(const std::string& key, const std::string& fallback) const;
  sms_rules::OriginatorLabels Labels() const;
  void RefreshStatusBar();
  HWND FocusedField() const;
  static int SelectionLength(HWND field);

 public:
  int m_bAllowComposing = 1;
  int m_bInitialized = 0;
  int m_nFormType = kFormTypeCompose;
  std::string m_strValidNumbers;
  sms_rules::SmsLengths m_lengths;
  int m_nValidRecipients = 0;
  int m_nPrepaidBalance = 0;
  int m_bNoBalanceAccount = 1;
  int m_nRememberedTotal = 0;
  std::string m_strBody;
  std::string m_strTo;
  int m_bCheckingNames = 0;
  bool m_bCountryErrorShown = false;  // the missing country data was reported

  IUnknown* m_pAddressBook = nullptr;
  std::unique_ptr<CAutoCompleteHistory> m_pHistory;

  CAutoCompleteEdit m_edTo;
  CRichEditCtrlEx m_edBody;
  CComboBox m_cbFrom;
};
