// The page area of the MMS view: the strip's thumbnails and texts, the preview, the status
// values, the buttons' icons, the media file dialog, pictures from the clipboard and dropped
// file names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "formserver/resources/resource.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/CMMSFormSupport.h"
#include "formserver/views/mms/MmsAudioItem.h"
#include "formserver/views/mms/MmsImageItem.h"
#include "formserver/views/mms/MmsVideoItem.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/global_memory.h"
#include "platform/base/special_folders.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_file_dialog.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/data_object.h"
#include "platform/shell/drag_drop.h"

// Shows the pages' content: small pictures and durations in the strip, the large preview, and the
// length and size of the whole message. The strip exists only in advanced mode with its window
// created, and the strip methods return quietly otherwise. Thumbnails are handed over as bitmaps
// that the caller must delete once the image list has its copy. The rest brings media in and plays
// it: the file dialog, clipboard bitmaps saved as JPEG files and dropped file names give the
// editor its paths, and the play commands start the current page's sound or video.
HBITMAP CMMSForm::CreatePageThumbnail(int index) {
  const MmsSlide& page = m_Slides.GetSlide(index);
  if (const MmsImageItem* image = page.GetImage())
    if (HBITMAP thumbnail =
            image->CreateThumbnail(m_sizeThumbnail.cx, m_sizeThumbnail.cy, RGB(255, 255, 255)))
      return thumbnail;
  // Reached without an image and also when its thumbnail could not be made, so such a page still
  // gets a picture.
  HBITMAP placeholder = page.HasVideo() ? m_hbmVideoPage : m_hbmEmptyPage;
  auto picture = placeholder ? platform::Picture::FromBitmap(placeholder) : std::nullopt;
  if (!picture) return nullptr;
  auto scaled = picture->Scaled(m_sizeThumbnail.cx, m_sizeThumbnail.cy);
  // The placeholder belongs to the form and is used for many pages. The scaled copy is a new
  // bitmap, so the caller can delete it like any other thumbnail.
  return scaled ? scaled->CreateBitmap() : nullptr;
}

void CMMSForm::AddPageToStrip(int index) {
  if (!m_Slides.IsAdvanced() || m_lcPages.m_hWnd == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof text, "%d %s", m_Slides.GetSlide(index).GetDuration(),
                Text("NewMMSDlg.labelLengthType", "sec").c_str());
  // With -1 the item is inserted without a picture of its own if no thumbnail could be made.
  int image = -1;
  if (HBITMAP thumbnail = CreatePageThumbnail(index)) {
    // The image list stores its own copy, so the bitmap is deleted right after; otherwise each
    // page added would leave one behind.
    image = ImageList_Add(m_ilPages.GetSafeHandle(), thumbnail, nullptr);
    ::DeleteObject(thumbnail);
  }
  m_lcPages.InsertItem(index, text, image);
}

void CMMSForm::RebuildPageStrip() {
  if (!m_Slides.IsAdvanced() || m_lcPages.m_hWnd == nullptr) return;
  // Drawing is off while the items are replaced, so the strip does not flicker. It must be
  // switched on again below, or the list would stay frozen.
  m_lcPages.SendMessage(WM_SETREDRAW, FALSE);
  m_lcPages.DeleteAllItems();
  // The images are removed along with the items. New ones then start at position 0 again and line
  // up with the page indexes that RefreshCurrentThumbnail relies on.
  if (m_ilPages.GetSafeHandle() != nullptr) ImageList_RemoveAll(m_ilPages.GetSafeHandle());
  for (int i = 0; i < m_Slides.GetCount(); ++i) AddPageToStrip(i);
  m_lcPages.SendMessage(WM_SETREDRAW, TRUE);
  m_lcPages.Invalidate();
}

void CMMSForm::RefreshCurrentThumbnail() {
  if (!m_Slides.IsAdvanced() || m_lcPages.m_hWnd == nullptr || !CurrentPageValid()) return;
  const int index = m_Slides.GetCurrentIndex();
  if (HBITMAP thumbnail = CreatePageThumbnail(index)) {
    // Replaces the picture in place under the page's index, so the item keeps its image number and
    // only needs to be redrawn.
    ImageList_Replace(m_ilPages.GetSafeHandle(), index, thumbnail, nullptr);
    ::DeleteObject(thumbnail);
  }
  m_lcPages.SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(index), index);
}

void CMMSForm::UpdateCurrentDurationLabel() {
  if (!m_Slides.IsAdvanced() || m_lcPages.m_hWnd == nullptr || !CurrentPageValid()) return;
  char text[32];
  std::snprintf(text, sizeof text, "%d s", m_Slides.GetCurrentSlide().GetDuration());
  // Changes only the text of the current item; its picture and the other items stay as they are.
  m_lcPages.SetItemText(m_Slides.GetCurrentIndex(), 0, text);
}

