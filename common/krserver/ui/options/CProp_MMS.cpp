/*
 * Moves four settings between KrSettings and two number fields and two track bars. OnInitDialog
 * sets each control's range, texts and value under m_loading, so that the notifications this
 * causes are ignored. Afterwards a track bar reports through WindowProc and a number field through
 * its change handler, which compares with the loaded value before marking the page. OnApply reads
 * all four controls, brings the numbers into range and stores the results.
 */
#include "common/krserver/ui/options/CProp_MMS.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/krserver/resources/resource.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/small_controls.h"
#include "platform/window/window.h"

namespace {

struct Section {
  int label;
  const char* key;
  const char* text;
  int icon;
  const char* file;
  WORD resource;
};

// Row i belongs to m_labels[i], which has four elements; a further section needs a further label
// there.
constexpr Section kSections[] = {
    {IDC_MMS_SIZE_LABEL, "Options.MMS.labelSectionMaxMessageSize", "Maximum Message Size",
     IDC_MMS_SIZE_ICON, "mmsImageSize.ico", IDI_IMAGE_SIZE},
    {IDC_MMS_QUALITY_LABEL, "Options.MMS.labelSectionImageQuality", "Default Image Quality",
     IDC_MMS_QUALITY_ICON, "mmsImageCompression.ico", IDI_IMAGE_COMPRESSION},
    {IDC_MMS_DIMENSION_LABEL, "Options.MMS.labelSectionImageDimentions", "Default Image Size",
     IDC_MMS_DIMENSION_ICON, "mmsImageDimention.ico", IDI_IMAGE_DIMENSION},
    {IDC_MMS_DURATION_LABEL, "Options.MMS.labelSectionPageDuration", "Default Page Duration",
     IDC_MMS_DURATION_ICON, "mmsPageDuration.ico", IDI_PAGE_DURATION},
};

}  // namespace

BEGIN_MESSAGE_MAP(CProp_MMS, COptionsPage)
ON_EN_CHANGE(IDC_MMS_SIZE, OnSizeChanged)
ON_EN_CHANGE(IDC_MMS_DURATION, OnDurationChanged)
END_MESSAGE_MAP()

CProp_MMS::CProp_MMS() : COptionsPage(IDD_PROP_MMS) {
  m_strCaption = GetBranding().GetText("Options.MMS.pageTitle", "MMS").c_str();
}

BOOL CProp_MMS::OnInitDialog() {
  COptionsPage::OnInitDialog();
  const CBranding& text = GetBranding();
  // The ranges are set before the positions further down, because a track bar holds a position to
  // the range it has at that time. Quality has 11 steps, 0 to 10, and the picture size 3.
  m_loading = true;
  ::SendDlgItemMessageA(m_hWnd, IDC_MMS_QUALITY, TBM_SETRANGE, TRUE, MAKELONG(0, 10));
  ::SendDlgItemMessageA(m_hWnd, IDC_MMS_DIMENSION, TBM_SETRANGE, TRUE, MAKELONG(0, 2));
  ::SendDlgItemMessageA(m_hWnd, IDC_MMS_DURATION_SPIN, UDM_SETRANGE32, 1, 999);
  const DWORD largest = KrSettings::GetMMSMaxMessageSizeKb();
  ::SendDlgItemMessageA(m_hWnd, IDC_MMS_SIZE_SPIN, UDM_SETRANGE32, kMinSizeKb, largest);

  for (size_t i = 0; i < std::size(kSections); ++i) {
    const Section& s = kSections[i];
    m_labels[i].SubclassDlgItem(s.label, this);
    m_labels[i].SetText(text.GetText(s.key, s.text), 1);
    SetSectionIcon(s.icon, s.file, s.resource);
  }
  SetText(IDC_MMS_SIZE_KB, "NewMMSDlg.labelKB", "KB");
  SetText(IDC_MMS_QUALITY_LOW, "Options.MMS.labelQualitySmall", "Low (smaller message)");
  SetText(IDC_MMS_QUALITY_HIGH, "Options.MMS.labelQualityLarge", "High (larger message)");
  SetText(IDC_MMS_SECONDS, "Options.MMS.labelSeconds", "Seconds");
  const struct {
    int id;
    DWORD sizeClass;
    const char* key;
    const char* name;
  } sizes[] = {{IDC_MMS_DIMENSION_SMALL, 0, "Options.MMS.labelDimentionsSmall", "Small"},
               {IDC_MMS_DIMENSION_MEDIUM, 1, "Options.MMS.labelDimentionsMedium", "Medium"},
               {IDC_MMS_DIMENSION_LARGE, 2, "Options.MMS.labelDimentionsLarge", "Large"}};
  for (const auto& size : sizes) {
    DWORD cx = 0, cy = 0;
    KrSettings::GetMMSImageSize(size.sizeClass, cx, cy);
    char label[128];
    std::snprintf(label, sizeof label, "%s (%dx%d)", text.GetText(size.key, size.name).c_str(),
                  static_cast<int>(cx), static_cast<int>(cy));
    SetDlgItemText(size.id, label);
  }

  m_loadedSize = KrSettings::GetMMSDefaultMessageSize();
  SetDlgItemText(IDC_MMS_SIZE, std::to_string(m_loadedSize).c_str());
  ::SendDlgItemMessageA(m_hWnd, IDC_MMS_QUALITY, TBM_SETPOS, TRUE,
                        KrSettings::GetMMSImageQuality(50) / 10);
  ::SendDlgItemMessageA(m_hWnd, IDC_MMS_DIMENSION, TBM_SETPOS, TRUE,
                        KrSettings::GetMMSImageDimensionSelection(1));
  m_loadedDuration = KrSettings::GetMMSPageDuration();
  SetDlgItemText(IDC_MMS_DURATION, std::to_string(m_loadedDuration).c_str());
  m_loading = false;
  return TRUE;
}

