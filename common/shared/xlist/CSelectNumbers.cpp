/*
 * Fills a list with one row per usable phone number, keeps at most one row per recipient checked
 * as the user clicks, and on OK copies the checked choices into the caller's recipients. What
 * links these steps is the row's item value, which packs number type and recipient index: it is
 * set when the dialog opens, compared on a click and unpacked on OK. The rows of one recipient
 * stand next to each other, and the click handling relies on that order.
 */
#include "common/shared/xlist/CSelectNumbers.h"

#include "common/shared/branding/CBranding.h"
#include "common/shared/xlist/select_numbers_ids.h"
#include "foundation/settings/KrFormSettings.h"
#include "platform/controls/list_view.h"
#include "platform/framework/afx_ddx.h"

namespace {

constexpr int kNumberTypes = 6;
// A row's item value: the number type above, the recipient's index below.
constexpr DWORD kIndexMask = 0xFFFF;

int RecipientOf(DWORD value) {
  return static_cast<int>(value & kIndexMask);
}
// The type comes from the high word: 0x00040002 is type 4 of the recipient at index 2.
int TypeOf(DWORD value) {
  return static_cast<int>(value >> 16);
}

}  // namespace

BEGIN_MESSAGE_MAP(CSelectNumbers, CDialog)
ON_NOTIFY(NM_CLICK, IDC_SELECT_NUMBERS_LIST, OnClickNumbers)
END_MESSAGE_MAP()

CSelectNumbers::CSelectNumbers(CWnd* parent) : CDialog(IDD_SELECT_NUMBERS, parent) {}

std::string CSelectNumbers::GetNumberTypeText(int type) {
  static const char* const kTexts[kNumberTypes][2] = {
      {"AddressBook.txtNumberTypeMobile", "Mobile"},
      {"AddressBook.txtNumberTypeCar", "Car"},
      {"AddressBook.txtNumberTypeHome", "Home"},
      {"AddressBook.txtNumberTypeHome2", "Home 2"},
      {"AddressBook.txtNumberTypeOffice", "Business"},
      {"AddressBook.txtNumberTypeOffice2", "Business 2"},
  };
  // Types start at 1 while the table starts at 0; types such as 0 or 7 give an empty text instead
  // of reading outside the table.
  if (type < 1 || type > kNumberTypes) return {};
  return GetBranding().GetText(kTexts[type - 1][0], kTexts[type - 1][1]);
}

void CSelectNumbers::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SELECT_NUMBERS_LIST, m_listNumbers);
}

BOOL CSelectNumbers::OnInitDialog() {
  // Has to run first: the base class performs the data exchange that binds m_listNumbers to its
  // control, and the calls below use that control.
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("AddressBook.Title", "Select numbers - <appname>").c_str());
  // The label is optional in the dialog template.
  if (GetDlgItem(IDC_SELECT_NUMBERS_LABEL) != nullptr)
    SetDlgItemText(
        IDC_SELECT_NUMBERS_LABEL,
        text.GetText("AddressBookCN.LabelSelectNumber", "Select the number to use:").c_str());
  m_listNumbers.SetExtendedStyle(m_listNumbers.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  CRect client;
  m_listNumbers.GetClientRect(&client);
  // Leaves room for a vertical scroll bar and shares the rest 2:1:2. With a client width of 417
  // and a 17 pixel bar a fifth is 80, giving columns of 160, 80 and 160.
  const int fifth = (client.Width() - ::GetSystemMetrics(SM_CXVSCROLL)) / 5;
  m_listNumbers.InsertColumn(0, text.GetText("AddressBook.ColumnName", "Name").c_str(), LVCFMT_LEFT,
                             2 * fifth);
  m_listNumbers.InsertColumn(1, text.GetText("AddressBook.ColumnType", "Type").c_str(), LVCFMT_LEFT,
                             fifth);
  m_listNumbers.InsertColumn(2, text.GetText("AddressBook.ColumnNumber", "Number").c_str(),
                             LVCFMT_LEFT, 2 * fifth);
  if (m_pRecipients == nullptr) return TRUE;
  // The row value keeps the index in 16 bits: recipients beyond that cannot be told apart.
  const int count = std::min(m_pRecipients->GetCount(), static_cast<int>(kIndexMask) + 1);
  for (int i = 0; i < count; ++i) {
    const CRecipient* recipient = m_pRecipients->GetRecipient(i);
    if (recipient == nullptr) continue;
    // Adding the types in an inner loop keeps a recipient's rows adjacent. Empty numbers and types
    // the settings do not accept get no row.
    for (int type = 1; type <= kNumberTypes; ++type) {
      const std::string number = recipient->GetNumber(type);
      if (number.empty() || !KrSettings::IsValidNumberType(type)) continue;
      const int row = m_listNumbers.InsertItem(m_listNumbers.GetItemCount(),
                                               recipient->GetDisplayName().c_str(), 0);
      if (row < 0) continue;
      m_listNumbers.SetItemText(row, 1, GetNumberTypeText(type).c_str());
      // Only a type 1 row starts checked. A recipient without one starts with no choice, and OK
      // leaves it unchanged unless the user clicks a row.
      m_listNumbers.SetCheckbox(row, 1, type == 1 ? 1 : 0);
      m_listNumbers.SetItemText(row, 2, number.c_str());
      m_listNumbers.SetItemData(row, static_cast<DWORD>(type) << 16 | static_cast<DWORD>(i));
    }
  }
  return TRUE;
}

// The rows of one recipient act as radio buttons: whatever the click did to the check box (a
// click on the name or the number flips nothing), the recipient's other rows are cleared and the
// clicked one ends checked.
void CSelectNumbers::OnClickNumbers(NMHDR* header, LRESULT* result) {
  if (result != nullptr) *result = 0;
  const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
  // A click below the last row reports item -1.
  if (row < 0 || row >= m_listNumbers.GetItemCount()) return;
  const int recipient = RecipientOf(m_listNumbers.GetItemData(row));
  // Walks outwards from the clicked row in both directions and stops at the first row of another
  // recipient, so other recipients' choices stay as they are.
  for (int other = row - 1;
       other >= 0 && RecipientOf(m_listNumbers.GetItemData(other)) == recipient; --other)
    m_listNumbers.SetCheckbox(other, 1, 0);
  for (int other = row + 1; other < m_listNumbers.GetItemCount() &&
                            RecipientOf(m_listNumbers.GetItemData(other)) == recipient;
       ++other)
    m_listNumbers.SetCheckbox(other, 1, 0);
  m_listNumbers.SetCheckbox(row, 1, 1);
}

void CSelectNumbers::OnOK() {
  if (m_pRecipients != nullptr) {
    for (int row = 0, rows = m_listNumbers.GetItemCount(); row < rows; ++row) {
      if (m_listNumbers.GetCheckbox(row, 1) != 1) continue;
      const DWORD value = m_listNumbers.GetItemData(row);
      CRecipient* recipient = m_pRecipients->GetRecipient(RecipientOf(value));
      if (recipient == nullptr) continue;  // the list was shortened meanwhile
      // The number is read again from the recipient by its type, not from the text shown in the
      // row.
      recipient->SetSelectedNumber(recipient->GetNumber(TypeOf(value)));
      recipient->SetNumberType(TypeOf(value));
    }
  }
  // Comes last because it ends the dialog; the recipients are complete when DoModal returns.
  CDialog::OnOK();
}
