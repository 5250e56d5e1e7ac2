/*
 * Lets the user pick one number among the candidates found for a typed name. RunCheckNames sets
 * the name and a borrowed candidate list before DoModal; OnInitDialog then turns them into rows,
 * one for each offered number, and packs number type and candidate index into the row's item data.
 * The handlers for selection, Properties and OK unpack that value to get back to the candidate. OK
 * leaves a completed copy in m_recipient, which RunCheckNames hands out as a new object. Closing
 * by OK or Cancel stores the window position and column widths for the next time.
 */
#include "formserver/dialogs/CCheckNames.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xlist/CSelectNumbers.h"
#include "formserver/resources/resource.h"
#include "formserver/views/KrFormObject.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "foundation/time/CWinPosition.h"
#include "platform/com/com_runtime.h"
#include "platform/com/oleauto.h"
#include "platform/controls/list_view.h"
#include "platform/framework/afx_ddx.h"
#include "platform/mapi/outlook_application.h"
#include "platform/window/input.h"

#define CHECK_NAMES_TRACE(method, ...) KR_TRACE(4, method, __VA_ARGS__)

namespace {

constexpr int kNumberTypes = 6;
// A row's item value: the number type above, the candidate's index below.
constexpr DWORD kIndexMask = 0xFFFF;
constexpr int kMaxCandidates = static_cast<int>(kIndexMask) + 1;
constexpr int kColumns = 4;
constexpr const char* kPositionName = "CheckNames";
constexpr const char* kColumnsName = "CheckNamesColumns";
constexpr const char* kPropertiesMethod = "CCheckNames::OnBnClickedBtnProperties";
// The gap between the Properties button and "Show More Names...", in pixels.
constexpr int kButtonGap = 19;
// The margins of a list cell around its picture and text, in pixels.
constexpr int kCellMargins = 24;

// Counterpart of the packing in FillRows: 0x00030005 stands for candidate 5 with number type 3.
int CandidateOf(DWORD value) {
  return static_cast<int>(value & kIndexMask);
}
int TypeOf(DWORD value) {
  return static_cast<int>(value >> 16);
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Blank text has to leave here, because the position arithmetic below has no meaning without a
  // first character.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A stored column width: a whole decimal number from 1 to `limit`, else none.
int ParseWidth(const std::string& piece, int limit) {
  const std::string text = Trim(piece);
  // Nine digits reach at most 999999999, which fits an int, so the loop below cannot overflow.
  if (text.empty() || text.size() > 9) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // Zero doubles as "no width", which lets the caller test the result directly. With a limit of
  // 400, "120" gives 120, while "401", "0" and "12a" give 0.
  return value >= 1 && value <= limit ? value : 0;
}

int TextWidth(CWnd* window, const std::string& text) {
  // Measured as the dialog's own device context gives it, with no font selected.
  CClientDC dc(window);
  return static_cast<int>(dc.GetTextExtent(CString(text.c_str())).cx);
}

HICON LoadIconFile(const char* file) {
  const std::string path = KrSettings::GetInstallRoot() + "\\Icons\\" + file;
  // The result is null when the file is missing or unreadable. An icon that was loaded belongs to
  // the caller, who must destroy it.
  return reinterpret_cast<HICON>(
      LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
}

}  // namespace

// OK and Cancel need no entries: the framework routes them to the virtual OnOK and OnCancel.
BEGIN_MESSAGE_MAP(CCheckNames, CDialog)
ON_BN_CLICKED(IDC_CHECK_NAMES_PROPERTIES, OnBnClickedBtnProperties)
ON_BN_CLICKED(IDC_CHECK_NAMES_MORE, OnBnClickedShowMoreNames)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_CHECK_NAMES_LIST, OnItemChangedListNames)
ON_NOTIFY(NM_DBLCLK, IDC_CHECK_NAMES_LIST, OnDblClkListNames)
ON_WM_SIZE()
ON_MESSAGE(WM_SIZING, OnSizing)
END_MESSAGE_MAP()

CCheckNames::CCheckNames(CWnd* parent) : CDialog(IDD_CHECK_NAMES, parent) {
  // One flag per number type, read once for the life of the dialog; IsOffered looks it up by
  // position.
  m_strValidNumber = KrSettings::GetValidNumber(KrSettings::kDefaultValidNumber);
  CHECK_NAMES_TRACE("CCheckNames::CCheckNames", "Configured numbertypes are: %s",
                    m_strValidNumber.c_str());
}

std::string CCheckNames::GetNumberTypeText(int type) {
  // The same texts as the number-selection dialog's.
  return CSelectNumbers::GetNumberTypeText(type);
}

void CCheckNames::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Attaches m_listNames to the control during the first exchange, so the list can be used only
  // after the base OnInitDialog has run.
  DDX_Control(dx, IDC_CHECK_NAMES_LIST, m_listNames);
  DDX_Text(dx, IDC_CHECK_NAMES_INFO, m_strInfo);
}

