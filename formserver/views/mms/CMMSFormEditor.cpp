// The slide editor of the MMS view: painting, page and media commands, the page text, paste and
// drop, the page strip's notifications, the mouse, and the common refresh of the page controls.
#include <cstdio>

#include "formserver/resources/resource.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerDialogs.h"
#include "formserver/views/KrFormObject.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/CMMSFormSupport.h"
#include "formserver/views/mms/MmsImageItem.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/rich_edit.h"
#include "platform/shell/clipboard.h"

// Edits and paints the current page of the slide list m_Slides. Menu commands, paste and drop, and
// double clicks end in the same three insert methods, which load a file onto a trial page and hand
// its media to the current page only when loading succeeds. A change to a page is then shown in
// two places: the strip's thumbnail, and the labels, buttons and boxes that RefreshPage or
// MediaDeleted bring up to date. Painting reads the current page afresh, so a change only has to
// invalidate the window. Handlers that touch the current page first test CurrentPageValid or go
// through a method that does.
void CMMSForm::RefreshLabels() {
  UpdateLengthLabel();
  UpdateSizeLabel();
  UpdateTotalLabel();
}

// Brings the controls in line with the current page and can be called at any time: before
// initialization, or without a valid page, it does nothing. It changes no slide data itself.
void CMMSForm::RefreshPage() {
  if (!m_bInitialized || !CurrentPageValid()) return;
  const MmsSlide& page = m_Slides.GetCurrentSlide();
  RefreshLabels();
  ::InvalidateRect(m_hWnd, &(m_rcPictureBox), TRUE);
  // Delete buttons are touched only on an editable form; the play buttons further down follow the
  // page's media on a read form too.
  if (m_bEditable) m_btnImageDelete.EnableWindow(page.HasImage());
  CString shown;
  m_edText.GetWindowText(shown);
  // Only a different text is written back: the change notification would otherwise rename it.
  if (page.GetText() != shown.GetString()) {
    m_edText.SetWindowText(page.GetText().c_str());
  }
  ::InvalidateRect(m_hWnd, &(m_rcSoundBox), TRUE);
  m_btnSoundPlay.EnableWindow(page.HasAudio());
  if (m_bEditable) m_btnSoundDelete.EnableWindow(page.HasAudio());
  m_btnVideoPlay.EnableWindow(page.HasVideo());
  if (m_bEditable) m_btnVideoDelete.EnableWindow(page.HasVideo());
  if (m_lcPages.m_hWnd) m_lcPages.Invalidate();
  RefreshLabels();
  Invalidate();
}

