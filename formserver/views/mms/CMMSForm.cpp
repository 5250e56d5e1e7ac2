/*
 * Runs the form view of the MMS composer: it reads its settings on construction, binds and places
 * the controls by hand, and answers menu, clipboard, focus and drag events. The pages live in
 * m_Slides, while flags such as m_bEditable and m_bShowCc decide what is enabled and visible.
 * RecalcLayout derives the rectangles from the client area, and OnDragOver hit-tests against them.
 * The document and the form object are found by climbing the parent windows, so each lookup can
 * give null and callers must test it. The pop-up menus send their choice back as WM_COMMAND, so it
 * takes the same message map route as other commands.
 */
#include "formserver/views/mms/CMMSForm.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/shared/branding/CBranding.h"
#include "formserver/resources/resource.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "formserver/views/mms/CMMSFormSupport.h"
#include "formserver/views/mms/MmsImageItem.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/special_folders.h"
#include "platform/controls/menu.h"
#include "platform/controls/message_box.h"
#include "platform/controls/rich_edit.h"
#include "platform/shell/clipboard.h"

namespace mmsform {

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and a plain char above 127 may be negative.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Accepts both kinds of slash. "C:\pics\Photo.JPG" gives the extension "jpg" and the name "Photo";
// the name keeps its case. Only the last dot counts, so "a.b.gif" gives "gif" and "a.b"; without a
// dot the extension is empty.
void SplitFileName(const std::string& path, std::string& extension, std::string& name) {
  const size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  extension = dot == std::string::npos ? "" : Lower(file.substr(dot + 1));
  name = dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace mmsform

// Lets the framework create the view from its runtime class, which is why the constructor takes no
// arguments.
IMPLEMENT_DYNCREATE(CMMSForm, CFormView)

// The first entry that matches a message wins, so the order is the behaviour.
BEGIN_MESSAGE_MAP(CMMSForm, CFormView)
ON_COMMAND(ID_MMS_SIMPLE_MODE, OnSimpleMode)
ON_UPDATE_COMMAND_UI(ID_MMS_SIMPLE_MODE, OnUpdateSimpleMode)
ON_COMMAND(ID_MMS_ADVANCED_MODE, OnAdvancedMode)
ON_UPDATE_COMMAND_UI(ID_MMS_ADVANCED_MODE, OnUpdateAdvancedMode)
ON_COMMAND(ID_MMS_VIEW_BCC, OnViewBccField)
ON_UPDATE_COMMAND_UI(ID_MMS_VIEW_BCC, OnUpdateViewBccField)
ON_COMMAND(ID_MMS_VIEW_CC, OnViewCcField)
ON_UPDATE_COMMAND_UI(ID_MMS_VIEW_CC, OnUpdateViewCcField)
ON_COMMAND(ID_MMS_VIEW_FROM, OnViewFromField)
ON_UPDATE_COMMAND_UI(ID_MMS_VIEW_FROM, OnUpdateViewFromField)
ON_MESSAGE(WM_RECIPIENT_DETAILS, OnContactDetails)
ON_MESSAGE(WM_RECIPIENT_VALIDATE, OnContactValidate)
ON_MESSAGE(WM_RECIPIENT_CHANGED, OnEntryFormatted)
ON_MESSAGE(WM_RECIPIENT_DELKEYWORD, OnAutoCompleteDelKeywordReq)
ON_COMMAND(ID_MMS_CHECK_NAMES, OnCheckName)
ON_UPDATE_COMMAND_UI(ID_MMS_CHECK_NAMES, OnUpdateCheckName)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_MMS_PAGE_STRIP, OnPageStripItemChanged)
ON_UPDATE_COMMAND_UI(ID_MMS_FORWARD, OnUpdateForward)
ON_UPDATE_COMMAND_UI(ID_MMS_MESSAGE_OPTIONS, OnUpdateMessageOptions)
ON_COMMAND(IDC_MMS_PAGE_ADD, OnAddPage)
ON_UPDATE_COMMAND_UI(IDC_MMS_PAGE_ADD, OnUpdatePageCommand)
ON_COMMAND(IDC_MMS_PAGE_DELETE, OnDeletePage)
ON_UPDATE_COMMAND_UI(IDC_MMS_PAGE_DELETE, OnUpdatePageCommand)
ON_COMMAND(IDC_MMS_PAGE_DURATION, OnPageDuration)
ON_UPDATE_COMMAND_UI(IDC_MMS_PAGE_DURATION, OnUpdatePageCommand)
ON_COMMAND(ID_MMS_PAGE_DURATION, OnPageDuration)
ON_UPDATE_COMMAND_UI(ID_MMS_PAGE_DURATION, OnUpdatePageCommand)
ON_COMMAND(ID_MMS_INSERT_IMAGE, OnInsertImage)
ON_UPDATE_COMMAND_UI(ID_MMS_INSERT_IMAGE, OnUpdateEditable)
ON_COMMAND(IDC_MMS_IMAGE_INSERT, OnInsertImage)
ON_UPDATE_COMMAND_UI(IDC_MMS_IMAGE_INSERT, OnUpdateEditable)
ON_COMMAND(ID_MMS_DELETE_IMAGE, OnDeleteImage)
ON_UPDATE_COMMAND_UI(ID_MMS_DELETE_IMAGE, OnUpdateDeleteImage)
ON_COMMAND(IDC_MMS_IMAGE_DELETE, OnDeleteImage)
ON_COMMAND(IDC_MMS_TO_BUTTON, OnToButton)
ON_COMMAND(IDC_MMS_CC_BUTTON, OnCcButton)
ON_COMMAND(IDC_MMS_BCC_BUTTON, OnBccButton)
ON_COMMAND(ID_MMS_REDO, OnEditRedo)
ON_UPDATE_COMMAND_UI(ID_MMS_REDO, OnUpdateEditRedo)
ON_COMMAND(ID_MMS_UNDO, OnEditUndo)
ON_UPDATE_COMMAND_UI(ID_MMS_UNDO, OnUpdateEditUndo)
ON_COMMAND(ID_MMS_CUT, OnEditCut)
ON_UPDATE_COMMAND_UI(ID_MMS_CUT, OnUpdateEditCut)
ON_COMMAND(ID_MMS_COPY, OnEditCopy)
ON_UPDATE_COMMAND_UI(ID_MMS_COPY, OnUpdateEditCopy)
ON_COMMAND(ID_MMS_SELECT_ALL, OnEditSelectAll)
ON_UPDATE_COMMAND_UI(ID_MMS_SELECT_ALL, OnUpdateEditSelectAll)
ON_COMMAND(ID_MMS_PASTE, OnPaste)
ON_UPDATE_COMMAND_UI(ID_MMS_PASTE, OnUpdatePaste)
ON_COMMAND(ID_MMS_INSERT_SOUND, OnInsertSound)
ON_UPDATE_COMMAND_UI(ID_MMS_INSERT_SOUND, OnUpdateEditable)
ON_COMMAND(IDC_MMS_SOUND_INSERT, OnInsertSound)
ON_UPDATE_COMMAND_UI(IDC_MMS_SOUND_INSERT, OnUpdateEditable)
ON_COMMAND(ID_MMS_DELETE_SOUND, OnDeleteSound)
ON_UPDATE_COMMAND_UI(ID_MMS_DELETE_SOUND, OnUpdateDeleteSound)
ON_COMMAND(IDC_MMS_SOUND_DELETE, OnDeleteSound)
ON_UPDATE_COMMAND_UI(IDC_MMS_SOUND_DELETE, OnUpdateDeleteSound)
ON_COMMAND(ID_MMS_PLAY_SOUND, OnPlaySound)
ON_UPDATE_COMMAND_UI(ID_MMS_PLAY_SOUND, OnUpdateSoundMustExist)
ON_COMMAND(IDC_MMS_SOUND_PLAY, OnPlaySound)
ON_UPDATE_COMMAND_UI(IDC_MMS_SOUND_PLAY, OnUpdateSoundMustExist)
ON_COMMAND(ID_MMS_INSERT_VIDEO, OnInsertVideo)
ON_UPDATE_COMMAND_UI(ID_MMS_INSERT_VIDEO, OnUpdateEditable)
ON_COMMAND(IDC_MMS_VIDEO_INSERT, OnInsertVideo)
ON_UPDATE_COMMAND_UI(IDC_MMS_VIDEO_INSERT, OnUpdateEditable)
ON_COMMAND(ID_MMS_DELETE_VIDEO, OnDeleteVideo)
ON_UPDATE_COMMAND_UI(ID_MMS_DELETE_VIDEO, OnUpdateDeleteVideo)
ON_COMMAND(IDC_MMS_VIDEO_DELETE, OnDeleteVideo)
ON_UPDATE_COMMAND_UI(IDC_MMS_VIDEO_DELETE, OnUpdateDeleteVideo)
ON_COMMAND(ID_MMS_PLAY_VIDEO, OnPlayVideo)
ON_UPDATE_COMMAND_UI(ID_MMS_PLAY_VIDEO, OnUpdatePlayVideo)
ON_COMMAND(IDC_MMS_VIDEO_PLAY, OnPlayVideo)
ON_UPDATE_COMMAND_UI(IDC_MMS_VIDEO_PLAY, OnUpdatePlayVideo)
ON_EN_CHANGE(IDC_MMS_PAGE_TEXT, OnPageTextChange)
ON_NOTIFY(LVN_ITEMACTIVATE, IDC_MMS_PAGE_STRIP, OnPageStripActivate)
ON_NOTIFY(LVN_ITEMCHANGING, IDC_MMS_PAGE_STRIP, OnPageStripChanging)
ON_COMMAND(ID_MMS_ADDRESS_BOOK, OnAddressBook)
ON_WM_PAINT()
ON_WM_LBUTTONDBLCLK()
ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopupMessage)
ON_WM_RBUTTONDOWN()
ON_WM_SETFOCUS()
ON_EN_SETFOCUS(IDC_MMS_TO, OnFieldSetFocus)
ON_EN_SETFOCUS(IDC_MMS_CC, OnFieldSetFocus)
ON_EN_SETFOCUS(IDC_MMS_BCC, OnFieldSetFocus)
ON_EN_SETFOCUS(IDC_MMS_SUBJECT, OnFieldSetFocus)
ON_EN_SETFOCUS(IDC_MMS_PAGE_TEXT, OnFieldSetFocus)
ON_CONTROL(CBN_SETFOCUS, IDC_MMS_FROM, OnFieldSetFocus)
ON_MESSAGE(WM_MMS_REFRESH_PAGE, OnRefreshPage)
ON_NOTIFY(EN_REQUESTRESIZE, IDC_MMS_TO, OnToRequestResize)
ON_WM_SIZE()
END_MESSAGE_MAP()

