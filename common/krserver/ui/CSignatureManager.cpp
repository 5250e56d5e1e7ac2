/*
 * Runs two modal dialogs over one CTemplateStore, a list manager and the editor it opens for a
 * single entry. OnInitDialog loads the store for the current mode and makes one row per entry;
 * each row carries its entry's id, and the handlers go from selected row to id to store entry. The
 * editor writes to an entry that the manager passes in, and the manager copies it into the store
 * only after IDOK. Those changes stay in m_store until OnOK saves them. The mode picks both the
 * captions and the stored kind, so SetMode has to come before DoModal.
 */
#include "common/krserver/ui/CSignatureManager.h"

#include <algorithm>
#include <climits>
#include <set>
#include <vector>

#include "common/krserver/resources/resource.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/static_control.h"
#include "platform/gdi/paint.h"
#include "platform/window/window.h"

namespace {

// Reads a control's text into a buffer sized from its reported length plus the terminator. A
// missing control and an empty one both give an empty string.
std::string ItemText(HWND dialog, int id) {
  const HWND control = ::GetDlgItem(dialog, id);
  const int length = ::GetWindowTextLengthA(control);
  if (length <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  ::GetWindowTextA(control, buffer.data(), length + 1);
  // Built from the terminated buffer, so the result ends at the first null even if the reported
  // length was larger than the text copied.
  return buffer.data();
}

// An empty string counts as blank too, because the search finds nothing in it. Only spaces and
// tabs are skipped: a line break makes the text non-blank.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

std::string AppCaption() {
  return GetBranding().GetText("Main.txtApplicationName", "<appname>");
}

// Entries that share an id with an earlier one get ids no entry uses: the largest id plus one,
// or, above the largest LONG, the smallest free positive one. The first of each id keeps it.
bool GiveDuplicatesFreshIds(std::vector<CTemplateEntry>& entries) {
  // A set holds each id once, so a size equal to the number of entries proves that no id repeats
  // and the vector can stay untouched.
  std::set<LONG> used;
  for (const auto& e : entries) used.insert(e.id);
  if (used.size() == entries.size()) return false;
  std::set<LONG> seen;
  for (auto& e : entries) {
    // The insert fails only for an id already met, so the first holder passes through here
    // unchanged. With ids 3, 5, 3 the third entry gets 6; a further 3 would get 7, since 6 has
    // joined `used` by then.
    if (seen.insert(e.id).second) continue;
    // The comparison comes before the addition because adding one to the largest LONG would
    // overflow. The lower bound of 1 matters when every id is negative: -4 and -4 become -4 and 1.
    // With the largest LONG in use the search starts at 1 and the loop below steps over ids
    // already taken.
    LONG fresh = *used.rbegin() < INT_MAX ? std::max<LONG>(*used.rbegin() + 1, 1) : 1;
    while (used.count(fresh) != 0) ++fresh;
    e.id = fresh;
    used.insert(fresh);
    seen.insert(fresh);
  }
  return true;
}

}  // namespace

// --- Editor ------------------------------------------------------------------------------------

CTemplateEditor::CTemplateEditor(CTemplateEntry* entry, HWND parent, bool templateMode)
    : CDialog(IDD_TEMPLATE_EDITOR,
              parent != nullptr && ::IsWindow(parent) ? CWnd::FromHandle(parent) : nullptr),
      m_entry(entry),
      m_templateMode(templateMode) {}

// The window goes first: the static control still refers to the icon, and the control does not
// free it.
CTemplateEditor::~CTemplateEditor() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_icon != nullptr) ::DestroyIcon(m_icon);
}

// Modes 0 and 2 share the message length and mode 1 uses the split-up limit. Another mode gives 0,
// which OnInitDialog takes as a reason to set no limit.
size_t CTemplateEditor::TextLimit() {
  const DWORD length = KrSettings::GetMessageLength(160);
  switch (KrSettings::GetTruncationMode()) {
    case 0:
    case 2:
      return length;
    case 1:
      return KrSettings::GetSplitUpCharLimit();
    default:
      return 0;
  }
}