// Draws the page's picture centred in the rectangle and returns the caption to go under it. An
// image goes before a video. If no page is valid the caption is left as it came in.
void CMMSForm::PaintPreview(CDC* dc, const CRect& rect, std::string& caption) {
  if (m_Slides.GetCount() == 0 || !CurrentPageValid()) return;
  // Centres a box of the preview size: in a rectangle 200 wide, a preview 176 wide starts 12 from
  // the left.
  CRect box(CPoint(rect.left + (rect.Width() - m_sizePreview.cx) / 2,
                   rect.top + (rect.Height() - m_sizePreview.cy) / 2),
            m_sizePreview);
  caption = Text("NewMMSDlg.labelNoImageOrVideo", "No image or video");
  const MmsSlide& page = m_Slides.GetCurrentSlide();
  const platform::Picture* picture = nullptr;
  double size = 0;
  std::string id;
  // Only an image is scaled to the box. A video's preview picture keeps the factor 1 and is drawn
  // in its own size.
  float factor = 1;
  if (const MmsImageItem* image = page.GetImage(); image && image->GetPreviewPicture()) {
    picture = image->GetPreviewPicture();
    size = image->GetSize();
    id = image->GetContentId();
    factor = MmsImageItem::GetScaleFactor(box.Width(), box.Height(), picture->width(),
                                          picture->height());
  } else if (const MmsVideoItem* video = page.GetVideo(); video && m_pVideoPreview) {
    picture = &*m_pVideoPreview;
    size = video->GetSize();
    id = video->GetContentId();
  }
  if (picture == nullptr) return;
  // Cutting off the fraction could give 0 for a very flat picture: a height of 4 at a factor of
  // 0.2 is 0.8, which becomes 0. At least one pixel is kept so there is something to scale and
  // draw.
  const int width = std::max(1, static_cast<int>(picture->width() * factor));
  const int height = std::max(1, static_cast<int>(picture->height() * factor));
  // At unchanged size the picture is copied instead of being scaled.
  auto drawn = (width == picture->width() && height == picture->height())
                   ? std::optional<platform::Picture>(*picture)
                   : picture->Scaled(width, height);
  if (drawn) {
    if (HBITMAP bitmap = drawn->CreateBitmap()) {
      CDC memory;
      memory.CreateCompatibleDC(dc);
      HGDIOBJ old = memory.SelectObject(reinterpret_cast<HGDIOBJ>(bitmap));
      dc->BitBlt(box.left + (box.Width() - width) / 2, box.top + (box.Height() - height) / 2, width,
                 height, &memory, 0, 0, SRCCOPY);
      // The bitmap has to be out of the memory context before it is deleted, because a selected
      // bitmap can't be deleted.
      memory.SelectObject(old);
      ::DeleteObject(bitmap);
    }
  }
  char text[300];
  // The size is a double, so the division keeps its fraction: 1536 bytes are shown as "1.5 Kb". A
  // long content id is cut to fit the buffer.
  std::snprintf(text, sizeof text, "%s ( %.1f Kb )", id.c_str(), size / 1024);
  caption = text;
}

void CMMSForm::UpdateLengthLabel() {
  char text[64];
  std::snprintf(text, sizeof text, "%d %s", m_Slides.GetTotalDuration(),
                Text("NewMMSDlg.labelLengthType", "sec").c_str());
  SetDlgItemText(IDC_MMS_LENGTH, text);
}

void CMMSForm::UpdateSizeLabel() {
  // The estimate covers the message's packaging as well as the slides: 10240 and 20480 bytes
  // together make 30.0 KB. The same value then decides whether the warning icon is shown.
  const double size = (m_Mm7.EstimateOverhead(&m_Slides) + m_Slides.GetEstimatedSize()) / 1024;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", size, Text("NewMMSDlg.labelKB", "KB").c_str());
  SetDlgItemText(IDC_MMS_SIZE, text);
  if (CWnd* icon = GetDlgItem(IDC_MMS_SIZE_WARNING))
    icon->ShowWindow(IsOversized(size, m_nMaxMessageSizeKb) ? SW_SHOW : SW_HIDE);
}

// Tries the icon file under the install root first and falls back to the program's resource. The
// result is null if neither can be loaded.
HICON CMMSForm::LoadIconFile(const std::string& file, UINT resource, int cx, int cy) const {
  HICON icon = nullptr;
  if (!file.empty()) {
    std::string root;
    // A missing install root is no error here: the root stays empty and the resource is used.
    try {
      root = KrSettings::GetInstallRoot();
    } catch (...) {
    }
    if (!root.empty())
      icon = static_cast<HICON>(::LoadImageA(nullptr, (root + "/Icons" + file).c_str(), IMAGE_ICON,
                                             cx, cy, LR_LOADFROMFILE));
  }
  if (icon == nullptr && resource != 0)
    icon = static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resource), IMAGE_ICON, cx, cy, 0));
  return icon;
}