CMMSForm::CMMSForm() : CFormView(IDD_MMS_FORM) {
  MMS_TRACE("CMMSForm::CMMSForm", "%s", "CMMSForm::CMMSForm");
  // No window exists yet, so the constructor only fills members. The settings are copied here
  // once; a later change to them does not reach these flags by itself.
  m_bShowCc = KrSettings::GetMMSShowCC() ? 1 : 0;
  m_bShowBcc = KrSettings::GetMMSShowBCC() ? 1 : 0;
  m_bShowFrom = KrSettings::GetMMSShowOriginator() ? 1 : 0;
  m_bAdvancedAllowed = KrSettings::GetMMSEnableAdvanced() ? 1 : 0;
  m_bVideoEnabled = KrSettings::GetMMSEnableVideo() ? 1 : 0;
  m_nMaxMessageSizeKb = static_cast<int>(KrSettings::GetMMSDefaultMessageSize());
  m_strSoundExtensions = KrSettings::GetMMSSupportedAudioExt();
  m_strVideoExtensions = KrSettings::GetMMSSupportedVideoExt();
  m_clrBackground = ::GetSysColor(COLOR_3DFACE);

  m_strValidNumbers = KrSettings::GetValidNumber(KrSettings::kDefaultValidNumber);
  MMS_TRACE("CMMSForm::CMMSForm", "Configured numbertypes are: %s", m_strValidNumbers.c_str());

  // These are pixel sizes. RecalcLayout builds the media band and the preview box from
  // m_sizePreview, and the commands that show or hide a field adjust m_sizeAdvanced.cy.
  m_sizePreview = CSize(static_cast<int>(KrSettings::GetMMSImageCX(300)),
                        static_cast<int>(KrSettings::GetMMSImageCY(200)));
  m_sizeSimple = CSize(static_cast<int>(KrSettings::GetMMSDlgSimpleCX(473)),
                       static_cast<int>(KrSettings::GetMMSDlgSimpleCY(578)));
  m_sizeAdvanced = CSize(static_cast<int>(KrSettings::GetMMSDlgCX(473)),
                         static_cast<int>(KrSettings::GetMMSDlgCY(673)));

  // A missing template shows later as an empty request.
  try {
    m_Mm7.LoadTemplate(KrSettings::GetInstallRoot() + "/mm7_template.mm7");
  } catch (...) {
  }

  m_hbmEmptyPage = static_cast<HBITMAP>(::LoadImageA(
      AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_EMPTY_PAGE), IMAGE_BITMAP, 0, 0, 0));
  m_hbmVideoPage = static_cast<HBITMAP>(::LoadImageA(
      AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_VIDEO_PAGE), IMAGE_BITMAP, 0, 0, 0));
  if (HBITMAP preview = static_cast<HBITMAP>(::LoadImageA(
          AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_VIDEO_PREVIEW), IMAGE_BITMAP, 0, 0, 0))) {
    m_pVideoPreview = platform::Picture::FromBitmap(preview);
    ::DeleteObject(preview);
  }

  m_nImageQuality = static_cast<int>(KrSettings::GetMMSImageQuality(50));
  // This is a selection number, not a pixel count. GetMMSImageSize turns it into the width and
  // height handed to the slides together with the JPEG quality.
  m_nImageDimension = static_cast<int>(KrSettings::GetMMSImageDimensionSelection(1));
  DWORD width = 0, height = 0;
  KrSettings::GetMMSImageSize(static_cast<DWORD>(m_nImageDimension), width, height);
  m_Slides.SetImageOptions(m_nImageQuality, static_cast<int>(width), static_cast<int>(height),
                           false);

  m_pHistory =
      std::make_unique<CAutoCompleteHistory>(CString(recipient_names::HistoryFile().c_str()));
}