// Draws from the back to the front: background, page area, separator lines, button frames, preview
// with caption, then the sound box. Rectangle and RoundRect fill with the brush selected at that
// moment, so the order of the SelectObject calls decides the colours.
void CMMSForm::OnPaint() {
  CPaintDC dc(this);
  CBrush window(::GetSysColor(COLOR_WINDOW));
  CBrush face(m_clrBackground);
  CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen face_pen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNFACE));
  CFont font;
  font.CreatePointFont(80, "Microsoft Sans Serif", &dc);
  CRect client;
  GetClientRect(client);
  dc.FillRect(client, &face);

  // The old objects are kept because the brushes, pens and font are locals: they must be out of
  // the device context again before they are destroyed at the end of the method.
  CBrush* old_brush = dc.SelectObject(&window);
  CPen* old_pen = dc.SelectObject(&shadow);
  CFont* old_font = dc.SelectObject(&font);
  const COLORREF old_back = dc.SetBkColor(::GetSysColor(COLOR_WINDOW));
  dc.Rectangle(m_rcPageArea);

  dc.SelectObject(&face);
  dc.SelectObject(&face_pen);
  dc.MoveTo(m_rcPreview.left + 4, m_rcMedia.bottom - 1);
  dc.LineTo(m_rcPreview.right - 4, m_rcMedia.bottom - 1);
  // The second separator, below the text, is drawn only in advanced mode, as is the frame round
  // the page buttons, which also needs an editable form.
  if (m_Slides.IsAdvanced()) {
    dc.MoveTo(m_rcText.left + 4, m_rcText.bottom - 1);
    dc.LineTo(m_rcText.right - 4, m_rcText.bottom - 1);
  }
  dc.SelectObject(&shadow);
  CRect buttons = m_rcMediaButtons;
  // The frame is drawn two pixels outside the buttons on each side, so a button area from 10 to 50
  // gets a frame from 8 to 52.
  buttons.InflateRect(2, 2);
  ::RoundRect(dc.m_hDC, buttons.left, buttons.top, buttons.right, buttons.bottom, 5, 5);

  std::string caption;
  CRect picture = m_rcPictureBox;
  PaintPreview(&dc, picture, caption);
  // PaintPreview returns without a caption when there is no valid page, so the default text is
  // filled in here for that case.
  if (caption.empty()) caption = Text("NewMMSDlg.labelNoImageOrVideo", "No image or video");
  CRect band(m_rcPreview.left, m_rcPictureBox.bottom, m_rcPreview.right, m_rcPreview.bottom);
  dc.DrawText(caption.c_str(), band, DT_CENTER | DT_SINGLELINE | DT_VCENTER);

  dc.SelectObject(&face);
  ::RoundRect(dc.m_hDC, m_rcSoundBox.left, m_rcSoundBox.top, m_rcSoundBox.right,
              m_rcSoundBox.bottom, 5, 5);
  // The validity test comes first in the condition, so GetCurrentSlide is not called without a
  // page and the "No Sound" text is shown instead.
  std::string sound = CurrentPageValid() && m_Slides.GetCurrentSlide().HasAudio()
                          ? m_Slides.GetCurrentSlide().GetAudioContentId()
                          : Text("NewMMSDlg.labelNoSound", "No Sound");
  CRect sound_text = m_rcSoundBox;
  sound_text.DeflateRect(4, 0);
  // DrawText fills behind the letters with the background colour, which until here was the window
  // colour; the sound box is filled with the face colour, so the text must match it.
  dc.SetBkColor(m_clrBackground);
  dc.DrawText(sound.c_str(), sound_text, DT_LEFT | DT_SINGLELINE | DT_VCENTER);

  if (m_Slides.IsAdvanced() && m_bEditable) {
    CRect page_buttons = m_rcPageButtons;
    page_buttons.InflateRect(2, 2);
    ::RoundRect(dc.m_hDC, page_buttons.left, page_buttons.top, page_buttons.right,
                page_buttons.bottom, 5, 5);
  }
  dc.SetBkColor(old_back);
  dc.SelectObject(old_font);
  dc.SelectObject(old_pen);
  dc.SelectObject(old_brush);
}

void CMMSForm::OnAddPage() {
  const int index = m_Slides.AddSlide();
  // A new page starts with the duration from the settings. It has to be set before AddPageToStrip,
  // which writes the duration into the strip item's text.
  m_Slides.GetSlide(index).SetDuration(static_cast<int>(KrSettings::GetMMSPageDuration()));
  AddPageToStrip(index);
  if (m_lcPages.m_hWnd && m_Slides.IsAdvanced())
    m_lcPages.SetItemState(index, LVIS_SELECTED, LVIS_SELECTED);
  RefreshLabels();
  RefreshPage();
}

void CMMSForm::OnDeletePage() {
  // A message keeps at least one page: with a count of 1 the command stops with a notice and
  // nothing is deleted.
  if (m_Slides.GetCount() < 2) {
    Box("NewMMSDlg.alertLastSlideDelete", "The message must contain at least one page.",
        MB_ICONINFORMATION);
    return;
  }
  m_Slides.DeleteCurrentSlide();
  // Deleting a page moves the later ones down by one, and RefreshCurrentThumbnail uses the page
  // index as the image index. The strip and its image list are therefore built again as a whole
  // instead of losing a single item.
  RebuildPageStrip();
  if (m_lcPages.m_hWnd && m_Slides.IsAdvanced())
    m_lcPages.SetItemState(m_Slides.GetCurrentIndex(), LVIS_SELECTED, LVIS_SELECTED);
  RefreshPage();
}

