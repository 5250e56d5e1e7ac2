/*
 * Runs the dialog in which the user picks a folder, finds entries in it and adds them to the To,
 * Cc and Bcc lists. The contents list is virtual: it holds only a row count, and text, picture,
 * bold type and search are answered by fetching the recipient of a row from the current folder.
 * Count and row lookup must therefore use the same filter state. Two timers keep the view in step
 * with folders that are still loading. The caller sets the recipient lists before the dialog
 * starts, since OnInitDialog decides from them which rows appear, and reads them back afterwards.
 */
#include "addressbook/COutlookAddressBook.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "addressbook/CCountryCodesWrapper.h"
#include "addressbook/KrABSettings.h"
#include "addressbook/resources/resource.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/rect.h"
#include "platform/framework/afx_ddx.h"
#include "platform/mapi/outlook_application.h"
#include "platform/window/message.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1001;
constexpr UINT_PTR kProgressTimer = 1002;
// Private messages of the recipient fields, handled in OnFieldMessage: wparam is the field's
// control id, lparam points to the entry's text.
constexpr UINT kEntryDetails = 0x5D0;
constexpr UINT kValidateEntry = 0x5D1;
constexpr UINT kDeleteEntry = 0x5D2;

// The text is passed as an argument to "%s", so a percent sign in a folder name or number is not
// read as a format directive.
void Log(int level, const char* method, const std::string& text) {
  auto record = KR_TRACE_RECORD(level, method);
  WriteTrace(&record, "%s", text.c_str());
}

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative values other than EOF, which a signed char above 127 would give.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// For " 12 " the first kept position is 1 and the last is 2, so two characters are returned. Text
// of nothing but blanks gives empty text.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string NumberTypeLabel(int type) {
  static const char* const kLabels[6][2] = {
      {"AddressBook.txtNumberTypeMobile", "Mobile"},
      {"AddressBook.txtNumberTypeCar", "Car"},
      {"AddressBook.txtNumberTypeHome", "Home"},
      {"AddressBook.txtNumberTypeHome2", "Home 2"},
      {"AddressBook.txtNumberTypeOffice", "Business"},
      {"AddressBook.txtNumberTypeOffice2", "Business 2"},
  };
  // Types count from 1 and the table from 0, so type 5 reads row 4, "Business". Other values get
  // no label.
  if (type < 1 || type > 6) return {};
  return GetBranding().GetText(kLabels[type - 1][0], kLabels[type - 1][1]);
}

// Replaces the target's contents. An exception ends the copy without reaching the caller, so the
// target may then hold fewer entries than the source.
void CopyList(const CRecipientList& from, CRecipientList& to) {
  try {
    to.RemoveAll();
    to.Append(from, FALSE);
  } catch (...) {
  }
}

