/*
 * Builds the options sheet for one mode and runs it, or shows a message's delivery status instead.
 * DoModal calls Construct, which sets the title and adds the pages the settings ask for, and runs
 * the sheet only if that succeeded. The pages are members of COptionsWnd, so they live as long as
 * the sheet that shows them. COptionsSheet adds its icons and button texts once its window exists.
 */
#include "common/krserver/ui/options/COptionsWnd.h"

#include <cstdio>
#include <exception>

#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/scheduling/CServerSideScheduling.h"
#include "common/krserver/ui/CDlgMessageStatus.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/window/window.h"

namespace {

// Gives null when the file is missing or unreadable. The icon isn't shared, so the caller owns it
// and must destroy it.
HICON IconFromFile(const std::string& path, int size) {
  return static_cast<HICON>(
      ::LoadImageA(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

}  // namespace

COptionsSheet::COptionsSheet(UINT caption_id, CWnd* parent, UINT select_page)
    : CPropertySheet(caption_id, parent, select_page) {}

COptionsSheet::COptionsSheet(LPCTSTR caption, CWnd* parent, UINT select_page)
    : CPropertySheet(caption, parent, select_page) {}

// Windows doesn't free icons set with WM_SETICON, so the sheet that loaded them does.
COptionsSheet::~COptionsSheet() {
  if (m_bigIcon != nullptr) ::DestroyIcon(m_bigIcon);
  if (m_smallIcon != nullptr) ::DestroyIcon(m_smallIcon);
}

BOOL COptionsSheet::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  const std::string icons = KrSettings::GetInstallRoot() + "\\Icons";
  // The null checks keep an icon already loaded, which would leak if it were overwritten. Without
  // its file an icon stays null, and the window keeps the one it has.
  if (m_bigIcon == nullptr)
    m_bigIcon = IconFromFile(icons + "\\btnOptions.ico", ::GetSystemMetrics(SM_CXICON));
  if (m_smallIcon == nullptr)
    m_smallIcon = IconFromFile(icons + "\\ApplicationSmall.ico", ::GetSystemMetrics(SM_CXSMICON));
  if (m_bigIcon != nullptr)
    ::SendMessageA(m_hWnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(m_bigIcon));
  if (m_smallIcon != nullptr)
    ::SendMessageA(m_hWnd, WM_SETICON, 0, reinterpret_cast<LPARAM>(m_smallIcon));
  const CBranding& text = GetBranding();
  SetDlgItemText(IDOK, text.GetText("PropSheet.btnOk", "OK").c_str());
  SetDlgItemText(IDCANCEL, text.GetText("PropSheet.btnCancel", "Cancel").c_str());
  SetDlgItemText(ID_APPLY_NOW, text.GetText("PropSheet.btnApply", "Apply").c_str());
  return result;
}

COptionsWnd::COptionsWnd() : m_sheet(static_cast<LPCTSTR>(""), nullptr, 0) {}

COptionsWnd::COptionsWnd(HWND parent)
    : m_sheet("Options",
              parent != nullptr && ::IsWindow(parent) ? CWnd::FromHandle(parent) : nullptr, 0) {}

HRESULT COptionsWnd::ShowDeliveryStatus(const std::string* argument) {
  // A missing text reads as an empty one: it can't be read, so nothing is shown.
  std::string xml = argument != nullptr ? *argument : std::string();
  CDlgMessageStatus dialog;
  CKrMessage message;
  HRESULT result = message.Construct(xml);
  if (FAILED(result)) {
    // A body that breaks the parser: drop it (and its CDATA section) and keep the recipients.
    const size_t body = xml.find("<body><![CDATA[");
    if (body != std::string::npos) {
      const size_t recipients = xml.find("]]><recipients>", body);
      if (recipients != std::string::npos) {
        // Keeps the 6 characters of the opening body tag and skips the 3 that close the CDATA
        // section, so the recipients element follows the body tag directly. The second parse is
        // the last: if it fails too, the shortened text is traced.
        xml = xml.substr(0, body + 6) + xml.substr(recipients + 3);
        result = message.Construct(xml);
      }
    }
  }
  if (SUCCEEDED(result)) {
    // The core may be absent; the status is then shown as offline.
    CMgmtCore* core = m_core ? m_core() : nullptr;
    dialog.ShowStatus(&message, core != nullptr && core->IsOnline(), nullptr);
  } else {
    auto record = KR_TRACE_RECORD(4, "COptionsWnd::Construct");
    WriteTrace(&record, " (owDeliveryStatus) hRet = cMsg.Construct(csXml); hRet = %s",
               GetKrErrorName(result).c_str());
    WriteTrace(&record, "csXml=%s", xml.c_str());
  }
  // Failure even after the status was shown: it makes DoModal return -1 instead of running a sheet
  // without pages.
  return E_FAIL;
}

// Mode 3 and unknown modes leave before the title or the sheet is touched. Pages are only added
// here, not removed, so this should run once per object.
HRESULT COptionsWnd::Construct(int mode, const std::string* argument) {
  if (mode == kOptionsDeliveryStatusMode) return ShowDeliveryStatus(argument);
  if (mode != kOptionsSheetMode && mode != kOptionsNotificationMode) return E_INVALIDARG;
  m_title = mode == kOptionsSheetMode
                ? GetBranding().GetText("PropSheet.txtOptionsTabName", "Options")
                : GetBranding().GetText("SMSNotif.txtCaption", "Notification Options");
  // A value of 2 turns "Options" into "Options - Beta 2". The suffix needs at most 20 bytes with
  // its terminator, so 32 are enough.
  if (const DWORD beta = KrSettings::GetProdMode(); beta > 0) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " - Beta %d", static_cast<int>(beta));
    m_title += suffix;
  }
  m_sheet.SetTitle(m_title.c_str());
  if (mode == kOptionsNotificationMode) {
    m_sheet.AddPage(&m_emailNotification);
    return S_OK;
  }
  if (KrSettings::GetEnableCalendarReminder() != 0) m_sheet.AddPage(&m_general);
  m_sheet.AddPage(&m_account);
  m_sheet.AddPage(&m_sms);
  if (KrSettings::IsMMSEnabled()) m_sheet.AddPage(&m_mms);
  if ((KrSettings::GetServerCapability() & CServerSideScheduling::kSchedulingCapability) != 0)
    m_sheet.AddPage(&m_scheduled);
  if (KrSettings::GetDynamicAB(1) == 1) m_sheet.AddPage(&m_addressBook);
  m_sheet.AddPage(&m_alerts);
  if (KrSettings::GetDebugValue("PPage", 0) != 0) m_sheet.AddPage(&m_debug);
  return S_OK;
}

// Exceptions end here as a trace line and -1, so the caller sees the same result as for a sheet
// that couldn't be built.
int COptionsWnd::DoModal(HWND /*parent*/, int mode, const std::string* argument) {
  try {
    // The tabs, lists, track bars and spins are common controls; the engine's start registers
    // them, a host that only embeds the sheet may not have.
    InitCommonControls();
    // For mode 3 or an unknown mode Construct sets no title, so Title() is then empty.
    m_title.clear();
    if (FAILED(Construct(mode, argument))) return -1;
    return static_cast<int>(m_sheet.DoModal());
  } catch (const std::exception& e) {
    auto record = KR_TRACE_RECORD(5, "COptionsWnd::DoModal");
    WriteTrace(&record, "exception: %s", e.what());
    return -1;
  } catch (...) {
    auto record = KR_TRACE_RECORD(5, "COptionsWnd::DoModal");
    WriteTrace(&record, "%s", "exception");
    return -1;
  }
}