BOOL CTemplateEditor::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_caption.c_str());
  ::SendDlgItemMessageA(m_hWnd, IDC_EDITOR_NAME, EM_LIMITTEXT, 32, 0);
  // EM_LIMITTEXT restricts what the user types or pastes, not text set by the program, so a stored
  // text longer than the limit is still shown whole below. For 0 the message is not sent and the
  // control keeps its own default.
  if (const size_t limit = TextLimit(); limit != 0)
    ::SendDlgItemMessageA(m_hWnd, IDC_EDITOR_TEXT, EM_LIMITTEXT, limit, 0);

  const CBranding& text = GetBranding();
  SetDlgItemText(IDOK, text.GetText("AddTemplate.CmdOk", "OK").c_str());
  SetDlgItemText(IDCANCEL, text.GetText("AddTemplate.cmdCancel", "Cancel").c_str());
  m_icon = static_cast<HICON>(text.LoadPicture(
      m_templateMode ? "icoTemplate.ico" : "icoSignature.ico",
      m_templateMode ? IDI_TEMPLATE : IDI_SIGNATURE, CBranding::kImageIcon, 32, 32));
  if (m_icon != nullptr)
    ::SendDlgItemMessageA(m_hWnd, IDC_EDITOR_ICON, STM_SETICON, reinterpret_cast<WPARAM>(m_icon),
                          0);
  SetDlgItemText(IDC_EDITOR_NAME_LABEL, text.GetText("AddTemplate.labelName", "Name").c_str());
  if (m_templateMode) {
    SetDlgItemText(IDC_EDITOR_GROUP,
                   text.GetText("SMSOptions.Template.topLabel", "Template text").c_str());
    SetDlgItemText(IDC_EDITOR_TEXT_LABEL, "");
  } else {
    SetDlgItemText(IDC_EDITOR_GROUP,
                   text.GetText("SMSOptions.Signatures.topLabel", "Signature text").c_str());
    SetDlgItemText(IDC_EDITOR_TEXT_LABEL,
                   text.GetText("SMSOptions.Signatures.subLabel",
                                "This text will be included in outgoing messages:")
                       .c_str());
  }
  // TRUE lets the dialog manager choose the focus. With an entry the name field is focused by
  // hand, and FALSE keeps the dialog manager from moving the focus again.
  if (m_entry == nullptr) return TRUE;
  SetDlgItemText(IDC_EDITOR_TEXT, m_entry->text.c_str());
  SetDlgItemText(IDC_EDITOR_NAME, m_entry->name.c_str());
  GotoDlgCtrl(CWnd::FromHandle(::GetDlgItem(m_hWnd, IDC_EDITOR_NAME)));
  return FALSE;
}

// Both fields are read and checked before the entry is touched, so a refused OK leaves it as it
// was. Without an entry the function returns before EndDialog and the dialog stays open until it
// is cancelled.
void CTemplateEditor::OnOK() {
  if (m_entry == nullptr) return;
  const std::string name = ItemText(m_hWnd, IDC_EDITOR_NAME);
  const std::string body = ItemText(m_hWnd, IDC_EDITOR_TEXT);
  // The two tests differ: a name of blanks is refused, while a text of blanks passes because only
  // an empty one is turned down.
  if (IsBlank(name) || body.empty()) {
    KrMessageBoxText(m_hWnd, AppCaption(),
                     GetBranding().GetText("AddTemplate.alertTemplateNull",
                                           "Please enter a template name and a message."),
                     MB_OK);
    return;
  }
  // The name as typed: leading blanks are the user's.
  m_entry->name = name;
  m_entry->text = body;
  EndDialog(IDOK);
}

// --- Manager -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSignatureManager, CDialog)
ON_BN_CLICKED(IDC_MANAGER_NEW, OnNew)
ON_BN_CLICKED(IDC_MANAGER_EDIT, OnEdit)
ON_BN_CLICKED(IDC_MANAGER_REMOVE, OnRemove)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_MANAGER_LIST, OnItemChanged)
END_MESSAGE_MAP()

CSignatureManager::CSignatureManager(HWND parent)
    : CDialog(IDD_SIGNATURE_MANAGER,
              parent != nullptr && ::IsWindow(parent) ? CWnd::FromHandle(parent) : nullptr) {}