// Gives the child's rectangle in the dialog's client coordinates, the system MoveWindow expects
// for a child. A result can thus be adjusted and handed straight to MoveChild.
RECT ChildRect(HWND dialog, int id) {
  RECT r{};
  HWND child = ::GetDlgItem(dialog, id);
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void MoveChild(HWND dialog, int id, const RECT& r) {
  ::MoveWindow(::GetDlgItem(dialog, id), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

int TextWidth(HWND dialog, const std::string& text) {
  HDC dc = ::GetDC(dialog);
  // A fresh device context carries the system font; the dialog's own font must be selected or the
  // measured width would not fit the drawn text.
  HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(dialog, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(dialog, dc);
  return size.cx;
}

}  // namespace

COutlookAddressBook::COutlookAddressBook(CWnd* parent) : CDialog(IDD_AB_VIEWER, parent) {}

COutlookAddressBook::~COutlookAddressBook() {
  // Created by OnCustomDraw when the first distribution list is painted, so it may still be null
  // here.
  if (m_boldFont != nullptr) ::DeleteObject(m_boldFont);
}

// A null list leaves the stored one alone. A Cc or Bcc list that is passed, even an empty one,
// also marks its row as wanted; the To row is shown regardless and needs no mark.
void COutlookAddressBook::SetRecipientList(const CRecipientList* to, const CRecipientList* cc,
                                           const CRecipientList* bcc) {
  if (to != nullptr) CopyList(*to, m_toList);
  if (cc != nullptr) {
    CopyList(*cc, m_ccList);
    m_ccGiven = 1;
  }
  if (bcc != nullptr) {
    CopyList(*bcc, m_bccList);
    m_bccGiven = 1;
  }
}

// Hands out copies of the stored lists, not of the text in the fields. Null targets are skipped.
void COutlookAddressBook::GetRecipientList(CRecipientList* to, CRecipientList* cc,
                                           CRecipientList* bcc) const {
  if (to != nullptr) CopyList(m_toList, *to);
  if (cc != nullptr) CopyList(m_ccList, *cc);
  if (bcc != nullptr) CopyList(m_bccList, *bcc);
}

void COutlookAddressBook::SetInitialFocus(int, int cc, int bcc) {
  m_ccFocus = cc;
  m_bccFocus = bcc;
}

// The setting chooses between international and local form. An exception becomes empty text, the
// same answer as a number that cannot be converted, so callers have one failure to test.
std::string COutlookAddressBook::ConvertNumber(const std::string& number,
                                               const std::string& country) {
  try {
    CCountryCodesWrapper& wrapper = CCountryCodesWrapper::GetInstance();
    if (KrSettings::GetConvertToMsisdn() != 0)
      return wrapper.ConvertToMsisdn(number, country, std::string());
    return wrapper.ConvertToNumber(number, country, std::string());
  } catch (...) {
    return std::string();
  }
}

void COutlookAddressBook::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_AB_ADVANCED, m_advanced);
  DDX_Control(dx, IDC_AB_FOLDERS, m_folders);
  DDX_Control(dx, IDC_AB_CONTENTS, m_contents);
  DDX_Control(dx, IDC_AB_TO_FIELD, m_toField);
  DDX_Control(dx, IDC_AB_CC_FIELD, m_ccField);
  DDX_Control(dx, IDC_AB_BCC_FIELD, m_bccField);
  DDX_Control(dx, IDC_AB_PROGRESS, m_progress);
  DDX_Control(dx, IDC_AB_SEARCH, m_search);
}

BOOL COutlookAddressBook::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches the control members to their windows. Each
  // use of m_contents, m_advanced and the fields below depends on it.
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("AddressBook.Title", "Select numbers - <appname>").c_str());
  // Without an address book the dialog opens with its title only: no columns, no folders and no
  // timers.
  if (m_addressBook == nullptr) return TRUE;

  m_contents.SetExtendedStyle(m_contents.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  CRect client;
  m_contents.GetClientRect(&client);
  // The scroll bar's width is set aside first, so the columns still fit once it appears. A client
  // width of 517 with a 17 pixel bar gives a fifth of 100 and columns of 200, 200 and 100.
  const int fifth = (client.Width() - ::GetSystemMetrics(SM_CXVSCROLL)) / 5;
  const std::string name = text.GetText("AddressBook.ColumnName", "Name");
  m_contents.InsertColumn(0, name.c_str(), LVCFMT_LEFT, 2 * fifth);
  // Column numbers matter here: OnGetDispInfo passes 1 to 3 on to GetEmailAddress as the index of
  // the address.
  if (m_flags & KR_AB_FLAG_EMAIL) {
    m_contents.InsertColumn(1, "Email1", LVCFMT_LEFT, fifth);
    m_contents.InsertColumn(2, "Email2", LVCFMT_LEFT, fifth);
    m_contents.InsertColumn(3, "Email3", LVCFMT_LEFT, fifth);
  } else {
    m_contents.InsertColumn(1, text.GetText("AddressBook.ColumnNumber", "Number").c_str(),
                            LVCFMT_LEFT, 2 * fifth);
    m_contents.InsertColumn(2, text.GetText("AddressBook.ColumnType", "Type").c_str(), LVCFMT_LEFT,
                            fifth);
  }
  LoadImages();
  // With the split off, a press anywhere on the button opens the menu. The filter item is added
  // last, which lets OnFilterView remove it and append it again without changing its place.
  m_advanced.SetSplit(FALSE);
  m_advanced.AppendMenuItem(ID_AB_PROPERTIES,
                            text.GetText("AddressBook.btnProperties", "Properties...").c_str());
  m_advanced.AppendMenuItem(0, nullptr, MF_SEPARATOR);
  m_advanced.AppendMenuItem(
      ID_AB_FILTER_VIEW,
      text.GetText("AddressBook.btnFilterView", "Show only contacts with numbers").c_str());
  m_progress.SetRange32(0, 100);
  m_progress.SendMessage(PBM_SETSTEP, 1);

  // A row appears only if the setting allows it and the caller supplied its list. Both flags must
  // be settled before LayoutControls, which places the rows by them.
  m_ccShown = KrSettings::GetMMSShowCC() && m_ccGiven;
  m_bccShown = KrSettings::GetMMSShowBCC() && m_bccGiven;
  LayoutControls();
  FillFolderCombobox();
  // Selecting a combo entry from code sends no CBN_SELCHANGE, so the handler is called directly to
  // load the first folder.
  OnCbnSelchangeComboAbList();
  SetTimer(kRefreshTimer, 500, nullptr);
  SetTimer(kProgressTimer, 500, nullptr);
  FillRecipientField(m_toField, m_toList);
  if (m_ccShown) FillRecipientField(m_ccField, m_ccList);
  if (m_bccShown) FillRecipientField(m_bccField, m_bccList);
  return TRUE;
}

// Three 16 x 15 pictures from the component's strip (white as the mask); the installation's
// contact and distribution-list icons then take the second and third place. Contacts show the
// first picture, lists the third.
void COutlookAddressBook::LoadImages() {
  if (!m_images.Create(IDB_CONTACT_IMAGES, 16, 0, RGB(255, 255, 255))) return;
  const CBranding& branding = GetBranding();
  // Tries the files in order and stops at the first that loads; if none does, the picture from the
  // strip stays.
  auto replace = [&](int index, std::initializer_list<const char*> files) {
    for (const char* file : files) {
      HANDLE picture = branding.LoadPicture(file, 0, CBranding::kImageIcon, 32, 32);
      if (picture == nullptr) continue;
      // The image list keeps its own copy of the icon, so the loaded one is destroyed straight
      // away.
      m_images.Replace(index, static_cast<HICON>(picture));
      DestroyIcon(static_cast<HICON>(picture));
      return;
    }
  };
  replace(1, {"Contact.ico"});
  replace(2, {"DistributionList.ico", "icoValidgroup.ico"});
  m_contents.SetImageList(&m_images, LVSIL_SMALL);
  m_contents.SetImageList(&m_images, LVSIL_NORMAL);
}