LRESULT CProp_MMS::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Any move of a track bar changes the page.
  if (message == WM_HSCROLL && !m_loading && lParam != 0) {
    // WM_HSCROLL carries the sending control in lParam, which is 0 when the window's own scroll
    // bar sent it. The id is checked because other controls can send scroll messages too, and the
    // message goes on to the base class in every case.
    const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    if (id == IDC_MMS_QUALITY || id == IDC_MMS_DIMENSION) SetModified();
  }
  return COptionsPage::WindowProc(message, wParam, lParam);
}

DWORD CProp_MMS::Number(int id) const {
  char text[32] = {};
  ::GetDlgItemTextA(m_hWnd, id, text, sizeof text);
  // strtoul stops at the first character that is no digit: "12a" gives 12, and an empty field
  // gives 0. A number too large for it gives the largest value, which the limits applied on
  // storing then bring down.
  return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

void CProp_MMS::OnSizeChanged() {
  // Compared as numbers, so a change of text that leaves the value the same, such as 300 to 0300,
  // marks nothing.
  if (!m_loading && Number(IDC_MMS_SIZE) != m_loadedSize) SetModified();
}

void CProp_MMS::OnDurationChanged() {
  if (!m_loading && Number(IDC_MMS_DURATION) != m_loadedDuration) SetModified();
}

BOOL CProp_MMS::OnApply() {
  // The setting clamps only above; a size below the smallest (or no number at all) would
  // leave no room for any message.
  const DWORD size = std::max(Number(IDC_MMS_SIZE), kMinSizeKb);
  KrSettings::SetMMSDefaultMessageSize(size);
  // One track bar step is 10 points: step 7 is stored as 70. OnInitDialog divides by 10 and drops
  // the rest, so a stored 55 shows as step 5 and becomes 50 at the next Apply.
  const DWORD quality =
      static_cast<DWORD>(::SendDlgItemMessageA(m_hWnd, IDC_MMS_QUALITY, TBM_GETPOS, 0, 0));
  KrSettings::SetMMSImageQuality(quality * 10);
  KrSettings::SetMMSImageDimensionSelection(
      static_cast<DWORD>(::SendDlgItemMessageA(m_hWnd, IDC_MMS_DIMENSION, TBM_GETPOS, 0, 0)));
  const DWORD duration = std::clamp<DWORD>(Number(IDC_MMS_DURATION), 1, 999);
  KrSettings::SetMMSPageDuration(duration);
  // Read back, since the setter may have stored less than was asked for; the duration is already
  // within its limits and is taken as it is.
  m_loadedSize = KrSettings::GetMMSDefaultMessageSize();
  m_loadedDuration = duration;
  return COptionsPage::OnApply();
}
