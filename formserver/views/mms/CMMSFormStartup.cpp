// How the MMS view comes to life and changes shape: the initial update, loading a stored MMS,
// simple and advanced mode, the address-book buttons, Message Options and the focus.
#include <cstdio>
#include <cstring>

#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "formserver/resources/resource.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerDialogs.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/CMMSFormSupport.h"
#include "formserver/views/mms/Mm7Reader.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_wait_cursor.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"
#include "platform/shell/drop_targets.h"

namespace {

// Sets up the MMS compose and read view and moves it between its states. OnInitialUpdate prepares
// the controls, has LoadOrCreatePages either load a stored message or add a first page, and then
// picks the mode, the focus and the drop targets. The page list m_Slides is the shared state:
// loading fills it, SetMode shows it in simple or advanced layout, and the options handler changes
// its picture settings. m_bValidateEntries and m_bInitialized hold back page refreshes from the
// focus handler until setup is done.
constexpr ULONG PR_MM7_REQUEST = 0x1001001E;

// The value of the shell's folder list, from HKCU, else HKLM, else the default.
std::string ReadRegistryString(const std::string& subkey, const std::string& value,
                               const std::string& fallback) {
  // The user's key wins over the machine's. A missing key, a missing value, a value that is not a
  // string, or one longer than the 255-byte buffer moves the search on to the next root.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    char buffer[255] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG rc = ::RegQueryValueExA(key, value.c_str(), nullptr, &type,
                                       reinterpret_cast<LPBYTE>(buffer), &size);
    ::RegCloseKey(key);
    // A registry string may be stored without its terminating zero, so the length is bounded by
    // the buffer instead of trusting a terminator.
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
      return std::string(buffer, strnlen(buffer, sizeof buffer));
  }
  return fallback;
}

using MapiUtils::ReadNamedLong;

}  // namespace