BOOL CCheckNames::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("AddressBookCN.Title", "Select Names").c_str());
  m_listNames.SetExtendedStyle(m_listNames.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  // Columns and pictures come before the rows, since a row's further texts need their columns to
  // exist.
  InsertColumns();
  LoadImages();
  PlaceButtons();

  const int rows = FillRows();
  // Without a typed name there is no info text and no placeholder row, even if nothing was found.
  if (!m_strName.empty()) {
    std::string info;
    if (rows > 0) {
      info = text.GetText("AddressBookCN.InfoLabel", "<appname> found more than one");
    } else {
      info = text.GetText("AddressBookCN.InfoLabelZeroFound", "<appname> does not recogize");
      ShowNoSuggestions();
    }
    m_strInfo.Format("%s \"%s\"", info.c_str(), m_strName.c_str());
  }
  UpdateData(FALSE);

  // Taken before RestorePlacement changes the window, because this start size is the lower limit
  // for both a stored size and a drag.
  GetWindowRect(&m_rcInitial);
  // The controls are registered after PlaceButtons has given the buttons their final start
  // positions and before RestorePlacement resizes the window around them.
  m_controlPos.AttachParent(this);
  m_controlPos.AddControlById(IDOK, CP_MOVE_HORIZONTAL | CP_MOVE_VERTICAL);
  m_controlPos.AddControlById(IDCANCEL, CP_MOVE_HORIZONTAL | CP_MOVE_VERTICAL);
  m_controlPos.AddControlById(IDC_CHECK_NAMES_PROPERTIES, CP_MOVE_VERTICAL);
  m_controlPos.AddControlById(IDC_CHECK_NAMES_MORE, CP_MOVE_VERTICAL);
  m_controlPos.AddControlById(IDC_CHECK_NAMES_LIST, CP_RESIZE_HORIZONTAL | CP_RESIZE_VERTICAL);

  // Selecting a row also raises LVN_ITEMCHANGED, so OnItemChangedListNames sets the state of the
  // Properties button for the first row.
  if (m_listNames.GetItemCount() > 0) {
    m_listNames.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_listNames.EnsureVisible(0, FALSE);
  }
  RestorePlacement();
  if (m_bNoCandidates)
    GotoDlgCtrl(GetDlgItem(IDCANCEL));
  else
    GotoDlgCtrl(&m_listNames);
  // FALSE tells the dialog manager that the focus is already set; with TRUE it would move it to
  // its own first choice.
  return FALSE;
}

void CCheckNames::InsertColumns() {
  const CBranding& text = GetBranding();
  CRect client;
  m_listNames.GetClientRect(&client);
  // Room for the vertical scroll bar is taken off first, so that its appearance does not force a
  // horizontal one. A client width of 317 with a 17 pixel bar gives a sixth of 50 and columns of
  // 100, 100, 50 and 50.
  const int sixth = (client.Width() - ::GetSystemMetrics(SM_CXVSCROLL)) / 6;
  m_listNames.InsertColumn(0, text.GetText("AddressBook.ColumnName", "Name").c_str(), LVCFMT_LEFT,
                           2 * sixth);
  m_listNames.InsertColumn(1, text.GetText("AddressBook.ColumnNumber", "Number").c_str(),
                           LVCFMT_LEFT, 2 * sixth);
  m_listNames.InsertColumn(2, text.GetText("AddressBook.ColumnType", "Type").c_str(), LVCFMT_LEFT,
                           sixth);
  m_listNames.InsertColumn(3, text.GetText("AddressBook.ColumnWhere", "Where").c_str(), LVCFMT_LEFT,
                           sixth);
}