// Destroying the window here, while the object is still a CSignatureManager with a live m_store,
// lets messages sent during the teardown find a whole object; in the base destructor the members
// would be gone.
CSignatureManager::~CSignatureManager() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
}

INT_PTR CSignatureManager::DoModal() {
  // The list is a common control; the engine's start registers them, a host that only shows the
  // manager may not have.
  InitCommonControls();
  return CDialog::DoModal();
}

// Static, so a title can be had without a manager object. Any mode other than kTemplateMode gets
// the signature title.
std::string CSignatureManager::TitleFor(int mode) {
  return mode == kTemplateMode
             ? GetBranding().GetText("ManageTemplate.txtDialogName", "Manage Templates")
             : GetBranding().GetText("SMSOptions.Signatures.Manage.txtDialogName",
                                     "Manage Signatures");
}

std::string CSignatureManager::Text(const char* key, const char* text) const {
  return GetBranding().GetText(key, text);
}

BOOL CSignatureManager::OnInitDialog() {
  CDialog::OnInitDialog();
  const bool templates = m_mode == kTemplateMode;
  // With any other mode the captions stay as the dialog template has them, while the list and the
  // entries are still set up.
  if (m_mode == kSignatureMode || templates) {
    SetWindowText(TitleFor(m_mode).c_str());
    // The strings returned by Text() are temporaries that live until the end of the whole
    // statement, so the c_str() pointers hold through the call.
    SetDlgItemText(IDC_MANAGER_LIST_LABEL,
                   templates ? Text("ManageTemplate.Template.lblTemplate", "Template :").c_str()
                             : Text("SMSOptions.Signatures.lblSignature", "Signature :").c_str());
    SetDlgItemText(IDC_MANAGER_EDIT, Text("SMSOptions.Signatures.lblEdit", "Edit...").c_str());
    SetDlgItemText(IDC_MANAGER_REMOVE, Text("SMSOptions.Signatures.lblRemove", "Remove").c_str());
    SetDlgItemText(IDC_MANAGER_NEW, Text("SMSOptions.Signatures.lblNew", "New...").c_str());
    SetDlgItemText(IDC_MANAGER_PREVIEW_LABEL,
                   Text("SMSOptions.Signatures.lblPreview", "Preview :").c_str());
    SetDlgItemText(IDC_MANAGER_PREVIEW,
                   templates
                       ? Text("SMSOptions.Template.txtEmptyPreview",
                              "Unable to preview selected template, or no template selected.")
                             .c_str()
                       : Text("SMSOptions.Signatures.txtEmptyPreview",
                              "Unable to preview selected signature, or no signature selected.")
                             .c_str());
  }

  // The style constant is passed twice, as mask and as value, so only full-row selection changes
  // and other extended styles are kept.
  const HWND list = ::GetDlgItem(m_hWnd, IDC_MANAGER_LIST);
  ::SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  RECT client{};
  ::GetClientRect(list, &client);
  // Kept in a local because the column structure holds a bare pointer to it until the insert
  // message has been sent.
  const std::string name = Text("SMSOptions.Signatures.lblNameColumn", "Name");
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  // Room for a vertical scroll bar is left free, so that its appearance does not force a
  // horizontal one: a client width of 200 with a 17 pixel bar gives a column of 183.
  column.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
  column.pszText = const_cast<char*>(name.c_str());
  ::SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

  // The column has to exist before rows are added, and the entries have to be loaded before
  // UpdateButtons, which counts them in the store.
  LoadEntries();
  SetDlgItemText(IDOK, Text("AddTemplate.CmdOk", "OK").c_str());
  SetDlgItemText(IDCANCEL, Text("AddTemplate.cmdCancel", "Cancel").c_str());
  UpdateButtons();
  return TRUE;
}