void CMMSForm::SetupButton(UINT iconId, const std::string& iconFile, const std::string& tooltip,
                           const std::string& text, CButtonEx& button, BOOL flat, int width,
                           int height) {
  // Both a resource id and a file name are needed; with either one missing the button gets no
  // icon, and only its text, tooltip and style are set.
  if (iconId != 0 && !iconFile.empty()) {
    if (HICON icon = LoadIconFile(iconFile, iconId, width, height)) {
      // The handle is not destroyed here but kept in m_icons, as the button goes on showing the
      // icon after this call.
      m_icons.push_back(icon);
      button.SetIcons(icon, nullptr);
    }
  }
  button.SetWindowText(text.c_str());
  if (!tooltip.empty()) button.SetTooltipText(tooltip.c_str(), TRUE);
  button.SetFlat(flat);
  button.SetFlatFocus(!flat);
}

// Lets the user choose a file and returns 1 if it can be used. It returns 2 after an unsupported
// type, and the dialog's own result if that was not confirmed; callers go on only with 1.
int CMMSForm::BrowseMediaFile(int kind, bool checkType, std::string& path) {
  std::string title, filter_name, extensions;
  // Points to the folder kept for this kind, so images, sounds and videos each reopen where they
  // were last used.
  std::string* folder = nullptr;
  switch (kind) {
    case 0:
      title = Text("Message.Menu.InsertImage", "Insert Image...");
      filter_name = Text("NewMMSDlg.fileTypeImages", "Image files");
      extensions = "jpg;gif;bmp";
      folder = &m_strImageFolder;
      break;
    case 1:
      title = Text("Message.Menu.InsertSound", "Insert Sound...");
      filter_name = Text("NewMMSDlg.fileTypeSounds", "Sound files");
      extensions = m_strSoundExtensions;
      folder = &m_strSoundFolder;
      break;
    default:
      title = Text("Message.Menu.InsertVideo", "Insert Video Clip...");
      filter_name = Text("NewMMSDlg.fileTypeVideos", "Video files");
      extensions = m_strVideoExtensions;
      folder = &m_strVideoFolder;
      break;
  }
  std::string display, pattern;
  size_t start = 0;
  // Turns "jpg;gif;bmp" into "*.jpg;*.gif;*.bmp" for display and the same list with "; " between
  // the parts as the pattern. Empty parts, as from a trailing semicolon, are skipped. The step
  // past the end makes start 12 for these 11 characters and ends the loop.
  while (start <= extensions.size()) {
    size_t end = extensions.find(';', start);
    if (end == std::string::npos) end = extensions.size();
    const std::string one = extensions.substr(start, end - start);
    if (!one.empty()) {
      if (!display.empty()) display += ";", pattern += "; ";
      display += "*." + one;
      pattern += "*." + one;
    }
    start = end + 1;
  }
  // Pairs of a label and a pattern are divided by bars, and two bars close the list, which is the
  // form CFileDialog expects.
  std::string filter = filter_name + " (" + display + ")|" + pattern + "|" +
                       Text("NewMMSDlg.fileTypeAll", "All files") + " (*.*)|*.*||";
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     filter.c_str(), this);
  // The dialog keeps bare pointers to these texts, so title and folder must not change until
  // DoModal has returned. The folder is updated only after that.
  dialog.m_ofn.lpstrTitle = title.c_str();
  dialog.m_ofn.lpstrInitialDir = folder->empty() ? nullptr : folder->c_str();
  const INT_PTR result = dialog.DoModal();
  if (result != IDOK) return static_cast<int>(result);
  path = dialog.GetPathName().GetString();
  // The next dialog of this kind starts in the chosen file's folder.
  *folder = std::filesystem::path(path).parent_path().string();
  if (checkType) {
    std::string extension, name;
    mmsform::SplitFileName(path, extension, name);
    // Both sides are put in upper case, so the case of the file's extension does not matter. A
    // file without one is refused before the search, as an empty text would be found in any list.
    if (extension.empty() ||
        mmsform::Upper(extensions).find(mmsform::Upper(extension)) == std::string::npos) {
      Box("NewMMSDlg.unsupportedMediaType",
          "The filetype you have selected is not supported by <appname>", MB_ICONWARNING);
      return 2;
    }
  }
  return 1;
}