// Three pictures from the program's strip; the contact and list pictures of the installation
// replace the second and third when they load. Rows show the first.
void CCheckNames::LoadImages() {
  m_imageList.Create(16, 15, ILC_COLOR24 | ILC_MASK, 3, 0);
  CBitmap strip;
  // White areas of the strip become transparent.
  if (strip.LoadBitmap(IDB_CONTACTS)) m_imageList.Add(&strip, RGB(255, 255, 255));
  const std::pair<int, const char*> replacements[] = {{1, "Contact.ico"},
                                                      {2, "DistributionList.ico"}};
  for (const auto& [index, file] : replacements) {
    if (HICON icon = LoadIconFile(file)) {
      // The image list keeps its own copy of the picture, so the icon is destroyed right after. If
      // a file does not load, the picture from the strip stays.
      m_imageList.Replace(index, icon);
      DestroyIcon(icon);
    }
  }
  m_listNames.SetImageList(&m_imageList, LVSIL_SMALL);
  m_listNames.SetImageList(&m_imageList, LVSIL_NORMAL);
}

// Properties is as wide as its text; "Show More Names..." follows it and stays hidden.
void CCheckNames::PlaceButtons() {
  const CBranding& text = GetBranding();
  const std::string properties = text.GetText("AddressBook.btnProperties", "Properties...");
  const std::string more = text.GetText("AddressBookCN.LabelShowMoreNames", "Show More Names...");
  CWnd* propertiesButton = GetDlgItem(IDC_CHECK_NAMES_PROPERTIES);
  CWnd* moreButton = GetDlgItem(IDC_CHECK_NAMES_MORE);
  if (propertiesButton != nullptr) {
    propertiesButton->SetWindowText(properties.c_str());
    CRect r;
    propertiesButton->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates, but MoveWindow expects a child's position
    // relative to the dialog.
    ScreenToClient(&r);
    r.right = r.left + TextWidth(this, properties);
    propertiesButton->MoveWindow(r);
    if (moreButton != nullptr) {
      moreButton->SetWindowText(more.c_str());
      CRect m;
      moreButton->GetWindowRect(&m);
      ScreenToClient(&m);
      // With the left edge at 10 and a text 60 pixels wide, Properties ends at 70 and the next
      // button starts at 89.
      const int left = r.right + kButtonGap;
      moreButton->MoveWindow(left, m.top, TextWidth(this, more), m.Height());
    }
  }
  if (moreButton != nullptr) moreButton->ShowWindow(SW_HIDE);
  SetDlgItemText(
      IDC_CHECK_NAMES_LABEL,
      text.GetText("AddressBookCN.LabelSelectNumber", "Select the number to use:").c_str());
}

// The character at the type's own position decides: with "0110" types 1 and 2 are offered, type 3
// is not, and type 4 lies past the end.
bool CCheckNames::IsOffered(int type) const {
  // A flag text too short for the type offers nothing of it.
  return type >= 0 && static_cast<size_t>(type) < m_strValidNumber.size() &&
         m_strValidNumber[static_cast<size_t>(type)] == '1';
}