void CMMSForm::OnPageDuration() {
  if (!CurrentPageValid()) return;
  int seconds = m_Slides.GetCurrentSlide().GetDuration();
  // The dialog gets the present duration as its start value and hands the new one back in the same
  // variable. Only the result 1 stores it; with any other result the page keeps its duration.
  if (GetComposerDialogs().RunDuration(this, seconds) != 1) return;
  m_Slides.GetCurrentSlide().SetDuration(seconds);
  UpdateCurrentDurationLabel();
  RefreshLabels();
}

void CMMSForm::OnInsertImage() {
  if (IsReadForm() || !m_bEditable) return;
  std::string path, extension, name;
  // Kind 0 is browsed without a type check, so a file of another type gets as far as
  // InsertImageFile, where a failed load is reported. Sound and video are checked in the dialog
  // method already.
  if (BrowseMediaFile(0, false, path) != 1) return;
  mmsform::SplitFileName(path, extension, name);
  InsertImageFile(path, name);
}

void CMMSForm::OnInsertSound() {
  if (IsReadForm() || !m_bEditable) return;
  std::string path, extension, name;
  if (BrowseMediaFile(1, true, path) != 1) return;
  mmsform::SplitFileName(path, extension, name);
  InsertSoundFile(path, name, extension);
}

void CMMSForm::OnInsertVideo() {
  if (IsReadForm() || !m_bEditable) return;
  std::string path, extension, name;
  if (BrowseMediaFile(3, true, path) != 1) return;
  mmsform::SplitFileName(path, extension, name);
  InsertVideoFile(path, name, extension);
}

namespace {
const char* const kMediaOpenFailed =
    "Failed to open the requested file. Either the file contains an<newline>unsupported media "
    "type, or the file is corrupt.";
}

