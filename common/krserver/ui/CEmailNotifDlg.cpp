/*
 * Ties together the sender store, a list box that mirrors it and a MAPI session used to pick
 * senders and show their details. The constructor initialises MAPI, OnInitDialog logs on, and the
 * destructor undoes both in reverse. Each list item carries its entry's id as item data, and
 * handlers find entries by that id, not by position. Edits change m_store, and OnOK saves it
 * before it confirms the mode.
 */
#include "common/krserver/ui/CEmailNotifDlg.h"

#include <cstring>

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/EmailNotifRules.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/controls/button.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_box.h"
#include "platform/mapi/mapi.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

#define NOTIF_TRACE(level, method, ...) KR_TRACE(level, "CEmailNotifDlg::" method, __VA_ARGS__)

namespace {

// The index is the notification mode: OnInitDialog turns a mode into its button and CheckedMode
// turns the checked button back. Reordering the entries would change what a saved mode means.
constexpr int kModeButtons[] = {IDC_NOTIF_NONE, IDC_NOTIF_ALL, IDC_NOTIF_HIGH_PRIORITY,
                                IDC_NOTIF_FROM};

std::string Text(const char* key, const char* fallback) {
  return GetBranding().GetText(key, fallback);
}

// Returns the first property with exactly this tag, or null, also for a null array. A MAPI tag
// includes the value's type, so a property returned as an error does not match and its union is
// not misread.
const SPropValue* Find(const SPropValue* props, ULONG count, ULONG tag) {
  for (ULONG i = 0; props != nullptr && i < count; ++i)
    if (props[i].ulPropTag == tag) return &props[i];
  return nullptr;
}

}  // namespace

void SetNotificationTexts(CWnd& window, CLabelStatic& label) {
  label.SetText(Text("SMSNotif.lblSMSNotif", "Email Notification"), 1);
  const struct {
    int id;
    const char* key;
    const char* text;
  } texts[] = {
      {IDC_NOTIF_NONE, "SMSNotif.lblNoNotif", "Do not send a SMS message on incoming Email."},
      {IDC_NOTIF_ALL, "SMSNotif.lblAllEmail", "Send a SMS message on all incoming Email."},
      {IDC_NOTIF_HIGH_PRIORITY, "SMSNotif.lblHighPrioEmail",
       "Send a SMS message on incoming high priority Email."},
      {IDC_NOTIF_FROM, "SMSNotif.lblFromEmail", "Send a SMS message on incoming Email from:"},
      {IDC_NOTIF_NEW, "SMSNotif.cmdNew", "New..."},
      {IDC_NOTIF_DELETE, "SMSNotif.cmdDelete", "Delete"},
      {IDC_NOTIF_PROPERTIES, "SMSNotif.cmdProperties", "Properties"},
  };
  for (const auto& t : texts) window.SetDlgItemText(t.id, Text(t.key, t.text).c_str());
}

// The box has only an OK button, so it informs and cannot stop the change.
bool WarnOfNotificationMode(HWND owner, DWORD mode) {
  if (!IsNotificationWarningDue(mode)) return false;
  KrMessageBox(owner, FALSE,
               Text("Message.txtEmailNotifActivationWarning",
                    "Please note that by activating the Email notification functionality, you "
                    "will no longer<newline>have complete control over the number of sent SMS "
                    "messages. This functionality will<newline>automatically send an SMS message "
                    "when your specified criteria have been met."),
               MB_ICONWARNING | MB_OK);
  return true;
}

BEGIN_MESSAGE_MAP(CEmailNotifDlg, CDialog)
ON_BN_CLICKED(IDC_NOTIF_NONE, OnModeClicked)
ON_BN_CLICKED(IDC_NOTIF_ALL, OnModeClicked)
ON_BN_CLICKED(IDC_NOTIF_HIGH_PRIORITY, OnModeClicked)
ON_BN_CLICKED(IDC_NOTIF_FROM, OnFromClicked)
ON_LBN_SELCHANGE(IDC_NOTIF_SENDERS, OnSelectionChanged)
ON_BN_CLICKED(IDC_NOTIF_DELETE, OnDelete)
ON_BN_CLICKED(IDC_NOTIF_NEW, OnAddNewSender)
ON_BN_CLICKED(IDC_NOTIF_PROPERTIES, OnBnClickedCmdsmsnotifproperties)
END_MESSAGE_MAP()

std::string CEmailNotifDlg::Title() {
  return Text("SMSNotif.txtCaption", "Notification Options");
}

CEmailNotifDlg::CEmailNotifDlg(CWnd* parent) : CDialog(IDD_EMAIL_NOTIFICATION, parent) {
  // A failure is only remembered: the dialog still opens, but without a logon, so the sender
  // controls stay disabled.
  MAPIINIT_0 init{0, MAPI_MULTITHREAD_NOTIFICATIONS};
  m_mapiInitialized = SUCCEEDED(MAPIInitialize(&init));
}