// Works from top to bottom, measuring texts and moving controls from their present rectangles.
// Later steps rely on earlier ones: the rule follows the title's width, the buttons follow the
// rule below the last visible row, and the window's height follows that.
void COutlookAddressBook::LayoutControls() {
  const CBranding& text = GetBranding();
  HWND self = m_hWnd;
  SetDlgItemText(IDC_AB_ORIGIN_LABEL,
                 text.GetText("AddressBook.LabelNameOrigin", "Show Names from the :").c_str());
  SetDlgItemText(
      IDC_AB_SEARCH_LABEL,
      text.GetText("AddressBook.LabelQuickSearch", "Type Name or Select from List :").c_str());
  const std::string advanced = text.GetText("AddressBook.btnAdvanced", "Advanced");
  m_advanced.SetWindowText(advanced.c_str());
  RECT adv = ChildRect(self, IDC_AB_ADVANCED);
  // The extra 30 pixels hold the 16 pixel arrow and the margins: a text 50 wide gives a button 80
  // wide.
  adv.right = adv.left + TextWidth(self, advanced) + 30;
  MoveChild(self, IDC_AB_ADVANCED, adv);

  const std::string title = text.GetText("AddressBook.txtRecipientTitle", "SMS Recipients");
  SetDlgItemText(IDC_AB_RECIPIENT_TITLE, title.c_str());
  RECT title_rect = ChildRect(self, IDC_AB_RECIPIENT_TITLE);
  title_rect.right = title_rect.left + TextWidth(self, title);
  MoveChild(self, IDC_AB_RECIPIENT_TITLE, title_rect);
  RECT rule = ChildRect(self, IDC_AB_TITLE_RULE);
  rule.left = title_rect.right + 15;
  MoveChild(self, IDC_AB_TITLE_RULE, rule);
  // The progress bar takes the rule's horizontal span beside the title, so only one of the two is
  // visible.
  if (KrSettings::GetShowProgress() == 1) {
    ::ShowWindow(::GetDlgItem(self, IDC_AB_TITLE_RULE), SW_HIDE);
    RECT bar = ChildRect(self, IDC_AB_PROGRESS);
    bar.left = rule.left;
    bar.right = rule.right;
    MoveChild(self, IDC_AB_PROGRESS, bar);
    ::ShowWindow(::GetDlgItem(self, IDC_AB_PROGRESS), SW_SHOW);
  } else {
    ::ShowWindow(::GetDlgItem(self, IDC_AB_PROGRESS), SW_HIDE);
  }

  SetDlgItemText(IDC_AB_TO_BUTTON, text.GetText("AddressBook.labelBtnTO", "To").c_str());
  SetDlgItemText(IDC_AB_CC_BUTTON, text.GetText("AddressBook.labelBtnCC", "Cc").c_str());
  SetDlgItemText(IDC_AB_BCC_BUTTON, text.GetText("AddressBook.labelBtnBcc", "Bcc").c_str());

  if (!m_ccShown) {
    // The Bcc row takes the Cc row's place.
    MoveChild(self, IDC_AB_BCC_BUTTON, ChildRect(self, IDC_AB_CC_BUTTON));
    MoveChild(self, IDC_AB_BCC_FIELD, ChildRect(self, IDC_AB_CC_FIELD));
    ::ShowWindow(::GetDlgItem(self, IDC_AB_CC_BUTTON), SW_HIDE);
    ::ShowWindow(::GetDlgItem(self, IDC_AB_CC_FIELD), SW_HIDE);
  }
  if (!m_bccShown) {
    ::ShowWindow(::GetDlgItem(self, IDC_AB_BCC_BUTTON), SW_HIDE);
    ::ShowWindow(::GetDlgItem(self, IDC_AB_BCC_FIELD), SW_HIDE);
  }
  // The lowest visible row decides where the bottom rule goes: Bcc if shown, else Cc, else To.
  const int last = m_bccShown ? IDC_AB_BCC_BUTTON : m_ccShown ? IDC_AB_CC_BUTTON : IDC_AB_TO_BUTTON;
  const RECT last_row = ChildRect(self, last);
  RECT bottom = ChildRect(self, IDC_AB_BOTTOM_RULE);
  // Negative when rows were hidden. With the last row ending at 200 and the rule at 230 it is 200
  // + 8 - 230 = -22, so the rule moves up by 22 and the window becomes 22 shorter.
  const int moved = last_row.bottom + 8 - bottom.top;
  ::OffsetRect(&bottom, 0, moved);
  MoveChild(self, IDC_AB_BOTTOM_RULE, bottom);
  // All three buttons take the height of the Advanced button and line up 7 pixels below the rule.
  const int height = adv.bottom - adv.top;
  for (int id : {IDC_AB_ADVANCED, IDOK, IDCANCEL}) {
    RECT r = ChildRect(self, id);
    r.top = bottom.bottom + 7;
    r.bottom = r.top + height;
    MoveChild(self, id, r);
  }
  RECT window{};
  ::GetWindowRect(self, &window);
  ::SetWindowPos(self, nullptr, 0, 0, window.right - window.left,
                 window.bottom - window.top + moved, SWP_NOMOVE | SWP_NOZORDER);
}