// The order matters: image options and controls come first, then the pages, then the mode that
// depends on them, and m_bInitialized last. The flags read by SetMode and SetComposeMode are set
// by LoadOrCreatePages on the way.
void CMMSForm::OnInitialUpdate() {
  CFormView::OnInitialUpdate();
  // While this is 0, OnSetFocus does not call RefreshPage, so focus changes during setup cannot
  // draw a page that is not there yet.
  m_bValidateEntries = 0;
  ResizeFrame(CSize(473, 513));
  if (CWnd* parent = GetParent()) parent->ShowWindow(SW_SHOW);

  const char* shell_folders =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  m_strImageFolder = ReadRegistryString(shell_folders, "My Pictures", "");
  m_strSoundFolder = ReadRegistryString(shell_folders, "My Music", "");
  m_strVideoFolder = ReadRegistryString(shell_folders, "My Videos", "");

  m_Slides.Reset();
  m_nImageQuality = static_cast<int>(KrSettings::GetMMSImageQuality(50));
  m_nImageDimension = static_cast<int>(KrSettings::GetMMSImageDimensionSelection(1));
  DWORD width = 0, height = 0;
  // The settings turn the size class into a width and a height; both start at 0 because they are
  // only filled by this call.
  KrSettings::GetMMSImageSize(static_cast<DWORD>(m_nImageDimension), width, height);
  m_Slides.SetImageOptions(m_nImageQuality, static_cast<int>(width), static_cast<int>(height),
                           false);

  // A rich edit control sends no change notifications until its event mask asks for them. The text
  // box gets just that one event.
  m_edText.SendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE);
  // Here the existing mask is read and extended, so the events the To field already reports stay
  // on beside the resize and change requests.
  m_edTo.SendMessage(EM_SETEVENTMASK, 0,
                     m_edTo.SendMessage(EM_GETEVENTMASK) | ENM_REQUESTRESIZE | ENM_CHANGE);

  m_ilPages.Attach(ImageList_Create(m_sizeThumbnail.cx, m_sizeThumbnail.cy, ILC_COLOR24, 0, 1));
  m_lcPages.SetImageList(&m_ilPages, LVSIL_NORMAL);
  // The spacing covers the thumbnail itself plus 3 pixels on either side: a thumbnail 100 wide
  // gives columns of 106.
  m_lcPages.SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(3 * 2 + m_sizeThumbnail.cx, 0xFFFF));

  struct ButtonRow {
    CButtonEx* button;
    const char* file;
    UINT icon;
    const char* key;
    const char* fallback;
  };
  const ButtonRow buttons[] = {
      {&m_btnImageInsert, "/mmsImageOpen.ico", IDI_IMAGE_OPEN, "Message.Menu.InsertImage",
       "Insert Image..."},
      {&m_btnImageDelete, "/mmsImageDel.ico", IDI_IMAGE_DELETE, "Message.Menu.DeleteImage",
       "Delete Image..."},
      {&m_btnSoundInsert, "/mmsSoundOpen.ico", IDI_SOUND_OPEN, "Message.Menu.InsertSound",
       "Insert Sound..."},
      {&m_btnSoundDelete, "/mmsSoundDel.ico", IDI_SOUND_DELETE, "Message.Menu.DeleteSound",
       "Delete Sound..."},
      {&m_btnSoundPlay, "/mmsSoundPlay.ico", IDI_SOUND_PLAY, "Message.Menu.PlaySound",
       "Play Sound..."},
      {&m_btnVideoInsert, "/mmsVideoOpen.ico", IDI_VIDEO_OPEN, "Message.Menu.InsertVideo",
       "Insert Video Clip..."},
      {&m_btnVideoDelete, "/mmsVideoDel.ico", IDI_VIDEO_DELETE, "Message.Menu.DeleteVideo",
       "Delete Video Clip..."},
      {&m_btnVideoPlay, "/mmsVideoPlay.ico", IDI_VIDEO_PLAY, "Message.Menu.PlayVideo",
       "Play Video Clip..."},
      {&m_btnPageAdd, "/mmsPageAdd.ico", IDI_PAGE_ADD, "Message.Menu.AddPage", "Add Page"},
      {&m_btnPageDelete, "/mmsPageDel.ico", IDI_PAGE_DELETE, "Message.Menu.DelPage", "Delete Page"},
      {&m_btnPageDuration, "/mmsPageDuration.ico", IDI_PAGE_DURATION, "Message.Menu.PageDuration",
       "Page Duration"},
  };
  // One table drives all the buttons, so a new button needs only a row with its icon file, icon
  // resource, text key and fallback text.
  for (const ButtonRow& row : buttons)
    SetupButton(row.icon, row.file, Text(row.key, row.fallback), "", *row.button, TRUE, 16, 16);

  struct TextRow {
    int id;
    const char* key;
    const char* fallback;
  };
  const TextRow texts[] = {
      {IDC_MMS_TO_BUTTON, "NewMMSDlg.labelBtnTO", "To..."},
      {IDC_MMS_CC_BUTTON, "NewMMSDlg.labelBtnCC", "Cc..."},
      {IDC_MMS_BCC_BUTTON, "NewMMSDlg.labelBtnBcc", "BCc..."},
      {IDC_MMS_TOTAL_LABEL, "NewMMSDlg.labelTotalMMS", "Total:"},
      {IDC_MMS_SIZE_LABEL, "NewMMSDlg.labelSize", "Message size:"},
      {IDC_MMS_LENGTH_LABEL, "NewMMSDlg.labelLength", "Message length:"},
      {IDC_MMS_FROM_LABEL, "NewMMSDlg.labelOriginator", "From:"},
      {IDC_MMS_SUBJECT_LABEL, "NewMMSDlg.labelSubject", "Subject:"},
  };
  for (const TextRow& row : texts) SetDlgItemText(row.id, Text(row.key, row.fallback).c_str());

  m_edSubject.SendMessage(EM_SETTEXTMODE, TM_PLAINTEXT);

  // Each optional field on show makes the advanced form taller by its own height. This has to
  // precede SetMode, which takes m_sizeAdvanced as the frame size.
  if (m_bShowCc) m_sizeAdvanced.cy += FieldHeight(m_edCc);
  if (m_bShowBcc) m_sizeAdvanced.cy += FieldHeight(m_edBcc);
  if (m_bShowFrom) m_sizeAdvanced.cy += FieldHeight(m_cbFrom);
  if (m_bShowCc || m_bShowBcc || m_bShowFrom) ResizeFrame(m_sizeAdvanced);

  InitFromCombo();
  // Sets m_bAllowComposing, m_bLoadedStored and m_nInitialPages, which the lines below read. A
  // stored message with one page then opens in mode 0 even if m_bAdvancedAllowed is 1, one with
  // three pages opens in mode 1, and a new message follows m_bAdvancedAllowed.
  LoadOrCreatePages();
  // A read form lays itself out as one from the start (the narrower frame, no page buttons).
  m_bEditable = m_bAllowComposing;
  // A stored message opens in the mode its pages need; a new one in the user's mode.
  SetMode(m_nInitialPages > 1 || m_Slides.GetCount() > 1
              ? 1
              : (m_bLoadedStored ? 0 : m_bAdvancedAllowed));
  if (KrComposerFrame* frame = GetComposerFrame()) frame->LoadLocalizedMenu(0);
  RefreshLabels();

  m_cbFrom.SetFocus();
  m_edTo.SetFocus();
  m_bValidateEntries = 1;

  // Without a history list the fields simply get no suggestions; otherwise the same entries feed
  // To, Cc and Bcc alike.
  if (m_pHistory)
    for (INT_PTR i = 0; i < m_pHistory->GetSize(); ++i) {
      m_edTo.AddKeyword(m_pHistory->GetAt(i));
      m_edCc.AddKeyword(m_pHistory->GetAt(i));
      m_edBcc.AddKeyword(m_pHistory->GetAt(i));
    }

  m_dropTarget.SetForm(this);
  m_dropTargetPages.SetForm(this);
  ::RevokeDragDrop(m_edText.m_hWnd);
  // A window can have only one drop target, so the text box's earlier registration is revoked just
  // before this. If registering the text box fails, the form itself is not registered and the flag
  // stays false.
  m_bDropRegistered = m_dropTargetPages.Register(&m_edText) && m_dropTarget.Register(this);

  // With recipients already filled in, all three fields are formatted and the user starts in the
  // subject instead of the To field.
  if (m_edTo.GetWindowTextLength() > 0 || m_edCc.GetWindowTextLength() > 0 ||
      m_edBcc.GetWindowTextLength() > 0) {
    m_edTo.FormatEntries();
    m_edCc.FormatEntries();
    m_edBcc.FormatEntries();
    m_edSubject.SetFocus();
  }

  UpdateTotalLabel();
  // From here on OnSetFocus and OnMessageOptions may refresh the page, since pages, mode and
  // controls are all in place.
  m_bInitialized = 1;
  // Only a compose form (or a view without form object) may be changed.
  SetComposeMode(m_bAllowComposing);
  RecalcLayout();
  // Posted, not sent, so the page is drawn from the message queue after this method has returned.
  PostMessage(WM_MMS_REFRESH_PAGE);
}