CMMSForm::~CMMSForm() {
  MMS_TRACE("CMMSForm::~CMMSForm", "%s", "CMMSForm::~CMMSForm");
  try {
    // The frame may no longer be reachable at this point, hence the null test. The catch keeps an
    // exception from leaving the destructor, which would end the program.
    if (CKrDoc* doc = GetKrDoc()) doc->GetToList().RemoveAll();
  } catch (...) {
  }
  m_pHistory.reset();
  // Gives back the reference the view holds on the address-book component.
  if (m_pAddressBook != nullptr) m_pAddressBook->Release();
  if (m_hbmEmptyPage) ::DeleteObject(m_hbmEmptyPage);
  if (m_hbmVideoPage) ::DeleteObject(m_hbmVideoPage);
  for (HICON icon : m_icons) ::DestroyIcon(icon);
  if (m_hWarningIcon != nullptr) ::DestroyIcon(m_hWarningIcon);
}

KrComposerFrame* CMMSForm::GetComposerFrame() const {
  // Starts at the parent and climbs until a window object also implements KrComposerFrame. A
  // window without a permanent CWnd gives null, which dynamic_cast passes on, so windows in
  // between are simply stepped over. Before the view has a window the result is null.
  for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h != nullptr; h = ::GetParent(h))
    if (auto* frame = dynamic_cast<KrComposerFrame*>(CWnd::FromHandlePermanent(h))) return frame;
  return nullptr;
}

CKrDoc* CMMSForm::GetKrDoc() const {
  KrComposerFrame* frame = GetComposerFrame();
  return frame != nullptr ? frame->GetComposerDocument() : nullptr;
}

KrFormObject* CMMSForm::GetFormObject() const {
  CKrDoc* doc = GetKrDoc();
  return doc != nullptr ? doc->GetFormServer() : nullptr;
}

bool CMMSForm::HasItemForm() const {
  return GetFormObject() != nullptr;
}

// Compose forms (and a view without form object) use the address-book buttons as labels.
bool CMMSForm::IsReadForm() const {
  KrFormObject* form = GetFormObject();
  return form != nullptr && !form->IsComposeForm();
}

std::string CMMSForm::Text(const std::string& key, const std::string& fallback) const {
  return GetBranding().GetText(key, fallback);
}

std::string CMMSForm::AppName() const {
  return Text("Main.txtApplicationName", "<appname>");
}

// The text comes from the branding under key, or is the fallback. Returns the id of the button
// pressed; the view owns the box, so its window is blocked until the user answers.
int CMMSForm::Box(const std::string& key, const std::string& fallback, UINT type) {
  return ::MessageBoxA(m_hWnd, Text(key, fallback).c_str(), AppName().c_str(), type);
}

// Binds the members to the controls of the dialog template. Until this has run their m_hWnd is
// null, which is why methods that can be called early, such as IsModified and RecalcLayout, test
// it first.
void CMMSForm::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_MMS_TO, m_edTo);
  DDX_Control(dx, IDC_MMS_CC, m_edCc);
  DDX_Control(dx, IDC_MMS_BCC, m_edBcc);
  DDX_Control(dx, IDC_MMS_SUBJECT, m_edSubject);
  DDX_Control(dx, IDC_MMS_PAGE_TEXT, m_edText);
  DDX_Control(dx, IDC_MMS_FROM, m_cbFrom);
  DDX_Control(dx, IDC_MMS_PAGE_STRIP, m_lcPages);
  DDX_Control(dx, IDC_MMS_IMAGE_INSERT, m_btnImageInsert);
  DDX_Control(dx, IDC_MMS_IMAGE_DELETE, m_btnImageDelete);
  DDX_Control(dx, IDC_MMS_SOUND_INSERT, m_btnSoundInsert);
  DDX_Control(dx, IDC_MMS_SOUND_DELETE, m_btnSoundDelete);
  DDX_Control(dx, IDC_MMS_SOUND_PLAY, m_btnSoundPlay);
  DDX_Control(dx, IDC_MMS_VIDEO_INSERT, m_btnVideoInsert);
  DDX_Control(dx, IDC_MMS_VIDEO_DELETE, m_btnVideoDelete);
  DDX_Control(dx, IDC_MMS_VIDEO_PLAY, m_btnVideoPlay);
  DDX_Control(dx, IDC_MMS_PAGE_ADD, m_btnPageAdd);
  DDX_Control(dx, IDC_MMS_PAGE_DELETE, m_btnPageDelete);
  DDX_Control(dx, IDC_MMS_PAGE_DURATION, m_btnPageDuration);
}

void CMMSForm::SetComposeMode(int enable) {
  // Before initialization the call is dropped altogether: even m_bEditable keeps its value, so the
  // mode has to be set after m_bInitialized.
  if (!m_bInitialized) return;
  m_bEditable = enable;
  const WPARAM read_only = enable ? FALSE : TRUE;
  // The text fields become read-only rather than disabled, so that their text can still be
  // selected and copied. The From box and the buttons are really disabled.
  for (CWnd* field :
       {static_cast<CWnd*>(&m_edTo), static_cast<CWnd*>(&m_edCc), static_cast<CWnd*>(&m_edBcc),
        static_cast<CWnd*>(&m_edSubject), static_cast<CWnd*>(&m_edText)})
    field->SendMessage(EM_SETREADONLY, read_only);
  m_cbFrom.EnableWindow(enable);
  for (CButtonEx* button :
       {&m_btnImageInsert, &m_btnImageDelete, &m_btnSoundInsert, &m_btnSoundDelete, &m_btnSoundPlay,
        &m_btnVideoInsert, &m_btnVideoDelete, &m_btnVideoPlay, &m_btnPageAdd, &m_btnPageDelete,
        &m_btnPageDuration})
    button->EnableWindow(enable);
}

// Any text in one of the five fields counts as modified; it is not compared with what was loaded.
// With empty fields a page count other than m_nInitialPages or the changed flag decides. The From
// box is not looked at, and a view that cannot be edited gives 0.
int CMMSForm::IsModified() {
  if (!m_bEditable) return 0;
  for (CWnd* field :
       {static_cast<CWnd*>(&m_edTo), static_cast<CWnd*>(&m_edCc), static_cast<CWnd*>(&m_edBcc),
        static_cast<CWnd*>(&m_edSubject), static_cast<CWnd*>(&m_edText)})
    if (field->m_hWnd != nullptr && field->SendMessage(WM_GETTEXTLENGTH) > 0) return 1;
  if (m_Slides.GetCount() != m_nInitialPages || m_bSlidesChanged) return 1;
  return 0;
}

