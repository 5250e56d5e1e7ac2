/*
 * Lists the cached messages by walking the cache by index, parsing each one's XML and adding a row
 * for it. OnInitDialog sets up four columns and does the first fill; the button runs the same
 * Refresh again. Between rows Refresh pumps the thread's messages, so after each pump it checks
 * that the page still exists before it touches the list.
 */
#include "common/krserver/ui/options/CProp_Debug.h"

#include <cstdio>
#include <string>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/resources/resource.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/branding/CBranding.h"
#include "platform/controls/list_view.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

BEGIN_MESSAGE_MAP(CProp_Debug, COptionsPage)
ON_BN_CLICKED(IDC_DEBUG_REFRESH, Refresh)
END_MESSAGE_MAP()

CProp_Debug::CProp_Debug() : COptionsPage(IDD_PROP_DEBUG) {
  m_strCaption = GetBranding().GetText("SMSOptions.Debug.txtDialogName", "Debug").c_str();
}

BOOL CProp_Debug::OnInitDialog() {
  COptionsPage::OnInitDialog();
  m_list.SubclassDlgItem(IDC_DEBUG_LIST, this);
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  RECT client{};
  m_list.GetClientRect(&client);
  // The widths are shares of 12 (2 + 3 + 2 + 5): a client width of 600 gives 50 per share and
  // columns of 100, 150, 100 and 250.
  const int twelfth = (client.right - client.left) / 12;
  const char* names[] = {"MsgId(h/l)", "Submitted", "Status", "Text"};
  const int widths[] = {2, 3, 2, 5};
  for (int c = 0; c < 4; ++c) m_list.InsertColumn(c, names[c], LVCFMT_LEFT, widths[c] * twelfth);
  Refresh();
  return TRUE;
}

void CProp_Debug::Refresh() {
  if (m_filling) return;
  m_filling = true;
  // Kept in a local so that IsWindow below can test the handle the fill began with, whatever the
  // pumped messages do to the page.
  const HWND page = m_hWnd;
  const HWND refresh = ::GetDlgItem(page, IDC_DEBUG_REFRESH);
  ::EnableWindow(refresh, FALSE);
  m_list.DeleteAllItems();
  DWORD count = 0;
  if (CMsgCache* cache = Cache()) cache->GetMsgCount(&count);
  for (DWORD index = 0; index < count; ++index) {
    // Let the sheet draw and answer between rows; it may close meanwhile.
    MSG msg{};
    bool quit = false;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PM_REMOVE has taken WM_QUIT off the queue, so it is posted again for the outer message
      // loop, which would otherwise not see it.
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        quit = true;
        break;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    if (quit || !::IsWindow(page)) {
      m_filling = false;
      return;
    }
    CMsgCache* cache = Cache();
    // Leaves the loop instead of returning, so that the button is enabled again and m_filling
    // cleared.
    if (cache == nullptr) break;
    std::string xml;
    if (cache->GetMsgXml(index, &xml) != S_OK || xml.empty()) continue;
    CKrMessage message;
    if (FAILED(message.Construct(xml))) continue;
    char id[32];
    std::snprintf(id, sizeof id, "%d/%d", message.GetMsgIdHigh(), message.GetMsgIdLow());
    const FILETIME sent = message.GetSendDate();
    SYSTEMTIME t{};
    ::FileTimeToSystemTime(&sent, &t);
    // For example, 5 March 2024, 14:07 becomes 202403051407; no time zone conversion is made here.
    char when[32];
    std::snprintf(when, sizeof when, "%.4d%.2d%.2d%.2d%.2d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute);
    std::string status;
    GetStatusLabel(message.GetStatus(), &status);
    // Added at the list's end and not at index, because skipped messages leave fewer rows than the
    // index counts.
    const int row = m_list.InsertItem(m_list.GetItemCount(), id);
    m_list.SetItemText(row, 1, when);
    m_list.SetItemText(row, 2, status.c_str());
    m_list.SetItemText(row, 3, message.GetText().c_str());
    ++m_fills;
  }
  ::EnableWindow(refresh, TRUE);
  m_filling = false;
}
