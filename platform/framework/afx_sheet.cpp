/*
 * Runs a tabbed property sheet as a modal dialog whose template is built in memory from the sizes
 * of its pages. DoModal builds the template and creates the window, OnInitDialog fills the tab
 * control, and the modal loop runs until OK or Cancel ends it. SetActivePage creates a page's
 * window when the page is first shown, so a page may have none. A page's OnKillActive can refuse a
 * switch, and OK and Apply call OnApply on the pages that have windows. Tab notifications,
 * SetActivePage and Apply share active_, where -1 means that no page is active.
 */
#include "platform/framework/afx_sheet.h"

#include <algorithm>

#include "platform/base/codepage.h"
#include "platform/framework/afx_app.h"
#include "platform/resources/resources.h"
#include "platform/resources/templates.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

// Pages take no OK or Cancel of their own: the sheet's buttons decide.
BEGIN_MESSAGE_MAP(CPropertyPage, CWnd)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

namespace {

std::optional<platform::resources::DialogTemplate> PageTemplate(UINT id) {
  DWORD size = 0;
  const void* bytes = platform::resources::FindResourceBytes(AfxGetResourceHandle(), RT_DIALOG,
                                                             MAKEINTRESOURCEA(id), &size);
  if (bytes == nullptr) return std::nullopt;
  return platform::resources::DecodeDialog(bytes, size);
}

// A plain dialog template in memory (the form the dialog manager reads).
class TemplateWriter {
 public:
  // Low byte first, whatever the host's byte order: 0x0190 is stored as 90 01. Dword keeps the
  // same order, low word first.
  void Word(WORD w) {
    bytes_.push_back(static_cast<BYTE>(w));
    bytes_.push_back(static_cast<BYTE>(w >> 8));
  }
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d));
    Word(static_cast<WORD>(d >> 16));
  }
  void Text(const std::string& text) {
    for (char16_t u : platform::Cp1252ToUtf16(text)) Word(u);
    Word(0);
  }
  // Each item of a dialog template must start on a 4-byte boundary: at 30 bytes two zero bytes are
  // added, at 32 none.
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, const char* cls,
            const std::string& title) {
    Align();
    Dword(style);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    Text(cls);
    Text(title);
    Word(0);
  }
  std::vector<BYTE>& bytes() { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace

// Handles just WM_INITDIALOG, passing it to the sheet attached to the window. A CException is
// reported and deleted here, so that it does not unwind through the dialog manager that called the
// procedure.
INT_PTR AfxSheetDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
  if (sheet == nullptr) return TRUE;
  try {
    return sheet->OnInitDialog();
  } catch (CException* e) {
    AfxReportWndProcException(e, AfxGetCurrentMessage());
    e->Delete();
    return TRUE;
  }
}

CPropertyPage::CPropertyPage(UINT template_id, UINT caption_id) : CDialog(template_id) {
  if (caption_id != 0) m_strCaption.LoadString(caption_id);
  if (m_strCaption.IsEmpty()) {
    if (auto t = PageTemplate(template_id)) m_strCaption = t->title;
  }
}

void CPropertyPage::SetModified(BOOL changed) {
  modified_ = changed != FALSE;
  if (sheet_ != nullptr) sheet_->PageModified();
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation skips the transfer; later ones copy the members back to the controls, so
  // that changes made to them in the meantime show up.
  if (first_set_active_) {
    first_set_active_ = false;
  } else {
    UpdateData(FALSE);
  }
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
  return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
  OnOK();
  modified_ = false;
  return TRUE;
}

CPropertySheet::CPropertySheet(UINT caption_id, CWnd* parent, UINT select_page)
    : parent_(parent), initial_(select_page) {
  if (caption_id != 0) caption_.LoadString(caption_id);
}

CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT select_page)
    : caption_(caption), parent_(parent), initial_(select_page) {}

// The pages may be gone already (owners often declare them after the sheet): touch none.
CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
  // Without a window there is no tab control yet; OnInitDialog inserts the tabs of the pages added
  // before then.
  if (m_hWnd != nullptr) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPSTR>(page->m_strCaption.GetString());
    ::SendDlgItemMessageA(m_hWnd, AFX_IDC_TAB_CONTROL, TCM_INSERTITEMA, pages_.size() - 1,
                          reinterpret_cast<LPARAM>(&item));
  }
}

void CPropertySheet::RemovePage(CPropertyPage* page) {
  const int index = GetPageIndex(page);
  if (index < 0) return;
  if (page->m_hWnd != nullptr) page->DestroyWindow();
  page->sheet_ = nullptr;
  pages_.erase(pages_.begin() + index);
  if (m_hWnd != nullptr)
    ::SendDlgItemMessageA(m_hWnd, AFX_IDC_TAB_CONTROL, TCM_DELETEITEM, index, 0);
  // With pages A, B, C and B active (1), removing B activates index 1 again, now C; active_ goes
  // to -1 first, or SetActivePage(1) would return at once. Removing an active C activates B.
  // Removing A while B is active only moves the index from 1 to 0.
  if (active_ == index) {
    active_ = -1;
    if (!pages_.empty()) SetActivePage(std::min<int>(index, GetPageCount() - 1));
  } else if (active_ > index) {
    --active_;
  }
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  return active_ >= 0 && active_ < GetPageCount() ? pages_[active_] : nullptr;
}

