/*
 * Lets the user set picture quality and size class with two sliders. Values travel by hand:
 * OnInitDialog turns the two public fields into slider positions, and OnOK turns the positions
 * back, so a cancelled dialog leaves the fields as they were. The object owns three icons, loaded
 * while the dialog opens and freed in the destructor, after the modal window is gone.
 */
#include "formserver/dialogs/CDlgMsgOptionsMMS.h"

#include <cstdio>

#include "common/shared/branding/CBranding.h"
#include "formserver/resources/resource.h"
#include "foundation/settings/KrSettings.h"
#include "platform/framework/afx_app.h"
#include "platform/window/message.h"

// No parent is taken here; the owner window is given to RunModal.
CDlgMsgOptionsMMS::CDlgMsgOptionsMMS() : CKrFormDialog(IDD_MSG_OPTIONS_MMS, nullptr) {}

CDlgMsgOptionsMMS::~CDlgMsgOptionsMMS() {
  for (HICON icon : {m_hSmallIcon, m_hQualityIcon, m_hSizeIcon})
    if (icon != nullptr) ::DestroyIcon(icon);
}

INT_PTR CDlgMsgOptionsMMS::RunModal(CWnd* parent) {
  return RunOwnedModal(parent);
}

// Only attaches the controls. The values are not exchanged here, since the quality needs scaling
// between field and slider.
void CDlgMsgOptionsMMS::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MMS_OPTIONS_QUALITY_SLIDER, m_sliderQuality);
  DDX_Control(dx, IDC_MMS_OPTIONS_QUALITY_LABEL, m_textQuality);
  DDX_Control(dx, IDC_MMS_OPTIONS_SIZE_SLIDER, m_sliderSize);
  DDX_Control(dx, IDC_MMS_OPTIONS_SIZE_LABEL, m_textSize);
}

// The handle is taken by reference so that the member keeps it for the destructor. An icon from an
// earlier run is destroyed first, which lets the same object be opened again without leaking.
void CDlgMsgOptionsMMS::SetIconOf(int id, HICON& icon, const char* file, UINT resource) {
  if (icon != nullptr) ::DestroyIcon(icon);
  icon = KrLoadDialogIcon(file, resource);
  ::SendDlgItemMessageA(m_hWnd, id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

BOOL CDlgMsgOptionsMMS::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  if (m_hSmallIcon != nullptr) ::DestroyIcon(m_hSmallIcon);
  m_hSmallIcon = KrLoadDialogIcon("btnMMSOptions.ico", IDI_MMS_OPTIONS);
  if (m_hSmallIcon != nullptr)
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
  SetWindowText(text.GetText("MMSOptionsDlg.dlgTitle", "Image Options").c_str());

  SetIconOf(IDC_MMS_OPTIONS_QUALITY_ICON, m_hQualityIcon, "mmsImageCompression.ico",
            IDI_IMAGE_COMPRESSION);
  const std::string quality =
      text.GetText("MMSOptionsDlg.labelSectionImageQuality", "Image Quality");
  m_textQuality.SetText(quality.c_str());
  m_textQuality.SetWindowText(quality.c_str());
  m_sliderQuality.SetRange(0, 10, TRUE);
  // The range is set first because a trackbar limits a position to its current range. The division
  // drops the remainder: 75 lands on position 7, and OnOK would return it as 70.
  m_sliderQuality.SetPos(m_nQuality / 10);
  SetDlgItemText(IDC_MMS_OPTIONS_QUALITY_LOW,
                 text.GetText("Options.MMS.labelQualitySmall", "Low (smaller message)").c_str());
  SetDlgItemText(IDC_MMS_OPTIONS_QUALITY_HIGH,
                 text.GetText("Options.MMS.labelQualityLarge", "High (larger message)").c_str());

  SetIconOf(IDC_MMS_OPTIONS_SIZE_ICON, m_hSizeIcon, "mmsImageDimention.ico", IDI_IMAGE_DIMENSION);
  const std::string size = text.GetText("MMSOptionsDlg.labelSectionImageDimentions", "Image Size");
  m_textSize.SetText(size.c_str());
  m_textSize.SetWindowText(size.c_str());
  const struct {
    int id;
    const char* key;
    const char* name;
  } classes[] = {{IDC_MMS_OPTIONS_SIZE_SMALL, "Options.MMS.labelDimentionsSmall", "Small"},
                 {IDC_MMS_OPTIONS_SIZE_MEDIUM, "Options.MMS.labelDimentionsMedium", "Medium"},
                 {IDC_MMS_OPTIONS_SIZE_LARGE, "Options.MMS.labelDimentionsLarge", "Large"}};
  // The index c serves as the size class in the settings, the row of the table and the slider
  // position, so the table must stay in the order small, medium, large.
  for (DWORD c = 0; c < 3; ++c) {
    DWORD width = 0, height = 0;
    KrSettings::GetMMSImageSize(c, width, height);
    const std::string name = text.GetText(classes[c].key, classes[c].name);
    char label[256];
    // A configured 640 by 480 for class 1 reads "Medium (640x480)". A long translated name is cut
    // to fit the buffer, still terminated.
    std::snprintf(label, sizeof label, "%s (%dx%d)", name.c_str(), static_cast<int>(width),
                  static_cast<int>(height));
    SetDlgItemText(classes[c].id, label);
  }
  m_sliderSize.SetRange(0, 2, TRUE);
  m_sliderSize.SetPos(m_nImageSize);
  return TRUE;
}

void CDlgMsgOptionsMMS::OnOK() {
  // Positions 0 to 10 become 0 to 100, the reverse of the division in OnInitDialog.
  m_nQuality = m_sliderQuality.GetPos() * 10;
  m_nImageSize = m_sliderSize.GetPos();
  EndDialog(IDOK);
}

BOOL CDlgMsgOptionsMMS::PreTranslateMessage(MSG* msg) {
  // Help is opened for the main window when there is one, else for this dialog; the key then still
  // goes on to the base class.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1)
    KrOpenOnlineHelp(AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->m_hWnd : m_hWnd, "Help.General",
                     "CDlgMsgOptionsMMS::PreTranslateMessage");
  return CDialog::PreTranslateMessage(msg);
}