int CCheckNames::FillRows() {
  if (m_pCandidates == nullptr || m_pCandidates->GetCount() <= 0) return 0;
  const int total = m_pCandidates->GetCount();
  // The index has 16 bits in the item value. Index 65536 would spill into the type half and name
  // the wrong candidate, so the list is cut there.
  const int count = std::min(total, kMaxCandidates);
  if (total > count)
    CHECK_NAMES_TRACE("CCheckNames::OnInitDialog",
                      "%d candidates beyond index %d left out: a row can name no more",
                      total - count, kMaxCandidates - 1);
  int rows = 0;
  auto add_row = [&](const CRecipient& candidate, const std::string& number, int type, int index,
                     const std::string& typeText) {
    // The remaining texts go to the row that InsertItem returns, since a sorting list may place
    // the item elsewhere than asked.
    const int row =
        m_listNames.InsertItem(m_listNames.GetItemCount(), candidate.GetDisplayName().c_str(), 0);
    if (row < 0) return;
    m_listNames.SetItemText(row, 1, number.c_str());
    m_listNames.SetItemText(row, 2, typeText.c_str());
    m_listNames.SetItemText(row, 3, candidate.GetFolderName().c_str());
    // The cap on the count keeps the index within the lower half, so the two parts do not overlap:
    // type 3 and index 5 become 0x00030005.
    m_listNames.SetItemData(row, static_cast<DWORD>(type) << 16 | static_cast<DWORD>(index));
    ++rows;
  };
  for (int i = 0; i < count; ++i) {
    CRecipient* candidate = m_pCandidates->GetRecipient(i);
    // A skipped entry still uses up its index, so the stored index remains the position in the
    // candidate list.
    if (candidate == nullptr) continue;
    // Works on the caller's object, before its numbers are read, so the row and the later lookup
    // in OnBnClickedOk see the same number.
    candidate->TrimNumbers();
    // A distribution list has no number of its own. It gets a single row under type 1 without
    // asking IsOffered.
    if (candidate->IsDistList()) {
      add_row(*candidate, "", 1, i, "");
      continue;
    }
    // A candidate with two offered numbers gets two rows that share one index and differ in type.
    // One with no offered number gets none, so the result can be 0 although there are candidates.
    for (int type = 1; type <= kNumberTypes; ++type) {
      const std::string number = candidate->GetNumber(type);
      if (!number.empty() && IsOffered(type))
        add_row(*candidate, number, type, i, GetNumberTypeText(type));
    }
  }
  return rows;
}

// The one row of a name that found nothing: bold, as wide as its text; only Cancel ends the
// dialog then.
void CCheckNames::ShowNoSuggestions() {
  const std::string none =
      GetBranding().GetText("AddressBookCN.txtNoSuggestions", "(No Suggestions)");
  // The cell also holds the row's picture and its margins, and the text is drawn bold: the
  // measured text alone would be cut short.
  int imageWidth = 0, imageHeight = 0;
  m_imageList.GetIconSize(&imageWidth, &imageHeight);
  // A text of 100 pixels gives 125 with the allowance for bold, plus 16 for the picture and 24 for
  // the margins: 165.
  m_listNames.SetColumnWidth(0, TextWidth(this, none) * 5 / 4 + imageWidth + kCellMargins);
  // This row gets no item data and stands for no candidate. m_bNoCandidates keeps OnBnClickedOk
  // from decoding it, which matters because a double click arrives there even with the OK button
  // disabled.
  const int row = m_listNames.InsertItem(0, none.c_str(), 0);
  if (row >= 0) m_listNames.SetBold(row, 0, TRUE);
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  m_bNoCandidates = true;
}

void CCheckNames::RestorePlacement() {
  CWinPosition position;
  if (KrSettings::GetWindowPosition(kPositionName, position)) {
    // A stored size below the start size (edited, or from another screen) would undercut the
    // smallest size a drag allows.
    const int width = std::max(position.GetWidth(), m_rcInitial.Width());
    const int height = std::max(position.GetHeight(), m_rcInitial.Height());
    MoveWindow(position.GetLeft(), position.GetTop(), width, height);
  }
  // Runs before the column widths are read, so the list already has its final size and its client
  // width is the right limit for them.
  m_controlPos.RepositionControls();

  const std::string stored = KrSettings::GetPositionValue(kColumnsName, "");
  if (stored.empty()) return;
  CRect client;
  m_listNames.GetClientRect(&client);
  size_t start = 0;
  // The bound on start matters because substr throws for a position past the end. For "120;80;"
  // the pieces are 120, 80 and an empty one that changes nothing; start then lies beyond the text
  // and the loop ends.
  for (int column = 0; column < kColumns && start <= stored.size(); ++column) {
    size_t end = stored.find(';', start);
    if (end == std::string::npos) end = stored.size();
    // Outside data: a piece that is no sensible width keeps the computed one.
    if (const int width = ParseWidth(stored.substr(start, end - start), client.Width()))
      m_listNames.SetColumnWidth(column, width);
    start = end + 1;
  }
}