// Loads again into a view that already exists. The null argument makes LoadStoredMms fetch the
// form's current item itself, and since that call leaves at least one page, RefreshPage has
// something to show. The mode follows the page count alone, not the user's setting.
void CMMSForm::InitializeForm() {
  MMS_TRACE("CMMSForm::InitializeForm", "%s", "CMMSForm::InitializeForm");
  LoadStoredMms(nullptr);
  SetMode(m_Slides.GetCount() > 1 ? 1 : 0);
  RefreshPage();
}

// Decides between a stored and a new message by the item's NP_FORM_STATE: a value from 0 to 21
// means stored. Without a form object, without an item or with another state, the view gets one
// fresh page. Composing stays allowed when there is no form object.
void CMMSForm::LoadOrCreatePages() {
  m_bLoadedStored = false;
  m_bAllowComposing = 1;
  KrFormObject* form = GetFormObject();
  if (form != nullptr) {
    m_bAllowComposing = form->IsComposeForm() ? 1 : 0;
    IMessage* item = nullptr;
    if (SUCCEEDED(form->GetCurrentMessageItem(&item)) && item != nullptr) {
      // Starts outside the accepted range, so a read that leaves it alone cannot pass for a stored
      // state.
      LONG state = -1;
      bool load = false;
      try {
        if (ReadNamedLong(item, NP_FORM_STATE, state) && state >= 0 && state <= 21) {
          // Only state 5 keeps the recipients already in the view; ResetFields and LoadStoredMms
          // both look at this flag, so it must be set before loading starts.
          m_bKeepRecipients = state == 5 ? 1 : 0;
          if (state == 5) {
            SPropValue* prop = nullptr;
            BOOL exists = 0;
            ULONG tag = 0;
            // The property is fetched for its tag, because the id of a named property is assigned
            // by the message store and is not a constant. The buffer is freed once the tag has
            // been copied.
            MapiUtils::GetNamedProp(item, KrNamedProp(NP_FORM_STATE), &prop, &exists, 0);
            if (prop != nullptr) {
              tag = CHANGE_PROP_TYPE(prop->ulPropTag, PT_LONG);
              MAPIFreeBuffer(prop);
              SPropValue zero{};
              zero.ulPropTag = tag;
              // State 5 is used up here: the item is saved with 0, so opening it again still loads
              // it but no longer keeps the recipients.
              zero.Value.l = 0;
              item->SetProps(1, &zero, nullptr);
              // The flag keeps the item open for writing after the save, since LoadStoredMms goes
              // on to use the same interface.
              item->SaveChanges(KEEP_OPEN_READWRITE);
            }
          }
          load = true;
        }
      } catch (...) {
        // An exception while reading or resetting the state counts as "not stored", and the method
        // falls through to a new page.
        load = false;
      }
      if (load) {
        // LoadStoredMms does not release an item it is given, so the reference obtained above is
        // released here, after its last use.
        LoadStoredMms(item);
        item->Release();
        m_bLoadedStored = true;
        return;
      }
      item->Release();
    }
  }
  OnAddPage();
  m_nInitialPages = 1;
}