// True only when the JPEG went into a file this call created; else nothing is left behind.
bool CMMSForm::SaveClipboardBitmap(COleDataObject* data, std::string& path, std::string& kind) {
  if (data == nullptr || !data->IsDataAvailable(CF_BITMAP)) return false;
  STGMEDIUM medium{};
  if (!data->GetData(CF_BITMAP, &medium)) return false;
  auto picture = platform::Picture::FromBitmap(static_cast<HBITMAP>(medium.hBitmap));
  ::ReleaseStgMedium(&medium);
  if (!picture) return false;
  char folder[MAX_PATH] = {};
  char temp[MAX_PATH] = {};
  // Asks the system for an unused name. With 0 as the number the call creates an empty .tmp file,
  // which has to be removed again.
  if (::GetTempPathA(246, folder) == 0 || ::GetTempFileNameA(folder, "", 0, temp) == 0)
    return false;
  std::string name = temp;
  std::remove(temp);  // only its number was wanted
  const size_t dot = name.rfind(".tmp");
  if (dot == std::string::npos) return false;
  // Swaps the four characters of ".tmp" for ".jpg", so that the extension fits the content.
  name.replace(dot, 4, ".jpg");
  // The new name was not reserved by the system, so the file is created exclusively: if the name
  // exists already, or is a link, the call fails instead of writing over it. Mode 0600 limits the
  // file to its owner.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  auto jpeg = picture->EncodeJpeg(90);
  bool written = false;
  if (jpeg) {
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
      written = std::fwrite(jpeg->data(), 1, jpeg->size(), f) == jpeg->size();
      // Buffered data may reach the disk only on closing, so a failed close counts as a failed
      // write. The close comes first in the condition so that it also happens after a short write.
      written = (std::fclose(f) == 0) && written;
    }
  }
  if (!written) {
    // Deletes the file created above, also when encoding failed and it is still empty. The outputs
    // are set only after this point.
    std::remove(name.c_str());
    return false;
  }
  path = name;
  kind = "image";
  return true;
}

bool CMMSForm::GetDroppedFileList(COleDataObject* data, std::vector<std::string>& names) {
  if (data == nullptr) return false;
  HGLOBAL global = data->GetGlobalData(CF_HDROP);
  if (global == nullptr) return false;
  HDROP drop = reinterpret_cast<HDROP>(global);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char file[MAX_PATH + 1] = {};
    // Names are added to those already in the vector, and one that can't be read is left out. The
    // result is true if the vector holds at least one name in the end.
    if (::DragQueryFileA(drop, i, file, sizeof file) > 0) names.emplace_back(file);
  }
  ::GlobalFree(global);
  return !names.empty();
}

bool CMMSForm::GetDroppedFileFromData(COleDataObject* data, std::string& path, std::string& name,
                                      std::string& extension) {
  std::vector<std::string> names;
  if (!GetDroppedFileList(data, names)) return false;
  // Of several files the last one is taken, so path, name and extension always describe the same
  // file.
  path = names.back();
  mmsform::SplitFileName(path, extension, name);
  return true;
}

bool CMMSForm::IsSoundExtension(const std::string& extension) {
  return extension == "mid" || extension == "amr" || extension == "wav";
}

bool CMMSForm::IsMediaExtension(const std::string& extension) {
  return extension == "jpg" || extension == "gif" || extension == "bmp" ||
         IsSoundExtension(extension) || extension == "3gp";
}

namespace {
// Where the desktop offers no program for the type (and no chooser), the user hears why nothing
// plays instead of nothing at all.
constexpr const char* kNoPlayerKey = "NewMMSDlg.noMediaPlayer";
constexpr const char* kNoPlayer =
    "No program on this computer is set up to play this file.<newline>The file is kept in the "
    "temporary folder.";
}  // namespace

void CMMSForm::OnPlaySound() {
  if (!CurrentPageValid()) return;
  MmsAudioItem* audio = m_Slides.GetCurrentSlide().GetAudio();
  // Play reports whether the file could be started; only a failure brings the message. A page
  // without sound does nothing.
  if (audio != nullptr && !audio->Play()) Box(kNoPlayerKey, kNoPlayer, MB_ICONINFORMATION);
}

void CMMSForm::OnPlayVideo() {
  if (!CurrentPageValid()) return;
  MmsVideoItem* video = m_Slides.GetCurrentSlide().GetVideo();
  if (video != nullptr && !video->Play()) Box(kNoPlayerKey, kNoPlayer, MB_ICONINFORMATION);
}

void CMMSForm::OnUpdateSoundMustExist(CCmdUI* ui) {
  // Needs an editable form as well as a sound, unlike the update for playing a video below, which
  // asks only for the video and so also works on a form being read.
  const BOOL enable = m_bEditable && CurrentPageValid() && m_Slides.GetCurrentSlide().HasAudio();
  MMS_TRACE("CMMSForm::OnUpdateSoundMustExist", "OnUpdateSoundMustExist: %u bEnable: %d", ui->m_nID,
            enable);
  ui->Enable(enable);
}

void CMMSForm::OnUpdatePlayVideo(CCmdUI* ui) {
  ui->Enable(CurrentPageValid() && m_Slides.GetCurrentSlide().HasVideo());
}