// Must run while the window and the list still exist, hence before EndDialog in both exits. The
// widths are written in the form RestorePlacement reads, such as "100;100;50;50;".
void CCheckNames::SavePlacement() {
  CRect rect;
  GetWindowRect(&rect);
  KrSettings::SetWindowPosition(CWinPosition(rect), kPositionName);
  std::string widths;
  CWnd* header = m_listNames.GetHeaderCtrl();
  const int columns =
      header != nullptr ? static_cast<int>(header->SendMessage(HDM_GETITEMCOUNT)) : kColumns;
  for (int column = 0; column < columns; ++column)
    widths += std::to_string(m_listNames.GetColumnWidth(column)) + ";";
  KrSettings::SetPositionValue(kColumnsName, widths);
}

void CCheckNames::OnItemChangedListNames(NMHDR* header, LRESULT* result) {
  if (result != nullptr) *result = 0;
  const int row = reinterpret_cast<NMLISTVIEW*>(header)->iItem;
  // Properties stays disabled unless the row leads to a candidate that is not yet resolved. A row
  // of -1, which stands for a change to the whole list, therefore disables it too.
  bool enable = false;
  if (m_pCandidates != nullptr && m_pCandidates->GetCount() > 0 && row >= 0) {
    const CRecipient* candidate =
        m_pCandidates->GetRecipient(CandidateOf(m_listNames.GetItemData(row)));
    enable = candidate != nullptr && !candidate->IsResolved();
  }
  if (CWnd* properties = GetDlgItem(IDC_CHECK_NAMES_PROPERTIES)) properties->EnableWindow(enable);
}

// Takes the selected row, not the position in the notification, and passes through the same checks
// as OK.
void CCheckNames::OnDblClkListNames(NMHDR*, LRESULT* result) {
  if (result != nullptr) *result = 0;
  OnBnClickedOk();
}

// The base version is not called, because it would close the dialog even when OnBnClickedOk
// refuses the choice.
void CCheckNames::OnOK() {
  OnBnClickedOk();
}

void CCheckNames::OnBnClickedOk() {
  // Cleared first, so that an attempt refused below leaves no recipient behind. A refusal returns
  // without EndDialog and the dialog stays open.
  m_recipient.Clear();
  // Without a suggestion there is nothing to take, whichever way OK is asked for.
  if (m_bNoCandidates || m_pCandidates == nullptr) return;
  const int row = m_listNames.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  const DWORD value = m_listNames.GetItemData(row);
  CRecipient* candidate = m_pCandidates->GetRecipient(CandidateOf(value));
  if (candidate == nullptr) return;
  const int type = TypeOf(value);
  const std::string number = candidate->GetNumber(type);
  // A mail user is of no use without a number, while a distribution list passes with an empty one.
  if (candidate->IsMailUser() && number.empty()) return;
  // The setters follow the copy, so they complete it without being overwritten, and the candidate
  // in the caller's list stays unresolved.
  m_recipient.Copy(candidate);
  m_recipient.SetResolved(TRUE);
  m_recipient.SetSelectedNumber(number);
  m_recipient.SetNumberType(type);
  SavePlacement();
  EndDialog(IDOK);
}

void CCheckNames::OnCancel() {
  SavePlacement();
  EndDialog(IDCANCEL);
}

void CCheckNames::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  m_controlPos.RepositionControls();
  Invalidate();
}

// Never smaller than at the start: a side that would be is held at the start size (the right or
// bottom edge moves).
LRESULT CCheckNames::OnSizing(WPARAM, LPARAM lparam) {
  // The message passes the proposed window rectangle in screen coordinates, and changing it in
  // place changes the drag. With a start width of 400, a proposal from 100 to 450 gets its right
  // edge set to 500.
  auto* rect = reinterpret_cast<RECT*>(lparam);
  if (rect == nullptr) return FALSE;
  if (rect->right - rect->left <= m_rcInitial.Width())
    rect->right = rect->left + m_rcInitial.Width();
  if (rect->bottom - rect->top <= m_rcInitial.Height())
    rect->bottom = rect->top + m_rcInitial.Height();
  return TRUE;
}