int CMMSForm::GetMessageText(std::string& text) {
  // The subject wins; without one the first page that has text is used. With no subject and the
  // pages "", "Hi" and "Bye" the result is "Hi" and 2; with no text anywhere it is an empty string
  // and 0.
  text = m_Slides.GetSubject();
  if (text.empty())
    for (int i = 0; i < m_Slides.GetCount(); ++i)
      if (!m_Slides.GetSlide(i).GetText().empty()) {
        text = m_Slides.GetSlide(i).GetText();
        break;
      }
  return static_cast<int>(text.size());
}

int CMMSForm::GetEncodedMessage(std::string& request) {
  // Nothing is encoded here: this hands out the request that was stored earlier, and an empty
  // string with length 0 when there is none.
  request = m_strEncoded;
  return static_cast<int>(request.size());
}

// Replaces a choice that carries one of the branded labels by its keyword and passes other text
// through unchanged: "12345 (Reply To Mobile)" becomes "MSISDNORIGINATOR", while "Shop" stays
// "Shop" and gives 4. The labels must be the same texts InitFromCombo puts into the list.
int CMMSForm::GetOriginator(std::string& originator) {
  CString window_text;
  if (m_cbFrom.m_hWnd != nullptr) m_cbFrom.GetWindowText(window_text);
  const std::string typed = window_text.GetString();
  std::string text = typed;
  // An empty label has to be refused: find would report it at position 0 of any text, and every
  // originator would turn into that keyword.
  const auto contains = [&typed](const std::string& part) {
    return !part.empty() && typed.find(part) != std::string::npos;
  };
  if (contains(Text("SMSOptions.Account.comboAddReplyToMobile", "(Reply To Mobile)"))) {
    MMS_TRACE("CMMSForm::GetOriginator", "%s", "Converting to MSISDNORIGINATOR");
    text = "MSISDNORIGINATOR";
  }
  // Tests typed, not the replaced text, so when a text holds the mobile label and one of these,
  // the later keyword wins. When neither matches, text keeps what the step above left in it.
  if (contains(Text("SMSOptions.Account.comboAddNoReply", "(No Reply)"))) {
    MMS_TRACE("CMMSForm::GetOriginator", "%s", "Converting to TEXTORIGINATOR");
    text = "TEXTORIGINATOR";
  } else if (contains(Text("SMSOptions.Account.comboAddReplyToInbox", "(Reply To Inbox)"))) {
    MMS_TRACE("CMMSForm::GetOriginator", "%s", "Converting to REPLYORIGINATOR");
    text = "REPLYORIGINATOR";
  } else {
    MMS_TRACE("CMMSForm::GetOriginator", "%s", "Converting to same");
  }
  originator = text;
  MMS_TRACE("CMMSForm::GetOriginator", "GetFromTextEx: %s", originator.c_str());
  return static_cast<int>(originator.size());
}

void CMMSForm::InitFromCombo() {
  // The first child of the combo box is its edit part. Making that read-only leaves the user the
  // list to choose from.
  if (HWND edit = ::GetWindow(m_cbFrom.m_hWnd, GW_CHILD))
    ::SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
  const std::string own = KrSettings::GetMsisdnOriginator();
  // Without an own number there is nothing to reply to, so the entry is left out and the list may
  // stay empty.
  if (!own.empty())
    m_cbFrom.AddString(
        (own + " " + Text("SMSOptions.Account.comboAddReplyToMobile", "(Reply To Mobile)"))
            .c_str());
  m_cbFrom.SetCurSel(0);
  if (KrSettings::GetAllowOriginator() == 1 && KrSettings::GetAllowMsIsdnOriginator() == 0)
    m_cbFrom.SendMessage(CB_LIMITTEXT, 11);
  // The focus ends in the To field. Both moves raise focus notifications that arrive in
  // OnFieldSetFocus, which acts on them only while m_bValidateEntries is 1.
  m_cbFrom.SetFocus();
  m_edTo.SetFocus();
}

// Resets the edit controls' own modify flags only. IsModified does not read those, so its answer
// stays the same after this call.
void CMMSForm::ClearModifyFlags() {
  for (CWnd* field :
       {static_cast<CWnd*>(&m_edTo), static_cast<CWnd*>(&m_edCc), static_cast<CWnd*>(&m_edBcc),
        static_cast<CWnd*>(&m_edSubject), static_cast<CWnd*>(&m_edText)})
    if (field->m_hWnd != nullptr) field->SendMessage(EM_SETMODIFY, FALSE);
}

int CMMSForm::FieldHeight(CWnd& field) const {
  CRect r;
  field.GetWindowRect(r);
  return r.Height();
}

// Places one row: its caption and its field. An id of 0 means the row has no such control. A read
// form prefers the static label and a compose form the button, and either falls back to the other
// when it is missing.
void CMMSForm::ShowRow(int labelButton, int labelStatic, CWnd& field, bool show, int top,
                       int height, int labelWidth, int fieldLeft, int fieldWidth) {
  const bool read = IsReadForm();
  CWnd* button = labelButton ? GetDlgItem(labelButton) : nullptr;
  CWnd* label = labelStatic ? GetDlgItem(labelStatic) : nullptr;
  CWnd* used = read && label ? label : (button ? button : label);
  // The button and the label share one place, so the one not used must be hidden or they would
  // overlap.
  for (CWnd* w : {button, label})
    if (w != nullptr && w != used) w->ShowWindow(SW_HIDE);
  if (used != nullptr) {
    used->ShowWindow(show ? SW_SHOW : SW_HIDE);
    // A label that stands in for a button is moved down 4 pixels, from 10 to 14 in the first row.
    // Rows without a button pass 0 and get no offset.
    const int label_top = (used == label && read && labelButton) ? top + 4 : top;
    used->MoveWindow(m_rcWork.left, label_top, labelWidth, 22);
  }
  field.ShowWindow(show ? SW_SHOW : SW_HIDE);
  field.MoveWindow(fieldLeft, top, fieldWidth, height);
}