// Also called on each progress tick, so it must be repeatable: it adds only folders that have no
// entry yet, which is how folders found later reach the combo.
void COutlookAddressBook::FillFolderCombobox() {
  try {
    bool added = false;
    const std::string remembered = KrSettings::GetDefaultFolderEID();
    int chosen = -1;
    // The item data is the folder's index plus one. Zero, the value of an entry without data, can
    // then never be mistaken for the first folder.
    for (int i = 0; i < m_addressBook->GetFolderCount(); ++i) {
      CABFolder* folder = nullptr;
      if (FAILED(m_addressBook->GetFolder(i, &folder)) || folder == nullptr) continue;
      const std::string name = folder->GetName();
      // One entry per folder, even for folders of the same name: the item data tells them apart.
      int found = -1;
      std::vector<int> visited;
      // CB_FINDSTRINGEXACT starts after the given entry and wraps round at the end, so a second
      // visit means all entries of that name were seen. With "Contacts" at 0 and 3 the search goes
      // -1 to 0, 0 to 3, 3 back to 0, and stops.
      for (int at = -1;;) {
        at = static_cast<int>(m_folders.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(at),
                                                    reinterpret_cast<LPARAM>(name.c_str())));
        if (at < 0 || std::find(visited.begin(), visited.end(), at) != visited.end()) break;
        visited.push_back(at);
        if (static_cast<int>(m_folders.GetItemData(at)) == i + 1) {
          found = at;
          break;
        }
      }
      if (found < 0) {
        Log(4, "COutlookAddressBook::FillFolderCombobox", "* Adding folder to combo...");
        // In a sorted combo the new entry can land anywhere; the returned position is needed to
        // attach its data.
        found = m_folders.AddString(name.c_str());
        m_folders.SetItemData(found, static_cast<DWORD_PTR>(i + 1));
        added = true;
      }
      if (!remembered.empty() && folder->GetEntryId() == remembered) chosen = found;
    }
    // The selection is set only when something was added, so a tick without new folders leaves the
    // user's choice and an open drop-down alone.
    if (added) {
      // A sorted combo moves entries: the remembered folder is found again by its item data.
      m_folders.SetCurSel(chosen >= 0 ? chosen : 0);
    }
  } catch (...) {
  }
}

// Makes the selected folder current and fills the list from it. Each path that yields no folder is
// logged and falls through to the last line, which empties the list.
void COutlookAddressBook::OnCbnSelchangeComboAbList() {
  constexpr const char* kMethod = "COutlookAddressBook::OnCbnSelchangeComboAbList";
  Log(4, kMethod, "");
  m_progress.SetPos(0);
  const int selection = m_folders.GetCurSel();
  if (selection < 0) {
    Log(4, kMethod, "Failed to get the current selection");
    m_currentFolder = nullptr;
  } else {
    const int data = static_cast<int>(m_folders.GetItemData(selection));
    if (data < 1) {
      Log(4, kMethod, "Failed to get the item-data:" + std::to_string(data));
    } else {
      CABFolder* folder = nullptr;
      // Undoes the plus one of FillFolderCombobox: item data 3 means folder 2.
      const HRESULT hr = m_addressBook->GetFolder(data - 1, &folder);
      if (SUCCEEDED(hr) && folder != nullptr) {
        m_currentFolder = folder;
        // FillFolderCombobox compares this id with each folder's, so the choice is found again
        // even if the folders come in another order.
        KrSettings::SetDefaultFolderEID(folder->GetEntryId());
        FillContentsListbox(folder, true);
        return;
      }
      Log(4, kMethod, "Failed to obtain the selected folder: " + GetKrErrorName(hr));
    }
  }
  FillContentsListbox(nullptr, true);
}

// Pass reset when the rows change their meaning, as with another folder or filter. Without it only
// the count is updated, which keeps selection and scroll position while a folder grows.
void COutlookAddressBook::FillContentsListbox(CABFolder* folder, bool reset) {
  constexpr const char* kMethod = "COutlookAddressBook::FillContentsListbox";
  // Painting is held back until the count is right, which avoids flicker and requests for rows in
  // between.
  m_contents.SendMessage(WM_SETREDRAW, FALSE);
  try {
    if (reset) {
      Log(4, kMethod, "Resetting the list...");
      m_contents.DeleteAllItems();
      m_shownCount = 0;
    }
    if (folder != nullptr) {
      // This choice must match RowRecipient: the filtered count goes with the filtered row
      // numbers.
      m_shownCount = m_filter ? folder->GetNumberContactCount() : folder->GetContactCount();
      char line[512];
      snprintf(line, sizeof line,
               "%s [ IsLoading:%d / CurrentListCount:%d / TableCount:%d / "
               "FolderContactCount:%d / Filtered:%d]",
               folder->GetName().c_str(), folder->IsLoading(), m_contents.GetItemCount(),
               folder->GetItemCount(), m_shownCount, m_filter);
      Log(4, kMethod, line);
    } else {
      Log(4, kMethod, "Selected folder is invalid (NULL)");
    }
    // For a virtual list the count is all the control stores. The two flags keep the scroll
    // position and avoid invalidating all rows.
    if (m_shownCount != m_contents.GetItemCount())
      m_contents.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(m_shownCount),
                             LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  } catch (...) {
  }
  // Placed after the catch so that painting comes back on after an exception too. The repaint is
  // asked for because nothing was drawn in the meantime.
  m_contents.SendMessage(WM_SETREDRAW, TRUE);
  m_contents.Invalidate();
}