void CCheckNames::OnBnClickedBtnProperties() {
  // Whatever is thrown on the way ends in the trace, so no exception leaves the message handler.
  try {
    const int row = m_listNames.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) {
      CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Nothing selected");
      return;
    }
    if (row >= m_listNames.GetItemCount()) {
      CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Invalid list-index.");
      return;
    }
    CRecipient* candidate =
        m_pCandidates != nullptr
            ? m_pCandidates->GetRecipient(CandidateOf(m_listNames.GetItemData(row)))
            : nullptr;
    if (candidate == nullptr) {
      CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Invalid Recipient-object");
      return;
    }
    // Checked before either way of showing is tried, although only the address book way uses the
    // form server.
    if (m_pFormServer == nullptr) {
      CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Invalid formserver-object.");
      return;
    }
    ShowProperties(*candidate);
  } catch (...) {
    CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "External Ooops");
  }
}

void CCheckNames::ShowProperties(CRecipient& candidate) {
  try {
    // True from the Outlook attempt means the matter is settled, false means the address book gets
    // its turn. Other folder types go straight to the address book.
    if (candidate.GetParentFolderType() == 1 && ShowThroughOutlook(candidate)) return;
    ShowThroughAddressBook(candidate);
  } catch (...) {
    CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Internal Ooops");
  }
}

// The contact of an Outlook contacts folder shows in the mail client's own form, not modal.
bool CCheckNames::ShowThroughOutlook(const CRecipient& candidate) {
  // All pointers start as null, so the release helper can run after any step and frees just what
  // has been obtained by then. SysFreeString accepts null.
  IDispatch* application = nullptr;
  _Application* outlook = nullptr;
  _NameSpace* space = nullptr;
  IDispatch* item = nullptr;
  BSTR mapi = nullptr;
  BSTR entry = nullptr;
  auto release = [&] {
    if (item != nullptr) item->Release();
    if (space != nullptr) space->Release();
    if (outlook != nullptr) outlook->Release();
    if (application != nullptr) application->Release();
    SysFreeString(mapi);
    SysFreeString(entry);
  };
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Outlook.Application", &clsid);
  // Each step runs only if the one before succeeded, so the first failure carries through to the
  // single check below.
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&application));
  if (SUCCEEDED(hr))
    hr = application->QueryInterface(IID__Application, reinterpret_cast<void**>(&outlook));
  if (SUCCEEDED(hr)) {
    mapi = platform::com::BstrFromAnsi("MAPI");
    hr = outlook->GetNamespace(mapi, &space);
  }
  if (SUCCEEDED(hr) && space != nullptr) {
    entry = platform::com::BstrFromAnsi(candidate.GetEntryId());
    // An automation call marks an omitted optional argument this way; here it is the store id.
    VARIANT noStore{};
    noStore.vt = VT_ERROR;
    noStore.scode = DISP_E_PARAMNOTFOUND;
    hr = space->GetItemFromID(entry, noStore, &item);
  }
  // A successful call that yields no item counts as a failure too, and false sends the caller on
  // to the address book.
  if (FAILED(hr) || item == nullptr) {
    CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Invalid EID for OOM-object.");
    release();
    return false;
  }
  _ContactItem* contact = nullptr;
  if (FAILED(item->QueryInterface(IID__ContactItem, reinterpret_cast<void**>(&contact))) ||
      contact == nullptr) {
    // The item exists but is not a contact. Returning true ends the attempt here, without trying
    // the address book.
    CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Invalid OOM-object.");
    release();
    return true;
  }
  VARIANT noArgument{};
  noArgument.vt = VT_ERROR;
  noArgument.scode = DISP_E_PARAMNOTFOUND;
  hr = contact->Display(noArgument);
  contact->Release();
  release();
  if (FAILED(hr)) {
    CHECK_NAMES_TRACE(kPropertiesMethod, "%s", "Invalid EID for OOM-object.");
    return false;
  }
  return true;
}