// The store goes before the session it was opened from, and the session before MAPI itself is shut
// down.
CEmailNotifDlg::~CEmailNotifDlg() {
  if (m_defaultStore != nullptr) m_defaultStore->Release();
  m_defaultStore = nullptr;
  if (m_session != nullptr) {
    m_session->Logoff(0, 0, 0);
    m_session->Release();
  }
  m_session = nullptr;
  // Only an initialisation that succeeded is balanced.
  if (m_mapiInitialized) MAPIUninitialize();
}

BOOL CEmailNotifDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(Title().c_str());
  // Both controls must be attached before use: SetNotificationTexts writes through m_label and
  // FillList through m_list.
  m_label.SubclassDlgItem(IDC_NOTIF_LABEL, this);
  m_list.SubclassDlgItem(IDC_NOTIF_SENDERS, this);
  SetNotificationTexts(*this, m_label);
  SetDlgItemText(IDOK, Text("SMSNotif.cmdOk", "OK").c_str());
  SetDlgItemText(IDCANCEL, Text("SMSNotif.cmdCancel", "Cancel").c_str());

  // Until MAPI is known to be there, the sender controls are off.
  for (int id : {IDC_NOTIF_SENDERS, IDC_NOTIF_NEW, IDC_NOTIF_DELETE, IDC_NOTIF_PROPERTIES})
    ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  // The saved senders are shown before the logon, so they can be seen even when MAPI is missing.
  // m_mapiAvailable is still false here, so FillList leaves the controls disabled.
  if (m_store.Load() > 0) FillList();

  // Each step needs the one before it, and the first failure stops the chain. A session obtained
  // before a later failure stays in m_session for the destructor to log off and release.
  if (m_mapiInitialized &&
      SUCCEEDED(MAPILogonEx(0, nullptr, nullptr,
                            MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &m_session)) &&
      SUCCEEDED(m_stores.Initialize(m_session)) &&
      SUCCEEDED(m_stores.OpenDefaultStore(&m_defaultStore)))
    m_mapiAvailable = true;
  else
    NOTIF_TRACE(6, "OnInitDialog", "%s", "No MAPI session: the sender list is read-only.");

  // The mode is used as an index into kModeButtons, so it must lie between 0 and 3.
  const DWORD mode = GetShownNotificationMode();
  ::CheckRadioButton(m_hWnd, IDC_NOTIF_NONE, IDC_NOTIF_FROM, kModeButtons[mode]);
  EnableSenderControls(mode == 3);
  return TRUE;
}

// With no button checked the answer is 0, the same as choosing no notification.
DWORD CEmailNotifDlg::CheckedMode() const {
  for (DWORD mode = 0; mode < 4; ++mode)
    if (::SendDlgItemMessageA(m_hWnd, kModeButtons[mode], BM_GETCHECK, 0, 0) == BST_CHECKED)
      return mode;
  return 0;
}

// Without MAPI this returns at once, leaving the controls as OnInitDialog disabled them. Otherwise
// Delete and Properties also need a list item: turned on with an empty list, only New and the list
// itself are enabled.
void CEmailNotifDlg::EnableSenderControls(bool on) {
  if (!m_mapiAvailable) return;
  const bool items = m_list.GetCount() > 0;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_NOTIF_NEW), on ? TRUE : FALSE);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_NOTIF_SENDERS), on ? TRUE : FALSE);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_NOTIF_DELETE), on && items ? TRUE : FALSE);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_NOTIF_PROPERTIES), on && items ? TRUE : FALSE);
}

// Rebuilds the box from the store and selects the first item. Entries that cannot be read are
// skipped, so an item's position need not equal its store index; the id kept as item data makes
// the link.
void CEmailNotifDlg::FillList() {
  m_list.ResetContent();
  for (int i = 0; i < m_store.GetCount(); ++i) {
    CEmailNotifEntry entry;
    if (!m_store.GetEntry(i, entry)) continue;
    const int item = m_list.AddString(entry.name.c_str());
    m_list.SetItemData(item, static_cast<DWORD_PTR>(entry.id));
  }
  m_list.SetCurSel(0);
  // After the dialog has opened, this runs only from New, which is enabled only in the
  // listed-senders mode, so turning the controls on agrees with the checked button.
  if (m_mapiAvailable) EnableSenderControls(true);
}

void CEmailNotifDlg::OnModeClicked() {
  EnableSenderControls(false);
}

void CEmailNotifDlg::OnFromClicked() {
  EnableSenderControls(true);
}

void CEmailNotifDlg::OnSelectionChanged() {
  EnableSenderControls(true);
}