// Empties pages, subject and text before a load, and puts the image options back on the reset page
// list. Recipients go too unless m_bKeepRecipients is set.
void CMMSForm::ResetFields() {
  m_Slides.Reset();
  DWORD width = 0, height = 0;
  KrSettings::GetMMSImageSize(static_cast<DWORD>(m_nImageDimension), width, height);
  m_Slides.SetImageOptions(m_nImageQuality, static_cast<int>(width), static_cast<int>(height),
                           false);
  m_edSubject.SetWindowText("");
  m_edText.SetWindowText("");
  if (!m_bKeepRecipients) {
    m_edTo.SetWindowText("");
    m_edCc.SetWindowText("");
    m_edBcc.SetWindowText("");
    // The document's lists are cleared together with the edit fields, as sending and counting work
    // from the lists and not from the visible text.
    if (CKrDoc* doc = GetKrDoc()) {
      doc->GetToList().RemoveAll();
      doc->GetCcList().RemoveAll();
      doc->GetBccList().RemoveAll();
    }
    m_nReadRecipients = 0;
  }
}

// Fills the view from the MM7 request kept on an item, either the given one or the form's current
// one. Whatever happens, including an exception or no item at all, it ends with at least one page,
// a valid current index and cleared modify flags.
void CMMSForm::LoadStoredMms(IMessage* given) {
  KrFormObject* form = GetFormObject();
  IMessage* item = given;
  bool own = false;
  if (item == nullptr && form != nullptr && SUCCEEDED(form->GetCurrentMessageItem(&item)) && item)
    own = true;
  try {
    if (item != nullptr) {
      m_bAllowComposing = (form == nullptr || form->IsComposeForm()) ? 1 : 0;
      ResetFields();

      std::string request;
      SPropValue* prop = nullptr;
      // MAPI returns a short string directly but refuses a long one with a memory error, either as
      // the result code or inside a PT_ERROR value. Both forms of that error lead to reading the
      // property as a stream; another error leaves the request empty.
      HRESULT hr = HrGetOneProp(item, PR_MM7_REQUEST, &prop);
      if (hr == S_OK && prop != nullptr && PROP_TYPE(prop->ulPropTag) == PT_STRING8) {
        request = prop->Value.lpszA;
      } else if (hr == E_OUTOFMEMORY || hr == MAPI_E_NOT_ENOUGH_MEMORY ||
                 (prop != nullptr && PROP_TYPE(prop->ulPropTag) == PT_ERROR &&
                  (prop->Value.err == E_OUTOFMEMORY ||
                   prop->Value.err == MAPI_E_NOT_ENOUGH_MEMORY))) {
        char* text = nullptr;
        if (SUCCEEDED(
                MapiUtils::ReadStreamProperty(item, PR_MM7_REQUEST, nullptr, &text, nullptr)) &&
            text != nullptr)
          request = text;
        if (text != nullptr) MAPIFreeBuffer(text);
      }
      if (prop != nullptr) MAPIFreeBuffer(prop);

      // Stored options come from items anyone may send: only sane values are taken.
      LONG value = 0;
      // Values from 0 to 100 are taken, so 75 replaces the current quality while 300 is only
      // traced and the current one stays.
      if (ReadNamedLong(item, NP_MMS_IMAGE_QUALITY, value)) {
        if (value >= 0 && value <= 100)
          m_nImageQuality = static_cast<int>(value);
        else
          MMS_TRACE("CMMSForm::LoadStoredMms", "Ignoring stored picture quality %ld",
                    static_cast<long>(value));
      }
      // Size classes run from 0 to 3; any other number leaves m_nImageDimension as it was.
      if (ReadNamedLong(item, NP_MMS_IMAGE_DIMENSION, value)) {
        if (value >= 0 && value <= 3)
          m_nImageDimension = static_cast<int>(value);
        else
          MMS_TRACE("CMMSForm::LoadStoredMms", "Ignoring stored picture size class %ld",
                    static_cast<long>(value));
      }

      if (!request.empty()) {
        m_Slides.SetImageOptions(m_nImageQuality, 0, 0, true);
        Mm7Reader reader;
        // Subject, recipients and page count are taken over only when parsing reports 1. Otherwise
        // the fields stay as ResetFields left them.
        if (reader.Parse(request, "_next_soap_part_", m_Slides) == 1) {
          m_edSubject.SetWindowText(m_Slides.GetSubject().c_str());
          if (!m_bKeepRecipients) {
            // Index 0 is To, 1 is Cc and 2 is Bcc. The names come from the first source that has
            // entries: the item's recipient table, then the form's address list, then the request
            // itself.
            std::string fields[3];
            auto append_rows = [&fields](const SRowSet* rows) {
              for (ULONG i = 0; rows != nullptr && i < rows->cRows; ++i) {
                const SRow& row = rows->aRow[i];
                std::string name;
                // A row without a type counts as To, as does any type other than Cc and Bcc. A Cc
                // row named A adds "A; " to the second field.
                LONG type = 1;
                for (ULONG p = 0; p < row.cValues; ++p) {
                  if (row.lpProps[p].ulPropTag == PR_DISPLAY_NAME_A)
                    name = row.lpProps[p].Value.lpszA;
                  if (row.lpProps[p].ulPropTag == PR_RECIPIENT_TYPE) type = row.lpProps[p].Value.l;
                }
                fields[type == MAPI_CC ? 1 : type == MAPI_BCC ? 2 : 0] += name + "; ";
              }
            };
            TidyRowSet rows;
            IMAPITable* table = nullptr;
            if (SUCCEEDED(item->GetRecipientTable(0, &table)) && table != nullptr) {
              HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows);
              table->Release();
            }
            bool any = rows.Get() != nullptr && rows->cRows > 0;
            if (any) {
              append_rows(rows.Get());
            } else if (form != nullptr && form->GetAdrList() != nullptr &&
                       form->GetAdrList()->cEntries > 0) {
              const ADRLIST* list = form->GetAdrList();
              for (ULONG i = 0; i < list->cEntries; ++i) {
                // Each address entry is dressed up as a one-row set so that append_rows can read
                // it too. The property array is only borrowed and still belongs to the address
                // list.
                SRowSet one{};
                one.cRows = 1;
                one.aRow[0].cValues = list->aEntries[i].cValues;
                one.aRow[0].lpProps = list->aEntries[i].rgPropVals;
                append_rows(&one);
              }
              any = true;
            }
            if (!any) {
              fields[0] = m_Slides.GetRecipients(MmsSlideList::kTo);
              fields[1] = m_Slides.GetRecipients(MmsSlideList::kCc);
              fields[2] = m_Slides.GetRecipients(MmsSlideList::kBcc);
            }
            m_edTo.SetWindowText(fields[0].c_str());
            m_edCc.SetWindowText(fields[1].c_str());
            m_edBcc.SetWindowText(fields[2].c_str());

            m_nReadRecipients = 0;
            {
              const std::string all = m_Slides.GetRecipients(MmsSlideList::kAllKinds);
              size_t start = 0;
              // Counts the non-blank pieces between semicolons. For "a; b; " the pieces are "a", "
              // b" and " ", and the last has no character before its end, so the count is 2. An
              // empty string gives 0.
              while (start <= all.size()) {
                size_t end = all.find(';', start);
                if (end == std::string::npos) end = all.size();
                if (all.find_first_not_of(' ', start) < end) ++m_nReadRecipients;
                start = end + 1;
              }
            }
            const bool has_cc = !m_Slides.GetNumbers(MmsSlideList::kCc).empty();
            const bool has_bcc = !m_Slides.GetNumbers(MmsSlideList::kBcc).empty();
            // A field is opened only if it is hidden and the request has numbers for it; one that
            // is already visible is never hidden here. The flag is then forced to 1, whatever the
            // view command did to it.
            if (has_cc && !m_bShowCc) OnViewCcField();
            m_bShowCc = has_cc ? 1 : m_bShowCc;
            if (has_bcc && !m_bShowBcc) OnViewBccField();
            m_bShowBcc = has_bcc ? 1 : m_bShowBcc;
          }
          // OnInitialUpdate reads this after loading to choose advanced mode for more than one
          // page.
          m_nInitialPages = m_Slides.GetCount();
          RefreshLabels();
          SetComposeMode(m_bAllowComposing);
          UpdateData(FALSE);
        }
      }
    }
  } catch (...) {
    // The exception ends here so that the page, index and release steps below still run.
    MMS_TRACE("CMMSForm::LoadStoredMms", "%s", "Loading the stored message failed");
  }
  // A request that gave no page still leaves one to work on.
  if (m_Slides.GetCount() == 0) {
    MMS_TRACE("CMMSForm::LoadStoredMms", "%s", "The stored message has no page; adding one");
    const int index = m_Slides.AddSlide();
    m_Slides.GetSlide(index).SetDuration(static_cast<int>(KrSettings::GetMMSPageDuration()));
    m_Slides.SetCurrentIndex(index);
    m_nInitialPages = 1;
  }
  if (own) item->Release();
  // A page list shorter than the current index, say index 5 with 3 pages, falls back to the first
  // page.
  if (m_Slides.GetCurrentIndex() < 0 || m_Slides.GetCurrentIndex() >= m_Slides.GetCount())
    m_Slides.SetCurrentIndex(0);
  ClearModifyFlags();
}