void CMMSForm::RecalcLayout() {
  // A size message can arrive before the controls are bound; the first layout then has to wait for
  // a later call.
  if (m_hWnd == nullptr || m_edTo.m_hWnd == nullptr) return;
  GetClientRect(m_rcWork);
  m_rcWork.DeflateRect(2, 2);
  m_rcWork.left += 4;

  const bool read = IsReadForm();
  if (read) {
    SetDlgItemText(IDC_MMS_TO_LABEL, Text("SentMMSDlg.labelTO", "To :").c_str());
    SetDlgItemText(IDC_MMS_CC_LABEL, Text("SentMMSDlg.labelCC", "Cc :").c_str());
    SetDlgItemText(IDC_MMS_BCC_LABEL, Text("SentMMSDlg.labelBcc", "Bcc :").c_str());
  }
  CClientDC dc(this);
  // A new device context starts with the system font. The captions must be measured in the form's
  // own font or the column would come out with the wrong width.
  HGDIOBJ old_font = dc.SelectObject(reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
  int label_width = 0;
  const int labels[] = {
      read ? IDC_MMS_TO_LABEL : IDC_MMS_TO_BUTTON, read ? IDC_MMS_BCC_LABEL : IDC_MMS_BCC_BUTTON,
      read ? IDC_MMS_CC_LABEL : IDC_MMS_CC_BUTTON, IDC_MMS_FROM_LABEL, IDC_MMS_SUBJECT_LABEL};
  for (int id : labels) {
    CString text;
    if (CWnd* w = GetDlgItem(id)) w->GetWindowText(text);
    label_width = std::max(label_width, static_cast<int>(dc.GetTextExtent(text).cx));
  }
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(dc.m_hDC, &metrics);
  // The old font goes back before the context is released, since a font must not be destroyed
  // while it is selected.
  dc.SelectObject(old_font);
  // One width for all captions, so the fields line up. A widest caption of 42 pixels gives 72, and
  // one of 12 is raised to 30 and gives 60.
  label_width = std::max(label_width, 30) + 30;

  const int field_left = m_rcWork.left + label_width + 5;
  const int field_width = std::max(10, static_cast<int>(m_rcWork.right - field_left));
  const int line = metrics.tmHeight + 2;
  const int lines = static_cast<int>(m_edTo.SendMessage(EM_GETLINECOUNT));
  // The To field shows one or two lines and is never lower than 22 pixels. With a font height of
  // 13 a line takes 15, so one line gives 22, and two or more give 30.
  const int to_height = std::max(22, lines >= 2 ? 2 * line : line);
  int top = 10;
  ShowRow(IDC_MMS_TO_BUTTON, IDC_MMS_TO_LABEL, m_edTo, true, top, to_height, label_width,
          field_left, field_width);
  int bottom = top + to_height;
  // A visible row starts 6 pixels below the last one and moves bottom on; a hidden row leaves
  // bottom alone, so the rows after it close the gap. With a To field of 22, bottom is 32 and Cc
  // takes 38 to 60; with Cc hidden, Bcc starts at 38 instead.
  auto row = [&](int button, int label, CWnd& field, bool show, int height) {
    if (!show) {
      ShowRow(button, label, field, false, 0, height, label_width, field_left, field_width);
      return;
    }
    top = bottom + 6;
    ShowRow(button, label, field, true, top, height, label_width, field_left, field_width);
    bottom = top + height;
  };
  row(IDC_MMS_CC_BUTTON, IDC_MMS_CC_LABEL, m_edCc, m_bShowCc != 0, 22);
  row(IDC_MMS_BCC_BUTTON, IDC_MMS_BCC_LABEL, m_edBcc, m_bShowBcc != 0, 22);
  row(0, IDC_MMS_FROM_LABEL, m_cbFrom, m_bShowFrom != 0, 22);
  row(0, IDC_MMS_SUBJECT_LABEL, m_edSubject, true, 22);
  // Reads the field's own visible style, which is set even while the parent window is still
  // hidden, so the tab stop is also given before the form is first shown.
  for (CWnd* field : {static_cast<CWnd*>(&m_edCc), static_cast<CWnd*>(&m_edBcc)})
    if (field->GetStyle() & WS_VISIBLE) field->ModifyStyle(0, WS_TABSTOP);

  // The page area and the status line.
  const int margin = 2;
  // The 18 pixels left free at the bottom belong to the status line.
  m_rcPageArea = CRect(m_rcWork.left, bottom + 4, m_rcWork.right, m_rcWork.bottom - 18);
  // In a very low window the rows reach past the bottom; the area is then given height 0 rather
  // than a negative one.
  if (m_rcPageArea.bottom < m_rcPageArea.top) m_rcPageArea.bottom = m_rcPageArea.top;
  m_rcMedia = m_rcPageArea;
  // The band is the preview height plus 70 pixels, 270 for a preview of 200, cut off where the
  // page area ends.
  m_rcMedia.bottom = std::min(m_rcPageArea.bottom, m_rcMedia.top + m_sizePreview.cy + 30 + 40);
  const bool advanced = m_Slides.IsAdvanced();
  m_rcStrip = m_rcPageArea;
  // In advanced mode the strip takes the lowest 135 pixels but does not reach up into the media
  // band. In simple mode it has no height, and the text area gets that room.
  m_rcStrip.top =
      advanced ? std::max(m_rcMedia.bottom, m_rcPageArea.bottom - 135) : m_rcPageArea.bottom;
  m_rcText = CRect(m_rcPageArea.left, m_rcMedia.bottom, m_rcPageArea.right, m_rcStrip.top);
  m_rcMediaButtons =
      CRect(m_rcMedia.left + 8, m_rcMedia.top + 8, m_rcMedia.right - 8, m_rcMedia.top + 8 + 24);
  const int preview_width = m_sizePreview.cx + 20;
  const int centre = (m_rcMedia.left + m_rcMedia.right) / 2;
  // Centred in the media band with 20 pixels to spare in width: a preview of 300 runs from 160
  // left of the centre to 160 right of it.
  m_rcPreview = CRect(centre - preview_width / 2, m_rcMedia.top + 40,
                      centre - preview_width / 2 + preview_width, m_rcMedia.bottom);
  // The picture box sits between a caption band below and nothing above; the sound box takes
  // the band right of the media buttons.
  m_rcPictureBox = m_rcPreview;
  m_rcPictureBox.bottom = std::max(m_rcPictureBox.top, m_rcPreview.bottom - 24);
  m_rcPageButtons = CRect(m_rcStrip.left + 8, m_rcStrip.top + 8, m_rcStrip.left + 8 + 3 * 30,
                          m_rcStrip.top + 8 + 24);

  int x = m_rcMediaButtons.left;
  // x runs along the button row. A hidden button does not advance it, so the next ones move left
  // and leave no hole; the order of the calls below is the order on the screen.
  auto place = [&](CWnd& button, bool show) {
    button.ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (!show) return;
    button.MoveWindow(x, m_rcMediaButtons.top, 30, 24);
    x += 30;
  };
  // The line is 2 pixels wide with 2 on either side, so x moves on by 6.
  auto separator = [&](int id, bool show) {
    CWnd* w = GetDlgItem(id);
    if (w == nullptr) return;
    w->ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (!show) return;
    w->MoveWindow(x + 2, m_rcMediaButtons.top + 2, 2, 20);
    x += 6;
  };
  place(m_btnImageInsert, true);
  place(m_btnImageDelete, true);
  separator(IDC_MMS_SEPARATOR_1, true);
  place(m_btnVideoInsert, m_bVideoEnabled != 0);
  place(m_btnVideoDelete, m_bVideoEnabled != 0);
  place(m_btnVideoPlay, m_bVideoEnabled != 0);
  separator(IDC_MMS_SEPARATOR_2, m_bVideoEnabled != 0);
  place(m_btnSoundInsert, true);
  place(m_btnSoundDelete, true);
  place(m_btnSoundPlay, true);
  // Must follow the last button, because it starts from where x ended. The row takes 252 pixels
  // with video and 156 without, so the box begins 260 or 164 pixels from the left edge of the
  // buttons.
  m_rcSoundBox =
      CRect(x + 8, m_rcMediaButtons.top, m_rcMediaButtons.right, m_rcMediaButtons.bottom);

  CRect text = m_rcText;
  text.DeflateRect(8, 6);
  m_edText.MoveWindow(text);

  CRect strip = m_rcStrip;
  // Makes room for the page buttons above the list. A form that cannot be edited hides those
  // buttons, and the list takes the whole strip.
  if (m_bEditable) strip.top += 40;
  strip.DeflateRect(8, 0, 8, 4);
  m_lcPages.ShowWindow(advanced ? SW_SHOW : SW_HIDE);
  if (advanced) m_lcPages.MoveWindow(strip);
  int px = m_rcPageButtons.left;
  for (CButtonEx* button : {&m_btnPageAdd, &m_btnPageDelete, &m_btnPageDuration}) {
    button->ShowWindow(advanced && m_bEditable ? SW_SHOW : SW_HIDE);
    button->MoveWindow(px, m_rcPageButtons.top, 30, 24);
    px += 30;
  }

  // The status line.
  CRect status(m_rcWork.left + margin, m_rcWork.bottom - 18 + 1, m_rcWork.right - margin,
               m_rcWork.bottom - 1);
  int sx = status.left;
  // Places the status controls from left to right. A negative width means that the control is as
  // wide as its text, which depends on the branding; a control that does not exist takes neither
  // width nor gap.
  auto status_item = [&](int id, int width, int gap) {
    CWnd* w = GetDlgItem(id);
    if (w == nullptr) return;
    sx += gap;
    if (width < 0) {
      CString t;
      w->GetWindowText(t);
      CClientDC measure(this);
      HGDIOBJ f = measure.SelectObject(reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
      width = measure.GetTextExtent(t).cx;
      measure.SelectObject(f);
    }
    w->MoveWindow(sx, status.top, width, status.Height());
    sx += width;
  };
  status_item(IDC_MMS_SIZE_LABEL, -1, 0);
  status_item(IDC_MMS_SIZE, 70, 2);
  status_item(IDC_MMS_SIZE_WARNING, 16, 2);
  status_item(IDC_MMS_LENGTH_LABEL, -1, 10);
  status_item(IDC_MMS_LENGTH, 70, 2);
  status_item(IDC_MMS_TOTAL_LABEL, -1, 8);
  status_item(IDC_MMS_TOTAL, 55, 2);
  // The rectangles computed above have moved, so the whole view has to be painted again.
  Invalidate();
}

// The arguments can be ignored because RecalcLayout reads the client area itself.
void CMMSForm::OnSize(UINT, int, int) {
  RecalcLayout();
}

// Resizes the direct parent, not the view. SWP_NOMOVE makes the two zeros for the position
// meaningless, and the parent's own layout then passes the new size on to the view.
void CMMSForm::ResizeFrame(SIZE size) {
  CWnd* parent = GetParent();
  if (parent == nullptr) return;
  parent->SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) frame->RecalcLayout();
}

// The new state is saved at once, so the next composer opens with it. The window grows or shrinks
// by the height of the field, for example from 673 to 695 with a field of 22 and back again.
void CMMSForm::OnViewCcField() {
  m_bShowCc = !m_bShowCc;
  KrSettings::SetMMSShowCC(static_cast<DWORD>(m_bShowCc));
  const int height = FieldHeight(m_edCc);
  m_sizeAdvanced.cy += m_bShowCc ? height : -height;
  // A hidden field must not keep recipients the user can no longer see, so its text is cleared and
  // the lists are dealt with as well.
  if (!m_bShowCc) {
    m_edCc.SetWindowText("");
    EmptyHiddenLists();
  }
  ResizeFrame(m_sizeAdvanced);
  RecalcLayout();
}

void CMMSForm::OnViewBccField() {
  m_bShowBcc = !m_bShowBcc;
  KrSettings::SetMMSShowBCC(static_cast<DWORD>(m_bShowBcc));
  const int height = FieldHeight(m_edBcc);
  m_sizeAdvanced.cy += m_bShowBcc ? height : -height;
  // The same rule as for Cc: recipients do not stay behind in a field that is out of sight.
  if (!m_bShowBcc) {
    m_edBcc.SetWindowText("");
    EmptyHiddenLists();
  }
  ResizeFrame(m_sizeAdvanced);
  RecalcLayout();
}

// Unlike Cc and Bcc, hiding this field does not clear it: GetOriginator still reads the choice
// from the hidden box.
void CMMSForm::OnViewFromField() {
  m_bShowFrom = !m_bShowFrom;
  KrSettings::SetMMSShowOriginator(static_cast<DWORD>(m_bShowFrom));
  const int height = FieldHeight(m_cbFrom);
  m_sizeAdvanced.cy += m_bShowFrom ? height : -height;
  ResizeFrame(m_sizeAdvanced);
  RecalcLayout();
}

void CMMSForm::OnUpdateViewCcField(CCmdUI* ui) {
  ui->Enable(m_bEditable);
  ui->SetCheck(m_bShowCc);
}
void CMMSForm::OnUpdateViewBccField(CCmdUI* ui) {
  ui->Enable(m_bEditable);
  ui->SetCheck(m_bShowBcc);
}
void CMMSForm::OnUpdateViewFromField(CCmdUI* ui) {
  ui->Enable(m_bEditable);
  ui->SetCheck(m_bShowFrom);
}
void CMMSForm::OnUpdateSimpleMode(CCmdUI* ui) {
  ui->SetCheck(!m_Slides.IsAdvanced());
  ui->Enable(m_bEditable);
}
void CMMSForm::OnUpdateAdvancedMode(CCmdUI* ui) {
  ui->SetCheck(m_Slides.IsAdvanced());
  ui->Enable(m_bEditable);
}
void CMMSForm::OnUpdateCheckName(CCmdUI* ui) {
  ui->Enable(m_bEditable);
}
void CMMSForm::OnUpdateForward(CCmdUI* ui) {
  // Forward is for an item that exists already, so a compose form disables it. A reply form counts
  // as not composing here, and without a form object the command stays enabled.
  KrFormObject* form = GetFormObject();
  ui->Enable(form == nullptr || !form->IsComposeForm());
}
void CMMSForm::OnUpdateMessageOptions(CCmdUI* ui) {
  // The counterpart of Forward: of the form types only compose enables it, so a reply form does
  // not. Without a form object both commands are enabled.
  KrFormObject* form = GetFormObject();
  ui->Enable(form == nullptr || form->IsComposeForm());
}
void CMMSForm::OnUpdatePageCommand(CCmdUI* ui) {
  ui->Enable(m_Slides.IsAdvanced() && m_bEditable);
}
void CMMSForm::OnUpdateEditable(CCmdUI* ui) {
  ui->Enable(m_bEditable);
}
void CMMSForm::OnUpdateDeleteImage(CCmdUI* ui) {
  // The order of the tests matters: CurrentPageValid must have passed before GetCurrentSlide is
  // asked for the page.
  ui->Enable(m_bEditable && CurrentPageValid() && m_Slides.GetCurrentSlide().HasImage());
}
void CMMSForm::OnUpdateDeleteSound(CCmdUI* ui) {
  ui->Enable(m_bEditable && CurrentPageValid() && m_Slides.GetCurrentSlide().HasAudio());
}
void CMMSForm::OnUpdateDeleteVideo(CCmdUI* ui) {
  ui->Enable(m_bEditable && CurrentPageValid() && m_Slides.GetCurrentSlide().HasVideo());
}

bool CMMSForm::CurrentPageValid() const {
  // Fails for a negative index, for an index past the end, and for an empty set of pages, where no
  // index is below the count of 0.
  return m_Slides.GetCurrentIndex() >= 0 && m_Slides.GetCurrentIndex() < m_Slides.GetCount();
}

// Tells whether one of the five text fields has the focus; the From box does not count. The edit
// commands send their message to GetFocus right after this test, so a 1 also promises that the
// focused window is one of those fields.
int CMMSForm::IsTextFieldFocused() {
  HWND focus = ::GetFocus();
  if (focus == nullptr) {
    // With no focus on this thread the page text takes it. The menu update handlers call this
    // method too, so merely updating the commands can move the focus.
    m_edText.SetFocus();
    focus = ::GetFocus();
  }
  for (CWnd* field :
       {static_cast<CWnd*>(&m_edTo), static_cast<CWnd*>(&m_edCc), static_cast<CWnd*>(&m_edBcc),
        static_cast<CWnd*>(&m_edSubject), static_cast<CWnd*>(&m_edText)})
    if (field->m_hWnd != nullptr && field->m_hWnd == focus) return 1;
  return 0;
}

void CMMSForm::OnEditUndo() {
  if (IsTextFieldFocused()) ::SendMessageA(::GetFocus(), EM_UNDO, 0, 0);
}
void CMMSForm::OnEditRedo() {
  if (IsTextFieldFocused()) ::SendMessageA(::GetFocus(), EM_REDO, 0, 0);
}
void CMMSForm::OnEditCut() {
  if (IsTextFieldFocused()) ::SendMessageA(::GetFocus(), WM_CUT, 0, 0);
}
void CMMSForm::OnEditSelectAll() {
  // The range from 0 to -1 stands for the whole text of an edit control.
  if (IsTextFieldFocused()) ::SendMessageA(::GetFocus(), EM_SETSEL, 0, -1);
}

// Outside the text fields Copy puts the page's working picture (what the message will carry)
// on the clipboard.
void CMMSForm::OnEditCopy() {
  if (IsTextFieldFocused()) {
    ::SendMessageA(::GetFocus(), WM_COPY, 0, 0);
    return;
  }
  if (!CurrentPageValid()) return;
  MmsImageItem* image = m_Slides.GetCurrentSlide().GetImage();
  // Both tests are needed: a page may have no image, and an image may have no working picture.
  if (image == nullptr || !image->GetWorkingPicture()) return;
  HBITMAP bitmap = image->GetWorkingPicture()->CreateBitmap();
  if (bitmap == nullptr) return;
  if (!::OpenClipboard(m_hWnd)) {
    ::DeleteObject(bitmap);
    // Nobody has taken the bitmap over yet, so it was deleted here before leaving.
    return;
  }
  ::EmptyClipboard();
  // After a successful call the system owns the bitmap and it must not be deleted; only when the
  // call fails does it still belong to this method.
  if (::SetClipboardData(CF_BITMAP, bitmap) == nullptr) ::DeleteObject(bitmap);
  ::CloseClipboard();
}

void CMMSForm::OnUpdateEditUndo(CCmdUI* ui) {
  // A field in a read-only form may still hold undo steps, so m_bEditable is tested as well.
  ui->Enable(IsTextFieldFocused() && m_bEditable && ::SendMessageA(::GetFocus(), EM_CANUNDO, 0, 0));
}
void CMMSForm::OnUpdateEditRedo(CCmdUI* ui) {
  ui->Enable(IsTextFieldFocused() && ::SendMessageA(::GetFocus(), EM_CANREDO, 0, 0));
}
void CMMSForm::OnUpdateEditCopy(CCmdUI* ui) {
  BOOL enable = FALSE;
  if (IsTextFieldFocused()) {
    CHARRANGE range{};
    ::SendMessageA(::GetFocus(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    // At least two characters must be selected: a range from 3 to 5 qualifies, one from 3 to 4
    // does not. The text really returned is then held to the same limit.
    if (range.cpMax - range.cpMin >= 2) {
      // EM_GETSELTEXT knows nothing of the buffer's size, so the buffer must fit the whole
      // selection and the closing null, hence the extra byte.
      std::string selected(static_cast<size_t>(range.cpMax - range.cpMin) + 1, '\0');
      const LRESULT n =
          ::SendMessageA(::GetFocus(), EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(selected.data()));
      enable = n >= 2;
    }
  } else {
    // Outside the fields Copy takes the page's picture; without one there is nothing to copy.
    MmsImageItem* image = CurrentPageValid() ? m_Slides.GetCurrentSlide().GetImage() : nullptr;
    enable = image != nullptr && image->HasPicture();
  }
  ui->Enable(enable);
}
void CMMSForm::OnUpdateEditCut(CCmdUI* ui) {
  // Cut changes the text, so a read form refuses it outright; otherwise the rule for Copy applies.
  if (!m_bEditable) {
    ui->Enable(FALSE);
    return;
  }
  OnUpdateEditCopy(ui);
}
// Sets no state, so the framework's default for a command with a handler stands.
void CMMSForm::OnUpdateEditSelectAll(CCmdUI*) {}

LRESULT CMMSForm::OnEntryFormatted(WPARAM, LPARAM) {
  return 1;
}

void CMMSForm::OnPageStripItemChanged(NMHDR*, LRESULT* result) {
  *result = 0;
}

void CMMSForm::OnFieldSetFocus() {
  // Validation on a change of field is a switch: with any value but 1 the focus moves without
  // touching the entries. When it is on, the total comes last because the steps before it may
  // change the recipients.
  if (m_bValidateEntries != 1) return;
  m_edTo.FormatEntries();
  m_edCc.FormatEntries();
  m_edBcc.FormatEntries();
  OnCheckName();
  UpdateTotalLabel();
}

void CMMSForm::OnToRequestResize(NMHDR* nm, LRESULT* result) {
  const auto* request = reinterpret_cast<const REQRESIZE*>(nm);
  const int wanted = request->rc.bottom - request->rc.top;
  // Only a request for more height starts a new layout; a smaller one waits until the next layout.
  // RecalcLayout stops at two lines, so with 15 pixels a line a third line asks for 45 and the
  // field stays at 30.
  if (wanted > FieldHeight(m_edTo)) RecalcLayout();
  *result = 0;
}

LRESULT CMMSForm::OnInitMenuPopupMessage(WPARAM wparam, LPARAM lparam) {
  // The default handling runs first, so the update handlers below have the last word on the state
  // of the items.
  Default();
  // A nonzero high word marks the window's system menu, which is left alone. The pop-up menus
  // below name this view as their owner, so their items get enabled and checked here.
  if (HIWORD(lparam) == 0) AfxUpdateMenuPopup(this, reinterpret_cast<HMENU>(wparam), FALSE);
  return 0;
}

// Refuses on entry without looking at the data; the real answer comes from OnDragOver as the
// pointer moves.
DROPEFFECT CMMSForm::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) {
  return DROPEFFECT_NONE;
}

// A read form takes no drop: nothing on it may change.
DROPEFFECT CMMSForm::OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint point) {
  if (!m_bEditable || data == nullptr) return DROPEFFECT_NONE;
  const bool in_media = m_rcMedia.PtInRect(point) != FALSE;
  // Files count only over the media band, and there they decide alone: when none of them fits, the
  // bitmap and text formats are not tried.
  if (in_media && data->IsDataAvailable(CF_HDROP)) {
    std::vector<std::string> names;
    GetDroppedFileList(data, names);
    // One suitable file is enough to accept the whole drop. SplitFileName gives the extension in
    // lower case, so "A.JPG" is tested as "jpg".
    for (const std::string& file : names) {
      std::string extension, name;
      mmsform::SplitFileName(file, extension, name);
      if (IsMediaExtension(extension)) return DROPEFFECT_COPY;
    }
    return DROPEFFECT_NONE;
  }
  // A bitmap is taken only over the media band, text anywhere on the form.
  if ((in_media && data->IsDataAvailable(CF_BITMAP)) || data->IsDataAvailable(CF_TEXT))
    return DROPEFFECT_COPY;
  return DROPEFFECT_NONE;
}

void CMMSForm::ShowModeMenu(CPoint screen) {
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuA(menu, MF_STRING, IDC_MMS_PAGE_ADD,
                Text("Message.Menu.AddPage", "Add Page").c_str());
  ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(menu, MF_STRING, ID_MMS_SIMPLE_MODE,
                Text("Message.Menu.SimpleMode", "Simple Mode").c_str());
  ::AppendMenuA(menu, MF_STRING, ID_MMS_ADVANCED_MODE,
                Text("Message.Menu.AdvancedMode", "Advanced").c_str());
  // TPM_RETURNCMD makes the call return the chosen id instead of posting a command, and 0 when the
  // menu is dismissed or fails. The menu can therefore be destroyed before the command runs.
  const UINT command = static_cast<UINT>(::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD,
                                                          screen.x, screen.y, 0, m_hWnd, nullptr));
  ::DestroyMenu(menu);
  // Sent through the message map like a command from the main menu, so the handler is the same for
  // both.
  if (command != 0) SendMessage(WM_COMMAND, command);
}

