// CCheckNames: the dialog a composer view opens when a typed name does not lead to exactly one
// recipient. It shows one row per usable phone number of every candidate (and one per candidate
// distribution list), lets the user pick a row, can show the candidate's properties (the mail
// client's contact form, else the address book's details), and hands back a copy of the chosen
// candidate, marked resolved, with the row's number and type. It can be resized, never below its
// start size, and keeps its rectangle and column widths under "Positions" for the next time.
//
// A row's item value holds the candidate's index in the low 16 bits and the number type in the
// high 16 bits, so only the first 65,536 candidates can have rows; later ones are left out (and
// traced) rather than confused with another candidate.
//
// Runs modally on the view's thread; the candidates and the form object stay the opener's.
#pragma once

#include <string>

#include "common/shared/controls/CControlPos.h"
#include "common/shared/recipient/CRecipientList.h"
#include "common/shared/xlist/XListCtrl.h"
#include "formserver/views/KrComposerDialogs.h"
#include "platform/framework/afx_dialog.h"
#include "platform/framework/afx_image_list.h"

class KrFormObject;

class CCheckNames : public CDialog {
 public:
  explicit CCheckNames(CWnd* parent = nullptr);

  // The form object whose session and address book the Properties button uses; not owned.
  void SetFormServer(KrFormObject* form) { m_pFormServer = form; }
  // "Mobile" ... "Business 2" for the types 1 to 6 (from the text table), else empty.
  static std::string GetNumberTypeText(int type);

  // Set by the opener before DoModal: the typed text and its candidates (not owned).
  std::string m_strName;
  CRecipientList* m_pCandidates = nullptr;
  // After IDOK: the chosen candidate, resolved, with the chosen number and its type.
  CRecipient m_recipient;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void OnBnClickedOk();
  void OnBnClickedBtnProperties();
  void OnBnClickedShowMoreNames() {}
  void OnItemChangedListNames(NMHDR* header, LRESULT* result);
  void OnDblClkListNames(NMHDR* header, LRESULT* result);
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnSizing(WPARAM edge, LPARAM rect);

  DECLARE_MESSAGE_MAP()

 private:
  void InsertColumns();
  void LoadImages();
  void PlaceButtons();
  // The candidates' rows; the number of rows made.
  int FillRows();
  void ShowNoSuggestions();
  bool IsOffered(int type) const;
  void RestorePlacement();
  void SavePlacement();
  void ShowProperties(CRecipient& candidate);
  // Shows the contact through the mail client's object model; false when it could not be
  // reached that way and the address book should be asked instead.
  bool ShowThroughOutlook(const CRecipient& candidate);
  void ShowThroughAddressBook(const CRecipient& candidate);

  KrFormObject* m_pFormServer = nullptr;
  std::string m_strValidNumber;
  CImageList m_imageList;
  CControlPos m_controlPos;
  CRect m_rcInitial;
  CXListCtrl m_listNames;
  CString m_strInfo;
  bool m_bNoCandidates = false;
};

// The composer views' dialog set with this dialog for check names; the other questions go to the
// set that was installed before.
class KrCheckNamesDialogs : public KrComposerDialogs {
 public:
  explicit KrCheckNamesDialogs(KrComposerDialogs* others) : m_pOthers(others) {}
  int RunDuration(CWnd* parent, int& seconds) override;
  int RunMsgOptionsMMS(CWnd* parent, int& quality, int& sizeClass) override;
  int RunCheckNames(CWnd* parent, KrFormObject* form, const std::string& typed,
                    CRecipientList& candidates, CRecipient** chosen) override;

 private:
  KrComposerDialogs* m_pOthers;
};

// Installs the dialog set above over the one in use (once per process).
void InstallCheckNamesDialog();