// The mode only: the user's default changes through the two mode commands.
void CMMSForm::SetMode(int advanced) {
  m_Slides.SetAdvancedMode(advanced != 0);
  CSize size = m_sizeSimple;
  if (advanced) {
    // A read form drops 40 pixels of width, for example from 473 to 433. After that the width no
    // longer equals the setting, so further calls do not narrow it again.
    if (!m_bEditable && m_sizeAdvanced.cx == static_cast<int>(KrSettings::GetMMSDlgCX(473)))
      m_sizeAdvanced.cx -= 40;
    size = m_sizeAdvanced;
  }
  ResizeFrame(size);
  SetScaleToFitSize(size);
  for (CButtonEx* button : {&m_btnPageAdd, &m_btnPageDelete, &m_btnPageDuration})
    button->ShowWindow(advanced ? SW_SHOW : SW_HIDE);
  RebuildPageStrip();
  // The strip has just been rebuilt, so the current page has to be selected again, provided there
  // is a valid one.
  if (m_Slides.IsAdvanced() && CurrentPageValid())
    m_lcPages.SetItemState(m_Slides.GetCurrentIndex(), LVIS_SELECTED, LVIS_SELECTED);
  RecalcLayout();
  // The icon is loaded on the first call and kept; later mode changes reuse the handle.
  if (m_hWarningIcon == nullptr)
    m_hWarningIcon = LoadIconFile("/mmsOversizedWarning.ico", IDI_OVERSIZED_WARNING, 16, 16);
  if (m_hWarningIcon != nullptr) {
    ::SendDlgItemMessageA(m_hWnd, IDC_MMS_SIZE_WARNING, STM_SETICON,
                          reinterpret_cast<WPARAM>(m_hWarningIcon), 0);
  }
  Invalidate();
}