// Expects screen coordinates, as TrackPopupMenu does. The commands work on whichever text field
// has the focus when they arrive, so the caller has to set it first.
void CMMSForm::ShowEditMenu(CPoint screen) {
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuA(menu, MF_STRING, ID_MMS_UNDO, Text("Message.Menu.Undo", "Undo").c_str());
  ::AppendMenuA(menu, MF_STRING, ID_MMS_REDO, Text("Message.Menu.Redo", "Redo").c_str());
  ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(menu, MF_STRING, ID_MMS_CUT, Text("Message.Menu.Cut", "Cut").c_str());
  ::AppendMenuA(menu, MF_STRING, ID_MMS_COPY, Text("Message.Menu.Copy", "Copy").c_str());
  ::AppendMenuA(menu, MF_STRING, ID_MMS_PASTE, Text("Message.Menu.Paste", "Paste").c_str());
  ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(menu, MF_STRING, ID_MMS_SELECT_ALL,
                Text("Message.Menu.SelectAll", "Select All").c_str());
  const UINT command = static_cast<UINT>(::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD,
                                                          screen.x, screen.y, 0, m_hWnd, nullptr));
  ::DestroyMenu(menu);
  if (command != 0) SendMessage(WM_COMMAND, command);
}

// Builds the menu for a page. With pageCommands false the duration, add and delete items are left
// out and the menu starts with the image commands.
void CMMSForm::ShowPageMenu(CPoint screen, bool pageCommands) {
  HMENU menu = ::CreatePopupMenu();
  auto item = [&](UINT id, const char* key, const char* fallback) {
    ::AppendMenuA(menu, MF_STRING, id, Text(key, fallback).c_str());
  };
  // Captures menu by reference like item, so both may only be used while the menu exists.
  auto separator = [&] { ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr); };
  if (pageCommands) {
    item(ID_MMS_PAGE_DURATION, "Message.Menu.PageDuration", "Page Duration");
    separator();
    item(IDC_MMS_PAGE_ADD, "Message.Menu.AddPage", "Add Page");
    item(IDC_MMS_PAGE_DELETE, "Message.Menu.DelPage", "Delete Page");
    separator();
  }
  item(ID_MMS_INSERT_IMAGE, "Message.Menu.InsertImage", "Insert Image...");
  item(ID_MMS_DELETE_IMAGE, "Message.Menu.DeleteImage", "Delete Image...");
  separator();
  item(ID_MMS_INSERT_SOUND, "Message.Menu.InsertSound", "Insert Sound...");
  item(ID_MMS_DELETE_SOUND, "Message.Menu.DeleteSound", "Delete Sound...");
  item(ID_MMS_PLAY_SOUND, "Message.Menu.PlaySound", "Play Sound...");
  // Reads the setting afresh, whereas the video buttons follow m_bVideoEnabled from the
  // construction of the view; after a change of the setting the two can differ until a new view
  // opens.
  if (KrSettings::GetMMSEnableVideo()) {
    separator();
    item(ID_MMS_INSERT_VIDEO, "Message.Menu.InsertVideo", "Insert Video Clip...");
    item(ID_MMS_DELETE_VIDEO, "Message.Menu.DeleteVideo", "Delete Video Clip...");
    item(ID_MMS_PLAY_VIDEO, "Message.Menu.PlayVideo", "Play Video Clip...");
  }
  separator();
  item(ID_MMS_PASTE, "Message.Menu.Paste", "Paste");
  item(ID_MMS_COPY, "Message.Menu.Copy", "Copy");
  const UINT command = static_cast<UINT>(::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD,
                                                          screen.x, screen.y, 0, m_hWnd, nullptr));
  ::DestroyMenu(menu);
  // The menu is already gone here; 0 means that nothing was chosen, and no command is sent.
  if (command != 0) SendMessage(WM_COMMAND, command);
}
