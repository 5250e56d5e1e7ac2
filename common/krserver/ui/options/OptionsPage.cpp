/*
 * Gives option pages their shared handling of section icons and translated control texts. The page
 * keeps the icon handles it loads in m_icons and destroys them with itself.
 */
#include "common/krserver/ui/options/OptionsPage.h"

#include "common/shared/branding/CBranding.h"
#include "platform/controls/static_control.h"
#include "platform/gdi/paint.h"
#include "platform/window/window.h"

COptionsPage::~COptionsPage() {
  // The window goes first, so that no icon control still shows a handle destroyed below.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
  for (HICON icon : m_icons)
    if (icon != nullptr) DestroyIcon(icon);
}

void COptionsPage::SetSectionIcon(int id, const std::string& file, WORD resource) {
  HICON icon =
      static_cast<HICON>(GetBranding().LoadPicture(file, resource, CBranding::kImageIcon, 32, 32));
  if (icon == nullptr) return;
  for (HICON& slot : m_icons)
    if (slot == nullptr) {
      slot = icon;
      break;
    }
  ::SendDlgItemMessageA(m_hWnd, id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_SHOW);
}

void COptionsPage::SetText(int id, const char* key, const char* text) {
  SetDlgItemText(id, GetBranding().GetText(key, text).c_str());
}