void CCheckNames::ShowThroughAddressBook(const CRecipient& candidate) {
  // The buffer behind this id comes from HexToBin and must be freed with MAPIFreeBuffer on each
  // path after the conversion succeeds.
  SBinary id{};
  HRESULT hr = MapiUtils::HexToBin(candidate.GetEntryId(), &id);
  if (FAILED(hr)) {
    CHECK_NAMES_TRACE(kPropertiesMethod, "Failed to open PABEntry: %s",
                      GetKrErrorName(MAPI_E_INVALID_ENTRYID).c_str());
    return;
  }
  LPADRBOOK book = nullptr;
  hr = m_pFormServer->OpenAddressBook(m_hWnd, &book);
  if (FAILED(hr) || book == nullptr) {
    // Success without an address book is turned into an error, so the trace below does not report
    // a success code as the reason.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    CHECK_NAMES_TRACE(kPropertiesMethod, "Failed to open PABEntry: %s", GetKrErrorName(hr).c_str());
    MAPIFreeBuffer(id.lpb);
    return;
  }
  // The entry is opened only to find out whether it can be. The object is released at once, and
  // the details are then shown by entry id.
  IUnknown* opened = nullptr;
  hr = MapiUtils::OpenABEntry(book, id, nullptr, &opened);
  if (opened != nullptr) opened->Release();
  book->Release();
  if (FAILED(hr)) {
    CHECK_NAMES_TRACE(kPropertiesMethod, "Failed to open PABEntry: %s", GetKrErrorName(hr).c_str());
  } else {
    hr = m_pFormServer->CmdAddressDetails(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), m_hWnd);
    if (FAILED(hr))
      CHECK_NAMES_TRACE(kPropertiesMethod, "Failed to display the PAB-properties: %s",
                        GetKrErrorName(hr).c_str());
  }
  // The id is still needed by CmdAddressDetails, so it is freed last, after the outcome of both
  // steps.
  MAPIFreeBuffer(id.lpb);
}

// Only the name check is handled by this class; the other dialogs are passed on to the provider
// that was active before. Without one the answer is the same as a user's cancel, and the values
// stay untouched.
int KrCheckNamesDialogs::RunDuration(CWnd* parent, int& seconds) {
  return m_pOthers != nullptr ? m_pOthers->RunDuration(parent, seconds) : IDCANCEL;
}

int KrCheckNamesDialogs::RunMsgOptionsMMS(CWnd* parent, int& quality, int& sizeClass) {
  return m_pOthers != nullptr ? m_pOthers->RunMsgOptionsMMS(parent, quality, sizeClass) : IDCANCEL;
}

int KrCheckNamesDialogs::RunCheckNames(CWnd* parent, KrFormObject* form, const std::string& typed,
                                       CRecipientList& candidates, CRecipient** chosen) {
  // Set to null at the start, so the caller finds an object there only after OK, and then has to
  // delete it.
  if (chosen != nullptr) *chosen = nullptr;
  CCheckNames dialog(parent);
  // Everything the dialog shows must be set before DoModal, because OnInitDialog reads it. The
  // candidate list is only borrowed and has to live until DoModal returns.
  dialog.SetFormServer(form);
  dialog.m_strName = typed;
  dialog.m_pCandidates = &candidates;
  const int answer = static_cast<int>(dialog.DoModal());
  // The dialog's own recipient ends with this function, so the caller gets a copy.
  if (answer == IDOK && chosen != nullptr) *chosen = new CRecipient(&dialog.m_recipient);
  return answer;
}

void InstallCheckNamesDialog() {
  static KrCheckNamesDialogs* installed = nullptr;
  // A repeated call changes nothing; otherwise each one would wrap the provider in a further
  // layer. The installed object is kept for the rest of the program.
  if (installed != nullptr) return;
  // The current provider is fetched before it is replaced. In the reverse order the new object
  // would forward to itself without end.
  installed = new KrCheckNamesDialogs(&GetComposerDialogs());
  SetComposerDialogs(installed);
}