void CPropertySheet::SetTitle(LPCTSTR title) {
  caption_ = title;
  if (m_hWnd != nullptr) SetWindowText(title);
}

CWnd* CPropertySheet::GetTabControl() const {
  return CWnd::FromHandle(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL));
}

void CPropertySheet::SetWizardMode() {
  // The system's wizards are windows of the utility library; this sheet never plays one.
  AfxThrowNotSupportedException();
}

RECT CPropertySheet::PageArea() const {
  const HWND tab = ::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL);
  RECT r{};
  ::GetWindowRect(tab, &r);
  ::SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  // TCM_ADJUSTRECT with FALSE has turned the tab control's window rectangle into its display area,
  // still in screen coordinates. Pages are children of the sheet, so both corners are converted to
  // its client coordinates.
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ::ScreenToClient(m_hWnd, &a);
  ::ScreenToClient(m_hWnd, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (index == active_) return TRUE;
  if (m_hWnd == nullptr) {
    initial_ = static_cast<UINT>(index);
    return TRUE;
  }
  if (CPropertyPage* leaving = GetActivePage()) {
    if (!leaving->OnKillActive()) return FALSE;
    leaving->ShowWindow(SW_HIDE);
  }
  CPropertyPage* page = pages_[index];
  if (page->m_hWnd == nullptr) {
    const UINT id = page->m_nIDTemplate;
    const HWND self = m_hWnd;
    if (AfxCreateAttached(page, [id, self] {
          return CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), self,
                                    &AfxDialogProc, 0);
        }) == nullptr)
      return FALSE;
    // The template may give the page a popup frame. It becomes a child without a caption before
    // SetParent, which does not change these styles itself.
    page->ModifyStyle(WS_POPUP | WS_CAPTION, WS_CHILD);
    ::SetParent(page->m_hWnd, m_hWnd);
    page->MoveWindow(PageArea());
  }
  // Set before OnSetActive, so that a handler calling GetActivePage gets this page. TCM_SETCURSEL
  // sends no TCN_SELCHANGE, so selecting the tab from here does not come back through OnNotify.
  active_ = index;
  ::SendDlgItemMessageA(m_hWnd, AFX_IDC_TAB_CONTROL, TCM_SETCURSEL, index, 0);
  page->OnSetActive();
  page->ShowWindow(SW_SHOW);
  return TRUE;
}

std::vector<BYTE> CPropertySheet::BuildTemplate() const {
  short w = 0, h = 0;
  for (const CPropertyPage* page : pages_) {
    if (auto t = PageTemplate(page->m_nIDTemplate)) {
      w = std::max(w, t->cx);
      h = std::max(h, t->cy);
    }
  }
  // In dialog units. Pages of 200 by 100 and 180 by 140 give w 200 and h 140, hence a tab control
  // of 208 by 160, buttons at y 174 and a sheet of 222 by 195.
  const short margin = 7, button_w = 50, button_h = 14, gap = 4;
  const short tab_w = static_cast<short>(w + 8), tab_h = static_cast<short>(h + 20);
  const short width = static_cast<short>(tab_w + 2 * margin);
  const short buttons_y = static_cast<short>(margin + tab_h + margin);
  const short height = static_cast<short>(buttons_y + button_h + margin);
  TemplateWriter out;
  out.Dword(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  out.Dword(WS_EX_CONTROLPARENT);
  // The number of items: it must equal the count of Item calls below, since the dialog manager
  // reads that many.
  out.Word(4);
  out.Word(0);
  out.Word(0);
  out.Word(static_cast<WORD>(width));
  out.Word(static_cast<WORD>(height));
  out.Word(0);  // no menu
  out.Word(0);  // the dialog class
  out.Text(caption_.str());
  // DS_SETFONT in the style makes the dialog manager expect this point size and the face name
  // after the title.
  out.Word(8);
  out.Text("MS Shell Dlg");
  out.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, margin, margin, tab_w, tab_h,
           AFX_IDC_TAB_CONTROL, WC_TABCONTROLA, "");
  // Buttons are placed from the right edge inwards: in a sheet 222 wide, Apply is at 165, Cancel
  // at 111 and OK at 57.
  short x = static_cast<short>(width - margin - button_w);
  out.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, x, buttons_y, button_w,
           button_h, ID_APPLY_NOW, "Button", "&Apply");
  x = static_cast<short>(x - gap - button_w);
  out.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, buttons_y, button_w, button_h,
           IDCANCEL, "Button", "Cancel");
  x = static_cast<short>(x - gap - button_w);
  out.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, x, buttons_y, button_w,
           button_h, IDOK, "Button", "OK");
  return std::move(out.bytes());
}