void COutlookAddressBook::OnTimer(UINT_PTR id) {
  if (id == kRefreshTimer) {
    // Stopped during the refresh and started again after it, so the half second counts from the
    // end of the work, however long a large folder takes.
    KillTimer(kRefreshTimer);
    if (m_currentFolder != nullptr) {
      const int count =
          m_filter ? m_currentFolder->GetNumberContactCount() : m_currentFolder->GetContactCount();
      // A loading folder is refreshed on each tick, a loaded one only if its count has changed.
      if (m_currentFolder->IsLoading() || count != m_shownCount)
        FillContentsListbox(m_currentFolder, false);
    }
    SetTimer(kRefreshTimer, 500, nullptr);
  } else if (id == kProgressTimer) {
    try {
      if (KrSettings::GetShowProgress() == 1) {
        // Stays at 100 when there is nothing to count, which also avoids dividing by zero.
        // Otherwise 30 processed of 120 give 30 * 100 / 120 = 25.
        int percent = 100;
        if (m_currentFolder != nullptr && m_currentFolder->GetProcessedCount() > 0 &&
            m_currentFolder->GetItemCount() > 0)
          percent = m_currentFolder->GetProcessedCount() * 100 / m_currentFolder->GetItemCount();
        m_progress.SetPos(percent);
      }
    } catch (...) {
      Log(5, "COutlookAddressBook::OnTimer", "Ooops while updating progress...");
    }
    // Outside the progress setting's test: new folders must reach the combo even if no progress
    // bar is shown.
    FillFolderCombobox();
  }
}

// Turns a row number into a recipient the caller owns. The row is valid only for the present
// folder and filter. A negative row, the list's answer for no selection, gives null, so callers
// need to test only the result.
std::unique_ptr<CRecipient> COutlookAddressBook::RowRecipient(int row) const {
  if (m_currentFolder == nullptr || row < 0) return nullptr;
  return m_filter ? m_currentFolder->GetNumberContact(row) : m_currentFolder->GetContact(row);
}

void COutlookAddressBook::OnGetDispInfo(NMLVDISPINFOA* info) {
  try {
    LVITEMA& item = info->item;
    std::unique_ptr<CRecipient> r = RowRecipient(item.iItem);
    // A row can be asked for that the folder cannot supply; the item is then left as the control
    // passed it.
    if (r == nullptr) return;
    if ((item.mask & LVIF_TEXT) && item.pszText != nullptr && item.cchTextMax > 0) {
      std::string text;
      if (item.iSubItem == 0) {
        text = r->GetDisplayName();
      } else if (m_flags & KR_AB_FLAG_EMAIL) {
        text = r->GetEmailAddress(item.iSubItem);
      } else {
        const std::string number = r->GetNumber(r->GetNumberType());
        // The type is named only beside an actual number, so a contact without one has both
        // columns blank.
        text = item.iSubItem == 1 ? number
               : number.empty()   ? std::string()
                                  : NumberTypeLabel(r->GetNumberType());
      }
      // One place is kept for the closing zero: a buffer of 260 takes at most 259 characters, and
      // longer text is cut.
      const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
      text.copy(item.pszText, n);
      item.pszText[n] = '\0';
    }
    if (item.mask & LVIF_IMAGE) item.iImage = r->IsDistList() ? 2 : 0;
  } catch (...) {
    Log(5, "COutlookAddressBook::OnLvnGetdispinfoContentsList", "Ooops");
  }
}

// A virtual list has no texts to search, so the control asks here for typed keys and for the
// search box. Compares the start of the display name without regard to case.
LRESULT COutlookAddressBook::OnFindItem(NMLVFINDITEMA* find) {
  if (find->lvfi.psz == nullptr || m_currentFolder == nullptr) return 0;
  const std::string wanted = Upper(find->lvfi.psz);
  // A start of -1 means from the beginning and is raised to row 0.
  for (int row = std::max(find->iStart, 0); row < m_shownCount; ++row) {
    std::unique_ptr<CRecipient> r = RowRecipient(row);
    // Searching backwards from position 0 can match only there, so this tests a prefix: "an" finds
    // "Anna" but not "Joanna".
    if (r != nullptr && Upper(r->GetDisplayName()).rfind(wanted, 0) == 0) return row;
  }
  return 0;  // nothing matches: the first row
}

// Distribution lists are drawn in bold.
LRESULT COutlookAddressBook::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  // Asks the control to call again for each row; without this answer the item stage below would
  // never be reached.
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  std::unique_ptr<CRecipient> r = RowRecipient(static_cast<int>(draw->nmcd.dwItemSpec));
  if (r == nullptr || !r->IsDistList()) return CDRF_DODEFAULT;
  // Made once, as a bold copy of the font the list is drawing with, and reused for later rows.
  if (m_boldFont == nullptr) {
    LOGFONTA font{};
    ::GetObjectA(::GetCurrentObject(draw->nmcd.hdc, OBJ_FONT), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    m_boldFont = ::CreateFontIndirectA(&font);
  }
  ::SelectObject(draw->nmcd.hdc, m_boldFont);
  // Tells the control that the font in its device context was changed, so that it draws with it.
  return CDRF_NEWFONT;
}

