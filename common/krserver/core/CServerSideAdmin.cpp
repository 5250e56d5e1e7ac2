/*
 * Asks the server what the account may do and whether a newer client exists, and turns the answers
 * into stored state. A request goes out through KrCapability or KrUpdate; its answer comes back
 * later through OnCoreMessage, which picks the handler by type, or through OnRequestError when the
 * request failed. Capability bits end up in KrSettings, update answers in the shared CUpdateInfo,
 * after which NotifyTarget posts to the window registered there. The set of pending update ids,
 * guarded by m_requestLock, links the asking side to the answering side and tells a failed update
 * request from other failed requests.
 */
#include "common/krserver/core/CServerSideAdmin.h"

#include <stdexcept>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/core/CGrowingReply.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/core/CUpdateInfo.h"
#include "common/krserver/scheduling/KrRequestHead.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/window/message.h"

CServerSideAdmin::CServerSideAdmin(CMgmtCore& core, CUpdateInfo& updateInfo)
    : m_core(core), m_updateInfo(updateInfo) {}

int CServerSideAdmin::RequestCapability(HWND replyWindow) {
  KrRequestHead head{m_core.GetAccountId(), m_core.GetApplicationId(), KrSettings::GetLanguage(),
                     CMgmtCore::LookupLocalAddress()};
  clientcore::KRCAPABILITY_DETAILS details{};
  head.Fill(details);
  details.NotifyWindow = replyWindow;
  return KrCapability(&details);
}

// The id passed in is ignored: the product name sent comes from GetClientId(). Without a
// registered account nothing is sent and the result is 0, the same value a caller sees for a
// refused request.
int CServerSideAdmin::GetUpdate(const std::string& /*clientId*/, HWND replyWindow) {
  if (!KrSettings::IsAccountRegistered()) {
    auto trace = KR_TRACE_RECORD(1, "CServerSideAdmin::GetUpdate");
    WriteTrace(&trace,
               "Client not registered. Waiting for registration to complete before requesting "
               "update-details.");
    return 0;
  }
  KrRequestHead head{m_core.GetAccountId(), m_core.GetApplicationId(), KrSettings::GetLanguage(),
                     CMgmtCore::LookupLocalAddress()};
  // The record takes bare pointers into these strings and into head.language, so all of them must
  // stay alive and unchanged until KrUpdate returns.
  const std::string client = GetClientId();
  const std::string version = GetClientVersion();
  clientcore::KRUPDATE_DETAILS details{};
  head.Fill(details);
  details.ProductName = client.c_str();
  details.ProductVersion = version.c_str();
  details.ProductLanguage = head.language.c_str();
  details.NotifyWindow = replyWindow;
  // Held across both the call and the insert. The answer is handled on another thread, and an
  // error reply arriving between the two would find no such id in OnRequestError and be passed
  // over.
  std::lock_guard<std::mutex> hold(m_requestLock);
  const int result = KrUpdate(&details);
  if (result == 1) m_updateRequests.insert(head.guid);
  return result;
}

void CServerSideAdmin::NotifyTarget() {
  HWND target = nullptr;
  UINT message = 0;
  m_updateInfo.GetTarget(&target, &message);
  // The null test matters because PostMessageA with a null window posts to the calling thread's
  // own queue. Posting does not wait for the target to handle the message.
  if (target != nullptr) PostMessageA(target, message, 0, 0);
}

bool CServerSideAdmin::OnRequestError(const std::string& requestId, const std::string& label,
                                      const std::string& message) {
  {
    std::lock_guard<std::mutex> hold(m_requestLock);
    // Looking up and removing are one step under the lock, so an id counts as pending once. A
    // result of 0 means it was no update request or was already answered, and the stored answer
    // stays untouched.
    if (m_updateRequests.erase(requestId) == 0) return false;
  }
  clientcore::KRUPDATE_RESULT answer{};
  answer.RecordSize = sizeof answer;
  answer.IsError = 1;
  // The casts serve the record's non-const fields. Assign copies the texts into strings of its
  // own, so the pointers need to hold only during that call.
  answer.ErrorLabel = const_cast<char*>(label.c_str());
  answer.ErrorMessage = const_cast<char*>(message.c_str());
  m_updateInfo.Assign(answer);
  m_updateInfo.SetErrorText(UpdateErrorText(label));
  // Posted last, so a target that reads on receiving the message finds both the answer and its
  // user text in place.
  NotifyTarget();
  return true;
}

