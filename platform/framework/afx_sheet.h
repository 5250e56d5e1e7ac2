// CPropertySheet and CPropertyPage: a dialog with a tab per page and OK, Cancel and Apply
// (12321). The sheet's own template is built in memory around its largest page. Pages are
// made when first shown; leaving a page runs its checks (OnKillActive), and OK or Apply ask
// each page made so far, in order, to apply (a refusal keeps the sheet on that page). Pages
// never shown are neither checked nor applied.
#pragma once

#include <vector>

#include "platform/controls/small_controls.h"
#include "platform/framework/afx_dialog.h"

#define ID_APPLY_NOW 0x3021
#define AFX_IDC_TAB_CONTROL 0x3020

class CPropertySheet;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  explicit CPropertyPage(UINT template_id, UINT caption_id = 0);

  // Marks the page changed: the sheet's Apply button is enabled while any page is.
  void SetModified(BOOL changed = TRUE);
  BOOL IsModified() const { return modified_; }

  // The page becomes the shown one: its controls are filled again from the members (the first
  // time OnInitDialog has just done so).
  virtual BOOL OnSetActive();
  // The page is left or the sheet is about to apply: its checks run (UpdateData(TRUE)).
  virtual BOOL OnKillActive();
  // OK or Apply: the page's OnOK, the page no longer changed; FALSE keeps the sheet open.
  virtual BOOL OnApply();
  // The sheet was cancelled (each page made so far hears it).
  virtual void OnReset() { OnCancel(); }
  // Whether the sheet may close on Cancel.
  virtual BOOL OnQueryCancel() { return TRUE; }
  void OnOK() override {}
  void OnCancel() override {}

  CPropertySheet* GetSheet() const { return sheet_; }
  // The tab's text: the caption string when one was given, else the template's caption.
  CString m_strCaption;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  friend class CPropertySheet;
  CPropertySheet* sheet_ = nullptr;
  bool modified_ = false;
  bool first_set_active_ = true;
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  explicit CPropertySheet(UINT caption_id = 0, CWnd* parent = nullptr, UINT select_page = 0);
  explicit CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT select_page = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const { return pages_.at(index); }
  int GetPageIndex(const CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  // Makes the page (first time), leaves the shown one (its checks may refuse: FALSE).
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  void SetTitle(LPCTSTR title);
  // The tab control (a caller may hide it when there is one page).
  CWnd* GetTabControl() const;
  // Wizards are not supported by this framework: asking for one fails loudly.
  void SetWizardMode();

  // Runs the sheet; owner as CDialog::DoModal; answers IDOK or IDCANCEL (-1: not made).
  virtual INT_PTR DoModal();
  // Moves to the sheet's initial page, fills the tabs; the base answers TRUE.
  virtual BOOL OnInitDialog();
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;

  // Used by the pages.
  void PageModified();

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // Runs the active page's checks, then OnApply of each page made so far; FALSE when one
  // refused (the sheet then shows that page).
  bool Apply();
  void Cancel();
  std::vector<BYTE> BuildTemplate() const;
  RECT PageArea() const;
  friend INT_PTR AfxSheetDlgProc(HWND, UINT, WPARAM, LPARAM);

  CString caption_;
  CWnd* parent_ = nullptr;
  std::vector<CPropertyPage*> pages_;
  int active_ = -1;
  UINT initial_ = 0;
  SIZE page_units_{0, 0};
};