// Lets the search box steer the list while the focus stays in the box. Key-up is used because the
// box then already contains the typed character.
BOOL COutlookAddressBook::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYUP) {
    if (msg->hwnd == m_search.m_hWnd) {
      // Return is left out so that releasing it does not change the default button again after the
      // press has been acted on.
      if (msg->wParam != VK_RETURN) ChooseDefaultButton();
      int base = 0;
      // Clears the whole selection and remembers the last selected row as the base for the arrow
      // keys; with none selected the base is 0.
      for (int row = m_contents.GetNextItem(-1, LVNI_SELECTED); row >= 0;
           row = m_contents.GetNextItem(row, LVNI_SELECTED)) {
        m_contents.SetItemState(row, 0, LVIS_SELECTED);
        base = row;
      }
      int target = -1;
      if (msg->wParam == VK_DOWN) {
        target = base + 1;
      } else if (msg->wParam == VK_UP) {
        target = base - 1;
      } else {
        const std::string typed = m_search.GetWindowText().GetString();
        // With an empty box there is nothing to look for: the list stays without a selection and
        // the message goes no further.
        if (typed.empty()) return TRUE;
        LVFINDINFOA find{};
        find.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
        find.psz = typed.c_str();
        // The control passes this on as LVN_ODFINDITEM, answered by OnFindItem. As that returns 0
        // when nothing matches, an unknown name selects the first row.
        target = static_cast<int>(m_contents.SendMessage(LVM_FINDITEMA, static_cast<WPARAM>(-1),
                                                         reinterpret_cast<LPARAM>(&find)));
      }
      // Drops targets past either end, such as -1 for Up on row 0 or m_shownCount for Down on the
      // last row.
      if (target >= 0 && target < m_shownCount) {
        m_contents.SetItemState(target, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_contents.EnsureVisible(target, FALSE);
      }
    } else if (msg->hwnd == m_contents.m_hWnd && (msg->wParam == VK_DOWN || msg->wParam == VK_UP)) {
      ChooseDefaultButton();
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

// Decides which button Return presses. To is the answer unless the focus is in the Cc or Bcc field
// and SetInitialFocus enabled that field; typing in the search box therefore leads to To.
void COutlookAddressBook::ChooseDefaultButton() {
  HWND focus = ::GetFocus();
  int id = IDC_AB_TO_BUTTON;
  if (m_ccFocus && focus == m_ccField.m_hWnd)
    id = IDC_AB_CC_BUTTON;
  else if (m_bccFocus && focus == m_bccField.m_hWnd)
    id = IDC_AB_BCC_BUTTON;
  SendMessage(DM_SETDEFID, static_cast<WPARAM>(id));
}

std::string COutlookAddressBook::EntryText(const CRecipient& r) const {
  // The recipient type has no unresolved mark yet: names typed and kept as typed never reach
  // the viewer's lists from the address book, only from the composer's own XML.
  if (r.IsDistList() || r.IsOneOff() || r.GetSelectedNumber().empty()) return r.GetDisplayName();
  // A contact with a number reads "Anna (12345)", so the chosen number is visible in the field.
  return r.GetDisplayName() + " (" + r.GetSelectedNumber() + ")";
}

// Adds each selected row to both the field's text and the list behind it; the two must change
// together. Type 2 is Cc, 3 is Bcc and other values mean To, as in OnAddButton, which has to pass
// the matching field.
void COutlookAddressBook::UpdateRecipientField(CAutoCompleteEdit& field, int type) {
  constexpr const char* kMethod = "COutlookAddressBook::UpdateRecipientField";
  CRecipientList& target = type == 2 ? m_ccList : type == 3 ? m_bccList : m_toList;
  for (int row = m_contents.GetNextItem(-1, LVNI_SELECTED); row >= 0;
       row = m_contents.GetNextItem(row, LVNI_SELECTED)) {
    std::unique_ptr<CRecipient> r = RowRecipient(row);
    if (r == nullptr) continue;
    bool valid = false;
    try {
      valid = KrSettings::IsValidNumberType(r->GetNumberType());
    } catch (...) {
      valid = false;  // a type beyond the setting's text counts as not offered
    }
    const bool list = r->IsDistList() != FALSE;
    const std::string selected = r->GetSelectedNumber();
    // The conversion serves only as a test that the number is usable, and for the trace. The
    // recipient is stored with the number as selected.
    const std::string converted = Trim(ConvertNumber(selected, ""));
    char line[512];
    snprintf(line, sizeof line,
             "csSelectedNumber: %s (%d) - csConvertedNumber: %s (%d) - bIsDL: %d", selected.c_str(),
             static_cast<int>(selected.size()), converted.c_str(),
             static_cast<int>(converted.size()), list ? 1 : 0);
    Log(4, kMethod, line);
    // A list has no number of its own: it is added by name, but only when the setting offers
    // its number type, as for any contact.
    if (valid && (list || converted.size() > 1)) {
      // Read again for each row because the previous round may have extended it. A delimiter goes
      // in only if there is text to separate from.
      std::string text = field.GetWindowText().GetString();
      if (!text.empty()) text += m_delimiter + " ";
      text += EntryText(*r);
      field.SetWindowText(text.c_str());
      target.AddRecipient(r.get(), TRUE, list ? std::string() : selected, type);
    } else if (!valid || converted.empty()) {
      // Shown once for each refused row, and the loop then goes on, so valid rows of the same
      // selection are still added.
      KrMessageBox(m_hWnd, TRUE,
                   GetBranding().GetText("AddressBook.InvalidContact",
                                         "The selected contact does not have a valid number."),
                   MB_OK | MB_ICONERROR);
    }
  }
  // Done once after the loop, when the field holds the text of all added rows.
  field.NormalizeEntries();
}

void COutlookAddressBook::OnAddButton(int type) {
  UpdateData(TRUE);
  // Once a recipient has been added, Return means OK until another action chooses a different
  // default button.
  SendMessage(DM_SETDEFID, IDOK);
  UpdateRecipientField(type == 2 ? m_ccField : type == 3 ? m_bccField : m_toField, type);
}

// Rebuilds the field's whole text from the list. With ";" as delimiter, recipients A and B give
// "A; B", with nothing before the first or after the last.
void COutlookAddressBook::FillRecipientField(CAutoCompleteEdit& field, const CRecipientList& list) {
  std::string text;
  for (int i = 0; i < list.GetCount(); ++i) {
    const CRecipient* r = list.GetRecipient(i);
    if (r == nullptr) continue;
    if (!text.empty()) text += m_delimiter + " ";
    text += EntryText(*r);
  }
  field.SetWindowText(text.c_str());
  field.FormatEntries();
}

// Ids other than Cc and Bcc mean To. OnFieldMessage has already turned away unknown ids through
// FieldOf.
CRecipientList& COutlookAddressBook::ListOf(int field_id) {
  return field_id == IDC_AB_CC_FIELD    ? m_ccList
         : field_id == IDC_AB_BCC_FIELD ? m_bccList
                                        : m_toList;
}

CAutoCompleteEdit* COutlookAddressBook::FieldOf(int field_id) {
  switch (field_id) {
    case IDC_AB_TO_FIELD:
      return &m_toField;
    case IDC_AB_CC_FIELD:
      return &m_ccField;
    case IDC_AB_BCC_FIELD:
      return &m_bccField;
    default:
      return nullptr;
  }
}

// The fields' messages carry a pointer to the entry's text: only this process's own field may
// send them. Anything else is logged and answered 0.
LRESULT COutlookAddressBook::OnFieldMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  constexpr const char* kMethod = "COutlookAddressBook::OnFieldMessage";
  platform::MessageSender sender;
  CAutoCompleteEdit* field = FieldOf(static_cast<int>(wparam));
  // Tested before the pointer is read: the sender must be known and in this process, the id must
  // name a field and the pointer must not be null.
  if (!platform::GetMessageSender(&sender) || sender.other_process || field == nullptr ||
      lparam == 0) {
    Log(4, kMethod, "Ignored a field message from outside: " + std::to_string(message));
    return 0;
  }
  // Copied first, so the work below does not depend on the sender's buffer while the field's
  // entries change.
  const std::string entry = reinterpret_cast<const char*>(lparam);
  if (entry.empty()) return 0;
  if (message == kValidateEntry) {
    field->AddKeyword(entry.c_str());
    return 1;
  }
  // The entry leaves both the field's keywords and the recipient list, so the list handed back by
  // GetRecipientList follows the deletion.
  if (message == kDeleteEntry) {
    field->RemoveKeyword(entry.c_str());
    ListOf(static_cast<int>(wparam)).RemoveRecipient(entry);
    return 0;
  }
  // WindowProc passes on three messages, so what is left here is the request for details.
  CRecipient* r = ListOf(static_cast<int>(wparam)).FindRecipient(entry);
  if (r != nullptr) ShowDetails(*r);
  return 1;
}

// Tries the mail client's own form for contacts of a contacts folder and falls back to the address
// book's dialog whenever that form was not shown. A recipient without an entry id has nothing to
// look up and is ignored.
void COutlookAddressBook::ShowDetails(const CRecipient& recipient) {
  std::vector<BYTE> id;
  if (FAILED(recipient.GetEntryIdBinary(id)) || id.empty()) return;
  bool shown = false;
  if (recipient.GetParentFolderType() == 1) {
    // A contact of a contacts folder: the mail client shows its own form.
    IDispatch* app = nullptr;
    CLSID clsid{};
    // Each step is nested in the success of the one before, and each interface and string is
    // released at the level that obtained it, so a failure at any depth frees just what was
    // acquired.
    if (SUCCEEDED(CLSIDFromProgID(u"Outlook.Application", &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                   reinterpret_cast<void**>(&app))) &&
        app != nullptr) {
      _Application* application = nullptr;
      if (SUCCEEDED(
              app->QueryInterface(IID__Application, reinterpret_cast<void**>(&application)))) {
        _NameSpace* space = nullptr;
        BSTR mapi = platform::com::BstrFromAnsi("MAPI");
        if (SUCCEEDED(application->GetNamespace(mapi, &space)) && space != nullptr) {
          BSTR entry = platform::com::BstrFromAnsi(recipient.GetEntryId());
          // This error value is COM's way of leaving out an optional argument. It stands for the
          // store id in GetItemFromID and for the modal choice in Display.
          VARIANT none{};
          none.vt = VT_ERROR;
          none.scode = DISP_E_PARAMNOTFOUND;
          IDispatch* item = nullptr;
          if (SUCCEEDED(space->GetItemFromID(entry, none, &item)) && item != nullptr) {
            _OutlookItem* contact = nullptr;
            if (SUCCEEDED(
                    item->QueryInterface(IID__ContactItem, reinterpret_cast<void**>(&contact)))) {
              shown = SUCCEEDED(contact->Display(none));
              contact->Release();
            }
            item->Release();
          }
          SysFreeString(entry);
          space->Release();
        }
        SysFreeString(mapi);
        application->Release();
      }
      app->Release();
    }
  }
  if (!shown && m_addressBook != nullptr) {
    // Points into the local vector, so it is valid only during this call.
    SBinary bin{static_cast<ULONG>(id.size()), id.data()};
    m_addressBook->ShowDetails(bin, m_hWnd);
  }
}

void COutlookAddressBook::OnRClickContentsList() {
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuA(menu, MF_STRING, ID_AB_PROPERTIES,
                GetBranding().GetText("AddressBook.btnProperties", "Properties...").c_str());
  POINT at{};
  ::GetCursorPos(&at);
  // With TPM_RETURNCMD the choice is returned instead of posted. It is then sent through OnCommand
  // like any other; a dismissed menu gives 0, which matches no command there.
  const UINT chosen = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
  ::DestroyMenu(menu);
  SendMessage(WM_COMMAND, chosen);
}

void COutlookAddressBook::OnProperties() {
  // Only the first selected row counts. With no selection this is -1, RowRecipient gives null and
  // nothing opens.
  const int row = m_contents.GetNextItem(-1, LVNI_SELECTED);
  std::unique_ptr<CRecipient> r = RowRecipient(row);
  if (r != nullptr) ShowDetails(*r);
}

// The item is removed and appended again to change its check mark. The list needs a full reset
// because row numbers now refer to a different set of contacts.
void COutlookAddressBook::OnFilterView() {
  m_filter = m_filter ? 0 : 1;
  m_advanced.RemoveMenuItem(ID_AB_FILTER_VIEW, MF_BYCOMMAND);
  m_advanced.AppendMenuItem(
      ID_AB_FILTER_VIEW,
      GetBranding().GetText("AddressBook.btnFilterView", "Show only contacts with numbers").c_str(),
      m_filter ? MF_CHECKED : 0);
  FillContentsListbox(m_currentFolder, true);
}

void COutlookAddressBook::OnOK() {
  // Stopped before the dialog closes, so no tick starts a refresh while it is going away. OnCancel
  // does the same.
  KillTimer(kRefreshTimer);
  KillTimer(kProgressTimer);
  CDialog::OnOK();
}

void COutlookAddressBook::OnCancel() {
  KillTimer(kRefreshTimer);
  KillTimer(kProgressTimer);
  CDialog::OnCancel();
}

BOOL COutlookAddressBook::OnCommand(WPARAM wparam, LPARAM lparam) {
  const UINT id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  try {
    if (id == IDC_AB_FOLDERS && code == CBN_SELCHANGE) {
      OnCbnSelchangeComboAbList();
      return TRUE;
    }
    // Menu commands and posted ones have a zero lparam, button clicks have the control's window
    // there and the code BN_CLICKED. Both kinds share the ids below.
    if (lparam == 0 || code == BN_CLICKED) {
      switch (id) {
        case ID_AB_FILTER_VIEW:
          OnFilterView();
          return TRUE;
        case ID_AB_PROPERTIES:
          OnProperties();
          return TRUE;
        case IDC_AB_TO_BUTTON:
          OnAddButton(1);
          return TRUE;
        case IDC_AB_CC_BUTTON:
          OnAddButton(2);
          return TRUE;
        case IDC_AB_BCC_BUTTON:
          OnAddButton(3);
          return TRUE;
        default:
          break;
      }
    }
  } catch (...) {
    Log(5, "COutlookAddressBook::OnCommand", "Ooops");
    // An exception must not pass through the window procedure into the system; the command counts
    // as handled.
    return TRUE;
  }
  // OK and Cancel are not in the switch above and reach OnOK and OnCancel through the base class.
  return CDialog::OnCommand(wparam, lparam);
}

// Takes only the contents list's notifications. Those that need an answer put it in *result; the
// return value merely says that the message was handled.
BOOL COutlookAddressBook::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  if (header->idFrom == IDC_AB_CONTENTS) {
    try {
      switch (header->code) {
        case LVN_GETDISPINFOA:
          OnGetDispInfo(reinterpret_cast<NMLVDISPINFOA*>(lparam));
          return TRUE;
        case LVN_ODFINDITEMA:
          *result = OnFindItem(reinterpret_cast<NMLVFINDITEMA*>(lparam));
          return TRUE;
        case NM_CUSTOMDRAW:
          *result = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lparam));
          return TRUE;
        case NM_CLICK:
          // After a click on a row, Return adds it to the To field; a double click does so at
          // once.
          SendMessage(DM_SETDEFID, IDC_AB_TO_BUTTON);
          return TRUE;
        case NM_DBLCLK:
          OnAddButton(1);
          return TRUE;
        case NM_RCLICK:
          OnRClickContentsList();
          return TRUE;
        default:
          break;
      }
    } catch (...) {
      Log(5, "COutlookAddressBook::OnNotify", "Ooops");
      return TRUE;
    }
  }
  return CDialog::OnNotify(wparam, lparam, result);
}

LRESULT COutlookAddressBook::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Both timers end here and are told apart by their id in OnTimer.
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wparam));
      return 0;
    case kEntryDetails:
    case kValidateEntry:
    case kDeleteEntry:
      // The entry's text is copied while handling these, which can throw; the field then gets 0,
      // as for an ignored message.
      try {
        return OnFieldMessage(message, wparam, lparam);
      } catch (...) {
        return 0;
      }
    default:
      break;
  }
  return CDialog::WindowProc(message, wparam, lparam);
}