// The file is loaded once, on a trial page; the current page takes the trial's picture, so a
// file that changes between two reads can no longer leave the page without one.
void CMMSForm::InsertImageFile(const std::string& path, const std::string& name) {
  if (!CurrentPageValid()) return;
  MmsSlide& page = m_Slides.GetCurrentSlide();
  // The question is asked before anything is loaded or changed, so a Cancel leaves the page and
  // the image options as they were.
  if (page.HasVideo() &&
      Box("NewMMSDlg.alertReplaceWithImageOKCANCEL",
          "Adding an image to this page will remove the video clip.<newline>Do you want to "
          "continue?",
          MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return;
  // Quality and size are read from the settings for each insertion, so a changed setting applies
  // to the next picture without reopening the form.
  m_nImageQuality = static_cast<int>(KrSettings::GetMMSImageQuality(50));
  m_nImageDimension = static_cast<int>(KrSettings::GetMMSImageDimensionSelection(1));
  DWORD width = 0, height = 0;
  KrSettings::GetMMSImageSize(static_cast<DWORD>(m_nImageDimension), width, height);
  m_Slides.SetImageOptions(m_nImageQuality, static_cast<int>(width), static_cast<int>(height),
                           false);
  page.SetImageOptions(m_nImageQuality, static_cast<int>(width), static_cast<int>(height), false);
  // The trial page needs its own copy of the options, and needs it before the file is loaded, as
  // it is the trial and not the current page that reads the picture.
  MmsSlide trial;
  trial.SetImageOptions(m_nImageQuality, static_cast<int>(width), static_cast<int>(height), false);
  if (!trial.SetImageFromFile(path, name)) {
    Box("NewMMSDlg.mediaOpenFailed", kMediaOpenFailed, MB_ICONWARNING);
    return;
  }
  page.TakeImageFrom(trial);
  RefreshCurrentThumbnail();
  RefreshPage();
  m_bSlidesChanged = 1;
}

// Works like InsertImageFile, with a trial page that is given up if the file can't be loaded, so a
// failure leaves the page's present media in place.
void CMMSForm::InsertSoundFile(const std::string& path, const std::string& name,
                               const std::string& extension) {
  if (!CurrentPageValid()) return;
  MmsSlide& page = m_Slides.GetCurrentSlide();
  // Whether the page had a video is noted before the sound is taken over, because the answer is
  // needed again afterwards to decide about the thumbnail.
  const bool asked = page.HasVideo();
  if (asked && Box("NewMMSDlg.alertReplaceWithAudioOKCANCEL",
                   "Adding audio to this page will remove the video clip.<newline>Do you want to "
                   "continue?",
                   MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return;
  MmsSlide trial;
  if (!trial.SetAudioFromFile(path, name, extension)) {
    Box("NewMMSDlg.mediaOpenFailed", kMediaOpenFailed, MB_ICONWARNING);
    return;
  }
  page.TakeAudioFrom(trial);
  // A thumbnail shows the page's image or a placeholder that depends on the video. Sound alone
  // does not alter it, so it is redrawn only if a video was there before.
  if (asked) RefreshCurrentThumbnail();
  RefreshPage();
  m_bSlidesChanged = 1;
}

void CMMSForm::InsertVideoFile(const std::string& path, const std::string& name,
                               const std::string& extension) {
  if (!CurrentPageValid()) return;
  MmsSlide& page = m_Slides.GetCurrentSlide();
  // One question covers both media: a page with only a sound, only an image or both asks once, and
  // a page with neither asks nothing.
  if ((page.HasAudio() || page.HasImage()) &&
      Box("NewMMSDlg.alertReplaceWithVideoOKCANCEL",
          "Adding a video clip will remove audio and image from this page.<newline>Do you want "
          "to continue?",
          MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return;
  MmsSlide trial;
  if (!trial.SetVideoFromFile(path, name, extension)) {
    Box("NewMMSDlg.mediaOpenFailed", kMediaOpenFailed, MB_ICONWARNING);
    return;
  }
  page.TakeVideoFrom(trial);
  RefreshCurrentThumbnail();
  RefreshPage();
  m_bSlidesChanged = 1;
}

// Refreshes the controls after a medium was removed; the caller has already changed the page. The
// delete button's id selects the medium, and the play button's id is 0 for images, which have
// none.
void CMMSForm::MediaDeleted(int controlDelete, int controlPlay, bool) {
  if (!m_bInitialized || !CurrentPageValid()) return;
  const MmsSlide& page = m_Slides.GetCurrentSlide();
  RefreshLabels();
  ::InvalidateRect(m_hWnd, &(controlDelete == IDC_MMS_SOUND_DELETE ? m_rcSoundBox : m_rcPictureBox),
                   TRUE);
  // The state is read from the page instead of being taken as gone, so the buttons match the page
  // whatever the deletion did. Any id other than image or sound counts as video.
  const bool present = controlDelete == IDC_MMS_IMAGE_DELETE   ? page.HasImage()
                       : controlDelete == IDC_MMS_SOUND_DELETE ? page.HasAudio()
                                                               : page.HasVideo();
  if (controlPlay != 0)
    if (CWnd* play = GetDlgItem(controlPlay)) play->EnableWindow(present);
  if (m_bEditable)
    if (CWnd* del = GetDlgItem(controlDelete)) del->EnableWindow(present);
  if (m_lcPages.m_hWnd) m_lcPages.Invalidate();
  RefreshLabels();
  Invalidate();
}

void CMMSForm::OnDeleteImage() {
  if (!m_bEditable || !CurrentPageValid()) return;
  m_Slides.GetCurrentSlide().DeleteImage();
  // The thumbnail shows the image, so it is made anew here; OnDeleteSound leaves this step out
  // because sound has no part in it.
  RefreshCurrentThumbnail();
  RefreshLabels();
  MediaDeleted(IDC_MMS_IMAGE_DELETE, 0, true);
}

void CMMSForm::OnDeleteSound() {
  if (!m_bEditable || !CurrentPageValid()) return;
  m_Slides.GetCurrentSlide().DeleteAudio();
  MediaDeleted(IDC_MMS_SOUND_DELETE, IDC_MMS_SOUND_PLAY, false);
}

void CMMSForm::OnDeleteVideo() {
  if (IsReadForm() || !m_bEditable || !CurrentPageValid()) return;
  m_Slides.GetCurrentSlide().DeleteVideo();
  RefreshCurrentThumbnail();
  MediaDeleted(IDC_MMS_VIDEO_DELETE, IDC_MMS_VIDEO_PLAY, true);
}

void CMMSForm::OnPageTextChange() {
  if (!CurrentPageValid()) return;
  CString text;
  m_edText.GetWindowText(text);
  // RefreshPage also writes into this field when another page is shown. Equal text means that the
  // user changed nothing, so the page keeps its text and the name given to it.
  if (m_Slides.GetCurrentSlide().GetText() == text.GetString()) return;
  char id[32];
  // The name follows the zero-based page index, so text typed on the first page is stored as
  // "text0.txt" and on the third as "text2.txt".
  std::snprintf(id, sizeof id, "text%d.txt", m_Slides.GetCurrentIndex());
  m_Slides.GetCurrentSlide().SetText(text.GetString(), id);
  RefreshLabels();
}

void CMMSForm::OnPageStripChanging(NMHDR* nm, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(nm);
  // Both bits must be set in the new state, so an item that is merely focused or merely selected
  // does not switch pages. The index tests drop notices for the page already shown and for
  // positions outside the slide list, such as -1.
  if ((change->uNewState & (LVIS_SELECTED | LVIS_FOCUSED)) == (LVIS_SELECTED | LVIS_FOCUSED) &&
      change->iItem != m_Slides.GetCurrentIndex() && change->iItem >= 0 &&
      change->iItem < m_Slides.GetCount()) {
    m_Slides.SetCurrentIndex(change->iItem);
    RefreshPage();
    *result = 1;
  }
}

void CMMSForm::OnPageStripActivate(NMHDR* nm, LRESULT* result) {
  const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(nm);
  RECT label{};
  // LVM_GETITEMRECT takes its input in the rectangle's left member: it says which part of the item
  // is wanted and is overwritten by the answer.
  label.left = LVIR_LABEL;
  m_lcPages.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(m_Slides.GetCurrentIndex()),
                        reinterpret_cast<LPARAM>(&label));
  // A double meaning by position: on the label, the activation edits the duration; elsewhere it
  // replaces the page's medium, a video if there is one and otherwise an image.
  if (CRect(label).PtInRect(activate->ptAction))
    OnPageDuration();
  else if (CurrentPageValid() && m_Slides.GetCurrentSlide().HasVideo())
    OnInsertVideo();
  else
    OnInsertImage();
  *result = 0;
}

void CMMSForm::OnLButtonDblClk(UINT, CPoint point) {
  if (m_rcPictureBox.PtInRect(point)) {
    // An empty page counts as an image page here, so a double click on the empty preview opens the
    // image dialog.
    if (CurrentPageValid() && m_Slides.GetCurrentSlide().HasVideo())
      OnInsertVideo();
    else
      OnInsertImage();
  } else if (m_rcSoundBox.PtInRect(point)) {
    OnInsertSound();
  }
  Default();
}

// Tries the areas in a fixed order and the first hit opens its menu: the text fields, the preview,
// then the strip. A click outside them goes on to the default handling.
void CMMSForm::OnRButtonDown(UINT, CPoint point) {
  CPoint screen = point;
  ClientToScreen(&screen);
  for (CWnd* field :
       {static_cast<CWnd*>(&m_edTo), static_cast<CWnd*>(&m_edCc), static_cast<CWnd*>(&m_edBcc),
        static_cast<CWnd*>(&m_edSubject), static_cast<CWnd*>(&m_edText)}) {
    CRect r;
    field->GetWindowRect(r);
    // The window rectangle comes in screen coordinates and is converted so that it can be compared
    // with the click. Hidden fields are skipped, so a hidden Cc or Bcc row can't catch it.
    ScreenToClient(r);
    if ((field->GetStyle() & WS_VISIBLE) && r.PtInRect(point)) {
      ShowEditMenu(screen);
      return;
    }
  }
  if (m_rcPreview.PtInRect(point)) {
    ShowPageMenu(screen, false);
    return;
  }
  if (m_Slides.IsAdvanced() && m_rcStrip.PtInRect(point)) {
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    m_lcPages.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(m_Slides.GetCurrentIndex()),
                          reinterpret_cast<LPARAM>(&bounds));
    // The item's rectangle is in the strip's own coordinates, not the form's, so the click is
    // converted by way of the screen. On the current page's item the page menu opens, elsewhere in
    // the strip the mode menu.
    CPoint in_strip = screen;
    m_lcPages.ScreenToClient(&in_strip);
    if (CRect(bounds).PtInRect(in_strip))
      ShowPageMenu(screen, true);
    else
      ShowModeMenu(screen);
    return;
  }
  Default();
}

LRESULT CMMSForm::OnRefreshPage(WPARAM, LPARAM) {
  RefreshPage();
  return 1;
}

// Paste and drop change a page: never on a form that is not editable.
void CMMSForm::InsertFromDataObject(COleDataObject* data) {
  if (!m_bEditable || data == nullptr) return;
  // The formats are tried in the order files, bitmap, text, and the first one present ends the
  // search, even if nothing could be inserted from it.
  if (data->IsDataAvailable(CF_HDROP)) {
    std::vector<std::string> files;
    GetDroppedFileList(data, files);
    // The files all go to the current page one after another; no pages are added. A file with none
    // of the listed extensions is passed over without a message.
    for (const std::string& file : files) {
      std::string extension, name;
      mmsform::SplitFileName(file, extension, name);
      if (extension == "jpg" || extension == "gif" || extension == "bmp")
        InsertImageFile(file, name);
      else if (extension == "3gp")
        InsertVideoFile(file, name, extension);
      else if (IsSoundExtension(extension))
        InsertSoundFile(file, name, extension);
    }
    return;
  }
  if (data->IsDataAvailable(CF_BITMAP)) {
    std::string path, kind;
    if (SaveClipboardBitmap(data, path, kind)) {
      std::string extension, name;
      mmsform::SplitFileName(path, extension, name);
      InsertImageFile(path, name);
    }
    return;
  }
  // Text is left to the focused field, which pastes from the clipboard itself, so this branch does
  // nothing unless a text field has the focus.
  if (data->IsDataAvailable(CF_TEXT) && IsTextFieldFocused())
    ::SendMessageA(::GetFocus(), WM_PASTE, 0, 0);
}

BOOL CMMSForm::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) {
  InsertFromDataObject(data);
  return FALSE;
}

void CMMSForm::OnPaste() {
  COleDataObject data;
  if (!data.AttachClipboard()) return;
  InsertFromDataObject(&data);
}

void CMMSForm::OnUpdatePaste(CCmdUI* ui) {
  BOOL enable = FALSE;
  if (m_bEditable) {
    COleDataObject data;
    if (data.AttachClipboard()) {
      // Tests the formats in the same order as InsertFromDataObject. For files, the last name in
      // the list decides: a list ending in "b.jpg" enables the command.
      if (data.IsDataAvailable(CF_HDROP)) {
        std::string path, name, extension;
        enable =
            GetDroppedFileFromData(&data, path, name, extension) && IsMediaExtension(extension);
      } else if (data.IsDataAvailable(CF_BITMAP)) {
        enable = TRUE;
      } else if (data.IsDataAvailable(CF_TEXT) && IsTextFieldFocused()) {
        // The focused field is asked whether it can take the clipboard's content, since it is also
        // the one that will do the pasting.
        enable = ::SendMessageA(::GetFocus(), EM_CANPASTE, 0, 0) != 0;
      }
    }
  }
  ui->Enable(enable);
}