LRESULT CServerSideAdmin::OnCoreMessage(WPARAM type, const std::string& requestId) {
  if (type == clientcore::KrStatusUpdateInfoId) return OnKrStatusUpdateInfoID(requestId);
  if (type == clientcore::KrStatusCapabilityInfoId) return OnKrStatusCapabilityInfoID(requestId);
  return 1;
}

LRESULT CServerSideAdmin::OnKrStatusCapabilityInfoID(const std::string& requestId) {
  using Record = clientcore::KRCAPABILITY_RESULT;
  CGrowingReply<Record> reply(requestId, {&Record::ErrorLabel, &Record::ErrorMessage});
  // A failed fetch leaves the stored capability as it was. An answer that carries an error is
  // different: it stores 0.
  if (reply.Fetch(KrCapabilityStatus) != 1) return 0;
  const DWORD bits = reply.record.IsError == 0 ? static_cast<DWORD>(reply.record.Capabilities) : 0;
  KrSettings::SetServerCapability(bits);
  auto trace = KR_TRACE_RECORD(4, "CServerSideAdmin::OnKrStatusCapabilityInfoID");
  WriteTrace(&trace, "ServerCapability: 0x%lx", static_cast<unsigned long>(bits));
  // Nobody listens for an announcement of the answer, so none is posted.
  return 0;
}

// Labels are compared exactly, including case. "Server not found" gives the awaiting text, while
// an empty or unlisted label falls through to the general message. The texts in the rows are
// handed to GetText along with the key.
std::string CServerSideAdmin::UpdateErrorText(const std::string& label) {
  struct Row {
    const char* label;
    const char* key;
    const char* text;
  };
  static constexpr const char* kSendError = "An error occurred while sending the message";
  static constexpr const char* kAwaiting = "Awaiting server connection...";
  static constexpr Row kRows[] = {
      {"Parse Error", "sendMessage.parseErrorMsg", kSendError},
      {"Bad server response", "sendMessage.BadResponceErrorMsg", kSendError},
      {"Server Error", "sendMessage.ServerErrErrorMsg", kSendError},
      {"Server not found", "sendMessage.ServerNotFoundErrorMsg", kAwaiting},
      {"Server not avail", "sendMessage.ServerNotAvailErrorMsg", kAwaiting},
  };
  for (const Row& row : kRows)
    if (label == row.label) return GetBranding().GetText(row.key, row.text);
  return GetBranding().GetText("sendMessage.GeneralErrorMsg", kSendError);
}

LRESULT CServerSideAdmin::OnKrStatusUpdateInfoID(const std::string& requestId) {
  using Record = clientcore::KRUPDATE_RESULT;
  // Exceptions end here as trace lines, so the caller gets 0 whether or not the answer could be
  // read.
  try {
    // Every text grows with the buffer length, so none can be written past its end.
    CGrowingReply<Record> reply(requestId,
                                {&Record::UpdateText1, &Record::UpdateText3, &Record::UpdateText2,
                                 &Record::ErrorLabel, &Record::ErrorMessage});
    if (reply.Fetch(KrUpdateStatus) != 1)
      throw std::runtime_error("The call to KrUpdateStatus failed");
    {
      // Once the id is gone, a later error reply for the same request makes OnRequestError return
      // false and cannot overwrite this answer. A failed fetch throws before this point and leaves
      // the id pending.
      std::lock_guard<std::mutex> hold(m_requestLock);
      m_updateRequests.erase(requestId);
    }
    m_updateInfo.Assign(reply.record);
    if (reply.record.IsError != 0)
      m_updateInfo.SetErrorText(UpdateErrorText(reply.Text(&Record::ErrorLabel)));
    NotifyTarget();
  } catch (const std::exception& e) {
    auto trace = KR_TRACE_RECORD(5, "CServerSideAdmin::OnKrStatusUpdateInfoID");
    WriteTrace(&trace, "Ooops: %s", e.what());
  } catch (...) {
    auto trace = KR_TRACE_RECORD(5, "CServerSideAdmin::OnKrStatusUpdateInfoID");
    WriteTrace(&trace, "Ooops");
  }
  return 0;
}