// Copies the store into a vector by index until GetEntry fails, because duplicate ids can only be
// judged over the whole set. Rows are made from that same vector, so their ids match the store
// after any renumbering.
void CSignatureManager::LoadEntries() {
  m_store.Load(m_mode);
  std::vector<CTemplateEntry> entries;
  CTemplateEntry entry;
  for (int i = 0; m_store.GetEntry(i, entry); ++i) entries.push_back(entry);
  if (GiveDuplicatesFreshIds(entries)) {
    // One id, one entry: what Edit and Remove touch is the row the user chose. Written at OK.
    auto record = KR_TRACE_RECORD(6, "CSignatureManager::LoadEntries");
    WriteTrace(&record, "%s", "Entries sharing an id were given fresh ids.");
    // The whole set is replaced, in the same order, because an update by id could not tell two
    // entries with the same id apart.
    m_store.RemoveAll();
    for (const auto& e : entries) m_store.AddEntry(e);
  }
  for (const auto& e : entries) InsertRow(e);
  // The selection mark is only the anchor for range selection; it does not select row 0 itself.
  if (!entries.empty()) ::SendDlgItemMessageA(m_hWnd, IDC_MANAGER_LIST, LVM_SETSELECTIONMARK, 0, 0);
}

void CSignatureManager::InsertRow(const CTemplateEntry& entry) {
  const HWND list = ::GetDlgItem(m_hWnd, IDC_MANAGER_LIST);
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  // An index equal to the current count asks for a place after the last row.
  item.iItem = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  // The list copies the text during the insert, so the entry may go away afterwards. The
  // const_cast only satisfies the structure's type.
  item.pszText = const_cast<char*>(entry.name.c_str());
  // The id is the link from a row back to the store; the row number is not used for that, since it
  // shifts when a row above is deleted.
  item.lParam = entry.id;
  ::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

// The search starts at -1, before the first row, so row 0 is considered too. It gives the first
// selected row.
int CSignatureManager::SelectedRow() const {
  return static_cast<int>(
      ::SendDlgItemMessageA(m_hWnd, IDC_MANAGER_LIST, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
}

LONG CSignatureManager::RowId(int row) const {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!::SendDlgItemMessageA(m_hWnd, IDC_MANAGER_LIST, LVM_GETITEMA, 0,
                             reinterpret_cast<LPARAM>(&item)))
    return -1;
  return static_cast<LONG>(item.lParam);
}

// Looks the entry up in the store, so edits not yet saved are shown. Finding it also enables Edit
// and Remove; when it is not found the preview is cleared and the buttons keep their state.
void CSignatureManager::ShowPreview(LONG id) {
  CTemplateEntry entry;
  if (!m_store.FindEntry(id, entry)) {
    EmptyPreview();
    return;
  }
  SetDlgItemText(IDC_MANAGER_PREVIEW, entry.text.c_str());
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MANAGER_EDIT), TRUE);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MANAGER_REMOVE), TRUE);
}

void CSignatureManager::EmptyPreview() {
  SetDlgItemText(IDC_MANAGER_PREVIEW, "");
}

// Goes by the number of entries in the store, not by the selection, so it must run after the store
// has changed. At 9 entries New is enabled, at 10 it is not; a file with 12 entries lists them
// all, and New comes back after three removals. Edit can be enabled with no row selected, which is
// why OnEdit checks for one.
void CSignatureManager::UpdateButtons() {
  const int count = m_store.GetCount();
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MANAGER_NEW), count < kMaxEntries);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MANAGER_EDIT), count > 0);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MANAGER_REMOVE), count > 0);
}

void CSignatureManager::OnItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // The exclusive or leaves the bits that changed. A row going from focused to focused and
  // selected (1 to 3) gives 2, the selected bit, and is handled; one going from selected to
  // selected and focused (2 to 3) gives 1 and is ignored.
  if (((change->uNewState ^ change->uOldState) & LVIS_SELECTED) == 0) return;
  // Whatever moved the selection (a click, arrows, Home, End, page keys, type-ahead), the
  // preview shows the row the buttons will act on.
  const int row = SelectedRow();
  if (row >= 0)
    ShowPreview(RowId(row));
  else
    EmptyPreview();
}