void CEmailNotifDlg::OnDelete() {
  const int item = m_list.GetCurSel();
  if (item >= 0) {
    // The id has to be read before the string is deleted, because the item data goes with it.
    // EnableSenderControls then disables Delete and Properties if that was the last item.
    m_store.RemoveEntry(static_cast<LONG>(m_list.GetItemData(item)));
    m_list.DeleteString(static_cast<UINT>(item));
  }
  EnableSenderControls(true);
}

// The caller must release the returned book. MAPI_W_ERRORS_RETURNED is a warning that still
// delivers a usable book, so it is traced and the book is handed out; only a real failure gives
// null.
IAddrBook* CEmailNotifDlg::OpenAddressBook() {
  if (m_session == nullptr) return nullptr;
  IAddrBook* book = nullptr;
  const HRESULT hr =
      m_session->OpenAddressBook(reinterpret_cast<ULONG_PTR>(m_hWnd), nullptr, 0, &book);
  if (hr == MAPI_W_ERRORS_RETURNED) {
    NOTIF_TRACE(6, "OpenAddressBook", "%s",
                "The containers of one or more address book providers could not be opened.");
  } else if (FAILED(hr)) {
    NOTIF_TRACE(7, "OpenAddressBook", "Failed to open the address book interface. [0x%x] %s",
                static_cast<unsigned>(hr), GetKrErrorName(hr).c_str());
    if (book != nullptr) book->Release();
    return nullptr;
  }
  return book;
}

// Shows the address book with a single recipient well, stores what was picked and rebuilds the
// list. An entry that cannot be added is passed over without ending the loop.
void CEmailNotifDlg::OnAddNewSender() {
  IAddrBook* book = OpenAddressBook();
  if (book == nullptr) return;
  // ADRPARM takes writable character pointers, so these are local strings that must outlive the
  // Address call.
  std::string caption = Text("SMSNotif.txtAddrBookTitle", "SMS Notification Address");
  std::string well = Text("SMSNotif.txtAddrBookRecipientTitle", "Address of the sender:");
  std::string button = Text("SMSNotif.txtAddrBookFromButton", "From");
  LPSTR wells[] = {button.data()};
  ULONG kinds[] = {MAPI_TO};
  ADRPARM parm{};
  parm.ulFlags = DIALOG_MODAL | AB_RESOLVE;
  parm.lpszCaption = caption.data();
  parm.lpszDestWellsTitle = well.data();
  // This count must match the lengths of both wells and kinds.
  parm.cDestFields = 1;
  parm.lppszDestTitles = wells;
  parm.lpulDestComps = kinds;
  ULONG_PTR ui = reinterpret_cast<ULONG_PTR>(m_hWnd);
  LPADRLIST list = nullptr;
  const HRESULT hr = book->Address(&ui, &parm, &list);
  // Checking hr in the condition means a cancelled or failed call adds nothing, yet still reaches
  // the cleanup below.
  for (ULONG e = 0; SUCCEEDED(hr) && list != nullptr && e < list->cEntries; ++e) {
    const ADRENTRY& entry = list->aEntries[e];
    const SPropValue* id = Find(entry.rgPropVals, entry.cValues, PR_ENTRYID);
    // Without an entry id the sender could not be opened again later, so the entry is skipped.
    if (id == nullptr || id->Value.bin.cb == 0) continue;
    const SPropValue* displayType = Find(entry.rgPropVals, entry.cValues, PR_DISPLAY_TYPE);
    const SPropValue* objectType = Find(entry.rgPropVals, entry.cValues, PR_OBJECT_TYPE);
    const SPropValue* name = Find(entry.rgPropVals, entry.cValues, PR_DISPLAY_NAME);
    const SPropValue* type = Find(entry.rgPropVals, entry.cValues, PR_ADDRTYPE);
    const SPropValue* email = Find(entry.rgPropVals, entry.cValues, PR_EMAIL_ADDRESS);
    // A missing property becomes -1, which matches none of the values tested below, so the other
    // property decides alone.
    const LONG display = displayType != nullptr ? displayType->Value.l : -1;
    const LONG object = objectType != nullptr ? objectType->Value.l : -1;
    const std::string nameText = name != nullptr ? name->Value.lpszA : "";
    // The first group goes through AddContact, which looks up an address; the second is stored
    // with its name and entry id but no e-mail. The first test wins: display 1 with object 6 goes
    // to AddContact. An entry matching neither is dropped.
    if (display == 0 || display == 6 || object == 6) {
      AddContact(m_session, book, nameText, email != nullptr ? email->Value.lpszA : "",
                 id->Value.bin, type != nullptr ? type->Value.lpszA : "");
    } else if ((display == 1 || display == 5 || object == 8) && !nameText.empty()) {
      CEmailNotifEntry sender;
      sender.id = m_store.GetNextId();
      sender.name = nameText;
      MapiUtils::BinToHex(id->Value.bin.cb, id->Value.bin.lpb, sender.eid);
      m_store.AddEntry(sender);
    }
  }
  // The property pointers used in the loop point into this list, so it can be freed only after the
  // last entry is stored.
  if (list != nullptr) FreePadrlist(list);
  book->Release();
  FillList();
}

