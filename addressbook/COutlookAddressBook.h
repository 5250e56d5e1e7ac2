// COutlookAddressBook: the component's own address-book window. The user picks one folder of the
// address book, sees its contacts in an owner-data list that grows while the trawler still reads
// the folder, finds a contact by typing, and moves contacts into the To, Cc and Bcc fields. The
// dialog returns the three recipient lists; Cancel leaves the caller's lists untouched.
//
// Runs modally on the component's thread. The folder records belong to the address book and are
// filled by the trawler's thread meanwhile: the dialog only reads counts and recipients by index
// and refreshes its count every 500 ms. The recipient fields' messages (details, validate,
// delete) carry a pointer: they are acted on only when this process sent them for one of the
// three fields.
#pragma once

#include <string>

#include "addressbook/CABFolder.h"
#include "addressbook/CAddressBook.h"
#include "addressbook/CMenuButton.h"
#include "addressbook/KrAddressBookLib.h"
#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/recipient/CRecipientList.h"
#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_dialog.h"
#include "platform/framework/afx_image_list.h"

class COutlookAddressBook : public CDialog {
 public:
  explicit COutlookAddressBook(CWnd* parent = nullptr);
  ~COutlookAddressBook() override;

  void SetAddressBook(CAddressBook* book) { m_addressBook = book; }
  // Copies of the lists; a given Cc or Bcc list also says that the caller has one.
  void SetRecipientList(const CRecipientList* to, const CRecipientList* cc,
                        const CRecipientList* bcc);
  void GetRecipientList(CRecipientList* to, CRecipientList* cc, CRecipientList* bcc) const;
  void SetInitialFocus(int to, int cc, int bcc);
  void SetDelimiter(const std::string& delimiter) { m_delimiter = delimiter; }
  void SetFlags(LONG flags) { m_flags = flags; }

  // The number as the composers send it; empty when it is no phone number.
  static std::string ConvertNumber(const std::string& number, const std::string& country);

  // For tests: the rows the list announces, the current folder and the filter.
  int GetShownCount() const { return m_shownCount; }
  CABFolder* GetCurrentFolder() const { return m_currentFolder; }
  int GetFilter() const { return m_filter; }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  void LoadImages();
  void LayoutControls();
  void FillFolderCombobox();
  void OnCbnSelchangeComboAbList();
  void FillContentsListbox(CABFolder* folder, bool reset);
  void OnTimer(UINT_PTR id);
  std::unique_ptr<CRecipient> RowRecipient(int row) const;
  void OnGetDispInfo(NMLVDISPINFOA* info);
  LRESULT OnFindItem(NMLVFINDITEMA* find);
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  void OnRClickContentsList();
  void OnProperties();
  void OnFilterView();
  void UpdateRecipientField(CAutoCompleteEdit& field, int type);
  void OnAddButton(int type);
  void FillRecipientField(CAutoCompleteEdit& field, const CRecipientList& list);
  std::string EntryText(const CRecipient& recipient) const;
  LRESULT OnFieldMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void ShowDetails(const CRecipient& recipient);
  void ChooseDefaultButton();
  CRecipientList& ListOf(int field_id);
  CAutoCompleteEdit* FieldOf(int field_id);

  LONG m_flags = 0;
  CAddressBook* m_addressBook = nullptr;
  CABFolder* m_currentFolder = nullptr;
  int m_shownCount = 0;
  int m_filter = 0;
  std::string m_delimiter = ";";
  CRecipientList m_toList, m_ccList, m_bccList;
  int m_ccFocus = 0, m_bccFocus = 0;
  int m_ccGiven = 0, m_bccGiven = 0;
  bool m_ccShown = false, m_bccShown = false;
  int m_rememberedFolder = 0;  // combo index of the folder last chosen
  CMenuButton m_advanced;
  CImageList m_images;
  CComboBox m_folders;
  CListCtrl m_contents;
  CAutoCompleteEdit m_toField, m_ccField, m_bccField;
  CProgressCtrl m_progress;
  CEdit m_search;
  HFONT m_boldFont = nullptr;
};