INT_PTR CPropertySheet::DoModal() {
  if (pages_.empty()) return -1;
  const HWND owner = AfxModalOwner(parent_);
  AfxOwnerDisabled disabled(owner);
  const std::vector<BYTE> tmpl = BuildTemplate();
  // Reset so that OnInitDialog's SetActivePage creates and shows the page instead of taking it as
  // already active.
  active_ = -1;
  if (AfxCreateAttached(this, [&] {
        return CreateDialogIndirectParamA(AfxGetResourceHandle(),
                                          reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), owner,
                                          &AfxSheetDlgProc, 0);
      }) == nullptr)
    return -1;
  const HWND self = m_hWnd;
  m_nModalResult = IDCANCEL;
  const int result = RunModalLoop(MLF_SHOWONIDLE);
  if (::IsWindow(self))
    ::SetWindowPos(self, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The owner is let go before the sheet is destroyed, so that activation can return to it; a
  // disabled window cannot take it.
  disabled.Release();
  if (::IsWindow(self)) ::DestroyWindow(self);
  active_ = -1;
  return result;
}

BOOL CPropertySheet::OnInitDialog() {
  for (size_t i = 0; i < pages_.size(); ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPSTR>(pages_[i]->m_strCaption.GetString());
    ::SendDlgItemMessageA(m_hWnd, AFX_IDC_TAB_CONTROL, TCM_INSERTITEMA, i,
                          reinterpret_cast<LPARAM>(&item));
  }
  // A start index past the end falls back to the last page: 5 with three pages gives 2. DoModal
  // has refused an empty sheet, so size() - 1 does not wrap.
  SetActivePage(static_cast<int>(std::min<size_t>(initial_, pages_.size() - 1)));
  return TRUE;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  return ::IsDialogMessageA(m_hWnd, msg);
}

// Works the Apply button out from the flags of all pages, so clearing one page does not disable it
// while another is still modified.
void CPropertySheet::PageModified() {
  if (m_hWnd == nullptr) return;
  const bool any = std::any_of(pages_.begin(), pages_.end(),
                               [](const CPropertyPage* p) { return p->modified_; });
  ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), any);
}

// The visible page must pass OnKillActive before any page is applied. Pages are then applied in
// tab order up to the first refusal; those before it stay applied.
bool CPropertySheet::Apply() {
  if (CPropertyPage* page = GetActivePage(); page != nullptr && !page->OnKillActive()) return false;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = pages_[i];
    if (page->m_hWnd == nullptr) continue;  // never shown: nothing to apply
    if (!page->OnApply()) {
      if (i != active_) {
        // Straight to the refusing page: the one shown has just passed its checks.
        if (CPropertyPage* shown = GetActivePage()) shown->ShowWindow(SW_HIDE);
        active_ = i;
        ::SendDlgItemMessageA(m_hWnd, AFX_IDC_TAB_CONTROL, TCM_SETCURSEL, i, 0);
        page->OnSetActive();
        page->ShowWindow(SW_SHOW);
      }
      return false;
    }
  }
  PageModified();
  return true;
}

void CPropertySheet::Cancel() {
  if (CPropertyPage* page = GetActivePage(); page != nullptr && !page->OnQueryCancel()) return;
  for (CPropertyPage* page : pages_)
    if (page->m_hWnd != nullptr) page->OnReset();
  EndModalLoop(IDCANCEL);
}

BOOL CPropertySheet::OnCommand(WPARAM wparam, LPARAM lparam) {
  // BN_CLICKED is 0, so the IDOK and IDCANCEL commands that IsDialogMessage sends for Enter and
  // Esc take this path too.
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case IDOK:
        if (Apply()) EndModalLoop(IDOK);
        return TRUE;
      case IDCANCEL:
        Cancel();
        return TRUE;
      case ID_APPLY_NOW:
        Apply();
        return TRUE;
    }
  }
  return CWnd::OnCommand(wparam, lparam);
}

BOOL CPropertySheet::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  auto* nm = reinterpret_cast<NMHDR*>(lparam);
  if (nm->idFrom == AFX_IDC_TAB_CONTROL &&
      nm->hwndFrom == ::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)) {
    if (nm->code == TCN_SELCHANGING) {
      // Leaving a page runs its checks; a refusal keeps the tab where it is.
      CPropertyPage* page = GetActivePage();
      *result = page != nullptr && !page->OnKillActive();
      return TRUE;
    }
    if (nm->code == TCN_SELCHANGE) {
      // The tab control has already moved its selection when TCN_SELCHANGE arrives, so the new
      // index is read from it.
      const int index = static_cast<int>(::SendMessageA(nm->hwndFrom, TCM_GETCURSEL, 0, 0));
      if (CPropertyPage* leaving = GetActivePage()) leaving->ShowWindow(SW_HIDE);
      active_ = -1;  // the page left has passed its checks already
      SetActivePage(index);
      return TRUE;
    }
  }
  return CWnd::OnNotify(wparam, lparam, result);
}