// Does nothing in a read form or when already advanced. Otherwise the choice is kept in the view
// and in the settings, so new messages open this way too.
void CMMSForm::OnAdvancedMode() {
  if (m_Slides.IsAdvanced() || !m_bEditable) return;
  m_bAdvancedAllowed = 1;
  KrSettings::SetMMSEnableAdvanced(1);
  SetMode(1);
}

void CMMSForm::OnSimpleMode() {
  if (!m_Slides.IsAdvanced() || !m_bEditable) return;
  // The question comes up only when there is more than one page. Cancelling returns before the
  // flag, the setting or the mode has changed.
  if (m_Slides.GetCount() > 1 &&
      Box("Message.infoAjustToSimpleModeOKCANCEL",
          "The contents of this message have to be adjusted to fit the simple mode "
          "format.<newline>Some of the content may be lost. Do you want to continue?",
          MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return;
  m_bAdvancedAllowed = 0;
  KrSettings::SetMMSEnableAdvanced(0);
  SetMode(0);
  RefreshPage();
}

void CMMSForm::OnToButton() {
  OnAddressButton(KrComposerFrame::kAddressTo);
}
void CMMSForm::OnCcButton() {
  OnAddressButton(KrComposerFrame::kAddressCc);
}
void CMMSForm::OnBccButton() {
  OnAddressButton(KrComposerFrame::kAddressBcc);
}

// The buttons open the same address book as the command; the component learns which one.
void CMMSForm::OnAddressButton(int kind) {
  RunAddressBook(kind, kind);
}

void CMMSForm::OnMessageOptions() {
  // The dialog works on copies, so the view keeps its old values unless the dialog returns 1 and
  // the copies differ.
  int quality = m_nImageQuality;
  int size_class = m_nImageDimension;
  if (GetComposerDialogs().RunMsgOptionsMMS(this, quality, size_class) != 1) return;
  // The size limit is not among the dialog's arguments and is read back from the settings, even
  // when the picture options turn out unchanged.
  m_nMaxMessageSizeKb = static_cast<int>(KrSettings::GetMMSDefaultMessageSize());
  RefreshLabels();
  if (quality == m_nImageQuality && size_class == m_nImageDimension) return;
  CWaitCursor wait;
  m_nImageQuality = quality;
  m_nImageDimension = size_class;
  DWORD width = 0, height = 0;
  KrSettings::GetMMSImageSize(static_cast<DWORD>(size_class), width, height);
  m_Slides.SetImageOptions(quality, static_cast<int>(width), static_cast<int>(height), true);
  RefreshLabels();
  ::InvalidateRect(m_hWnd, &(m_rcPictureBox), TRUE);
  if (m_bInitialized) RefreshPage();
}

// When focus comes from an address field, its entries are formatted and the names checked before
// the total is counted, so the label reflects what was just typed.
void CMMSForm::OnSetFocus(CWnd* old) {
  if (old != nullptr && (old->m_hWnd == m_edTo.m_hWnd || old->m_hWnd == m_edCc.m_hWnd ||
                         old->m_hWnd == m_edBcc.m_hWnd)) {
    // The lookup finds only windows with a lasting framework object; if there is none, or it is of
    // another class, formatting is skipped and the name check still runs.
    if (auto* field = dynamic_cast<CAutoCompleteEdit*>(CWnd::FromHandlePermanent(old->m_hWnd)))
      field->FormatEntries();
    OnCheckName();
    UpdateTotalLabel();
  }
  UpdateTotalLabel();
  Default();
  if (m_bValidateEntries == 1 && m_bInitialized) RefreshPage();
}