// Opens the entry through the session, then through the address book if that fails, and settles
// the address before storing the sender. An empty name, or an entry neither can open, adds
// nothing.
bool CEmailNotifDlg::AddContact(IMAPISession* session, IAddrBook* book, const std::string& name,
                                const std::string& email, const SBinary& entryId,
                                const std::string& addrType) {
  if (name.empty()) return false;
  IUnknown* opened = nullptr;
  if (FAILED(MapiUtils::OpenEntry(session, entryId, nullptr, &opened)) || opened == nullptr) {
    ULONG kind = 0;
    if (book == nullptr ||
        FAILED(book->OpenEntry(entryId.cb, reinterpret_cast<LPENTRYID>(entryId.lpb), &IID_IMailUser,
                               0, &kind, &opened)) ||
        opened == nullptr) {
      NOTIF_TRACE(7, "AddContact", "Failed to open the IMailUser interface. [0x%x] %s",
                  static_cast<unsigned>(MAPI_E_NOT_FOUND),
                  GetKrErrorName(MAPI_E_NOT_FOUND).c_str());
      return false;
    }
  }
  auto* user = static_cast<IMAPIProp*>(static_cast<void*>(opened));
  std::string address = email;
  // An address passed in is used as it is, except for type "EX", where it is not an SMTP address
  // and the proxy list is searched instead. If that search finds nothing, the passed text stays.
  if (address.empty() || addrType == "EX") {
    LPSPropValue value = nullptr;
    if (addrType == "EX") {
      if (SUCCEEDED(HrGetOneProp(user, PR_EMS_AB_PROXY_ADDRESSES, &value)) && value != nullptr) {
        // The primary address is the proxy written "SMTP:" in upper case.
        for (ULONG i = 0; i < value->Value.MVszA.cValues; ++i) {
          // The comparison is case-sensitive: of "smtp:old" and "SMTP:main" only the second
          // matches, and skipping five characters leaves "main". If several match, the last one
          // wins.
          const char* proxy = value->Value.MVszA.lppszA[i];
          if (proxy != nullptr && std::strncmp(proxy, "SMTP:", 5) == 0) address = proxy + 5;
        }
      }
    } else if (SUCCEEDED(HrGetOneProp(user, PR_EMAIL_ADDRESS, &value)) && value != nullptr) {
      address = value->Value.lpszA;
    }
    // The address has been copied into a string by now, so the property buffer can go.
    MAPIFreeBuffer(value);
  }
  opened->Release();
  CEmailNotifEntry sender;
  sender.id = m_store.GetNextId();
  sender.name = name;
  MapiUtils::BinToHex(entryId.cb, entryId.lpb, sender.eid);
  sender.email = address;
  return m_store.AddEntry(sender);
}

void CEmailNotifDlg::OnBnClickedCmdsmsnotifproperties() {
  const int item = m_list.GetCurSel();
  CEmailNotifEntry entry;
  // Nothing happens without a selection or when the store no longer knows the id.
  if (item < 0 || !m_store.FindEntry(static_cast<LONG>(m_list.GetItemData(item)), entry)) return;
  SBinary id{};
  // An identifier that does not read as hexadecimal names nothing to show.
  if (FAILED(MapiUtils::HexToBin(entry.eid, &id))) {
    NOTIF_TRACE(7, "OnBnClickedCmdsmsnotifproperties", "Unreadable entry id of %s",
                entry.name.c_str());
    return;
  }
  if (IAddrBook* book = OpenAddressBook()) {
    ULONG_PTR ui = reinterpret_cast<ULONG_PTR>(m_hWnd);
    book->Details(&ui, nullptr, nullptr, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                  nullptr, nullptr, DIALOG_MODAL);
    book->Release();
  }
  // The buffer HexToBin filled is freed whether or not the address book opened.
  MAPIFreeBuffer(id.lpb);
}

// The order matters: a failed save returns before the mode is touched, so senders and mode are not
// left half saved. The warning then comes before the mode is confirmed.
void CEmailNotifDlg::OnOK() {
  // A sender list that could not be written would be lost: say so and stay open.
  if (!m_store.Save()) {
    KrMessageBox(m_hWnd, FALSE,
                 Text("SMSNotif.txtSaveFailed",
                      "The notification senders could not be saved.<newline>Please check that "
                      "the folder of your settings can be written to."),
                 MB_ICONERROR | MB_OK);
    return;
  }
  const DWORD mode = CheckedMode();
  WarnOfNotificationMode(m_hWnd, mode);
  ConfirmNotificationRules(mode);
  EndDialog(IDOK);
}