void CSignatureManager::OnNew() {
  UpdateButtons();
  if (m_store.GetCount() >= kMaxEntries) {
    KrMessageBox(
        m_hWnd, FALSE,
        Text("AddTemplate.alertTemplateFull", "You cannot create more than ten templates."),
        MB_OK | MB_ICONINFORMATION);
    return;
  }
  CTemplateEntry entry;
  CTemplateEditor editor(&entry, m_hWnd, m_mode != kSignatureMode);
  editor.SetCaption(m_mode == kTemplateMode
                        ? Text("AddTemplate.txtDialogName", "Add Template")
                        : Text("SMSOptions.Signatures.NewDlg.txtDialogName", "Create Signature"));
  // The id is requested only after OK, so a cancelled editor leaves the store and the list
  // untouched.
  if (editor.DoModal() != IDOK) return;
  // Never an id another entry has, or had in this run: a stored signature choice must not
  // come to name a different signature.
  entry.id = m_store.GetNextId();
  // The store comes first because UpdateButtons reads its count: the tenth entry disables New at
  // once.
  m_store.AddEntry(entry);
  InsertRow(entry);
  UpdateButtons();
}

void CSignatureManager::OnEdit() {
  UpdateButtons();
  const int row = SelectedRow();
  if (row < 0) return;
  const LONG id = RowId(row);
  // The editor works on this local copy, so Cancel needs no undo. The row number stays valid
  // across the modal call because the manager's window is disabled meanwhile.
  CTemplateEntry entry;
  if (!m_store.FindEntry(id, entry)) return;
  CTemplateEditor editor(&entry, m_hWnd, m_mode != kSignatureMode);
  const std::string title =
      m_mode == kTemplateMode
          ? Text("EditTemplate.txtDialogName", "Edit Template")
          : Text("SMSOptions.Signatures.EditDlg.txtDialogName", "Edit Signature");
  // The title shows the name from before the edit, for example "Edit Signature - [Work]".
  editor.SetCaption(title + " - [" + entry.name + "]");
  if (editor.DoModal() != IDOK) return;
  m_store.UpdateEntry(id, entry);
  SetDlgItemText(IDC_MANAGER_PREVIEW, entry.text.c_str());
  // This message takes the row from its own parameter and only the column and text from the
  // structure, so the row keeps the id stored in it.
  LVITEMA item{};
  item.iSubItem = 0;
  item.pszText = const_cast<char*>(entry.name.c_str());
  ::SendDlgItemMessageA(m_hWnd, IDC_MANAGER_LIST, LVM_SETITEMTEXTA, row,
                        reinterpret_cast<LPARAM>(&item));
}

// The entry is looked up before its row is deleted, because the id is read from the row. Answering
// anything but Yes returns with list, store and preview unchanged; with no usable selection
// nothing is asked and only the preview and buttons are refreshed.
void CSignatureManager::OnRemove() {
  const int row = SelectedRow();
  CTemplateEntry entry;
  if (row >= 0 && m_store.FindEntry(RowId(row), entry)) {
    if (KrMessageBoxText(m_hWnd, AppCaption(),
                         Text("Alert.TemplateDelete",
                              "Template will be permanantly deleted. Do you want to continue?"),
                         MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    ::SendDlgItemMessageA(m_hWnd, IDC_MANAGER_LIST, LVM_DELETEITEM, row, 0);
    m_store.RemoveEntry(entry.id);
  }
  EmptyPreview();
  UpdateButtons();
}

// Saves even when the user changed nothing, which is also how fresh ids given in LoadEntries reach
// the file.
void CSignatureManager::OnOK() {
  if (!m_store.Save(m_mode)) {
    // Closing would lose every change of this run; the user may free the file and try again.
    auto record = KR_TRACE_RECORD(1, "CSignatureManager::OnOK");
    WriteTrace(&record, "Saving the %s failed.",
               m_mode == kTemplateMode ? "templates" : "signatures");
    KrMessageBox(m_hWnd, FALSE,
                 Text("AddTemplate.alertSaveFailed",
                      "Your changes could not be saved. Please check that the file can be "
                      "written, then try again, or press Cancel to discard them."),
                 MB_OK | MB_ICONERROR);
    return;
  }
  EndDialog(IDOK);
}
