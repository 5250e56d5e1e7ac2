// The composer frame's own dialogs: Schedule Message and Delivery Status. Each runs with the frame
// as owner, so the frame stays disabled (no Send or Close beneath it) while the dialog is open.
#include <memory>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "formserver/dialogs/CDlgMessageStatus.h"
#include "formserver/dialogs/CDlgMsgOptionsSMS.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerLog.h"
#include "platform/base/filetime.h"

namespace {

// UTC to local time and back, through FILETIME; false when the time is no valid date.
bool UtcToLocal(const SYSTEMTIME& utc, SYSTEMTIME* local) {
  FILETIME u{}, l{};
  return SystemTimeToFileTime(&utc, &u) && FileTimeToLocalFileTime(&u, &l) &&
         FileTimeToSystemTime(&l, local);
}
bool LocalToUtc(const SYSTEMTIME& local, SYSTEMTIME* utc) {
  FILETIME l{}, u{};
  return SystemTimeToFileTime(&local, &l) && LocalFileTimeToFileTime(&l, &u) &&
         FileTimeToSystemTime(&u, utc);
}

}  // namespace

void CMainFrame::OnScheduleMessage() {
  CDlgMsgOptionsSMS dialog(this);
  dialog.m_bScheduled = m_bScheduled;
  SYSTEMTIME local{};
  if (UtcToLocal(m_stSendTime, &local)) {
    dialog.m_dtScheduled = COleDateTime(local);
  } else {
    dialog.m_dtScheduled.SetStatus(COleDateTime::invalid);
  }
  if (dialog.DoModal() != IDOK) return;
  m_bScheduled = dialog.m_bScheduled;
  if (!m_bScheduled) {
    GetSystemTime(&m_stSendTime);
    return;
  }
  SYSTEMTIME chosen{}, utc{};
  if (dialog.m_dtScheduled.GetStatus() == COleDateTime::valid &&
      dialog.m_dtScheduled.GetAsSystemTime(chosen) && LocalToUtc(chosen, &utc))
    m_stSendTime = utc;
}

void CMainFrame::OnDeliveryStatus() {
  if (m_pKrFormServer == nullptr) return;
  LPMESSAGE item = nullptr;
  if (FAILED(m_pKrFormServer->GetCurrentMessageItem(&item)) || item == nullptr) return;
  CKrMessage* built = nullptr;
  const HRESULT hr = MapiUtils::KrMapi::CreateMessage(item, &built);
  std::unique_ptr<CKrMessage> message(built);
  if (hr == S_OK && message) {
    CDlgMessageStatus dialog;
    dialog.RunModal(message.get(), this);
  } else {
    FsLog(1, "CMainFrame::OnDeliveryStatus",
          FsHr("The message could not be built from the item", hr));
  }
  item->Release();
}
