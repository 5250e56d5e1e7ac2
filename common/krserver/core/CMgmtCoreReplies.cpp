// The replies of the client core that concern messages and the account: send results, status
// lines, errors and account values. Every handler runs on the core thread, copies the reply into
// buffers of its own, and shows a box only after the cache's lock is released (the box itself is
// shown by the GUI thread).
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/KrHttpSender.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CGrowingReply.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/core/CoreTrace.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrAccountName.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/message_box.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kNoDescription = "No error description available";

// What a failed send or request does to its message.
struct Failure {
  std::string text;
  int status = MSGSTATUS_ERROR;
  bool resend = false;
  bool maybeSent = false;
};

// The labels the client core gives its own failures. The two "server" labels mean the request
// never reached the server: the message goes back to the queue and is sent again.
Failure ChooseFailure(const std::string& label, const std::string& description,
                      bool unsupportedIsKnown) {
  // The whole request was written and no answer came: the server may have sent it, so it is
  // never sent again by itself and ends as a message found claimed at start does, without a box.
  if (label == clientcore::kMayHaveBeenSentLabel)
    return {MaybeSentText(), MSGSTATUS_ERROR, false, true};
  const std::string tableText =
      GetBranding().GetText("Message.txtSMSFailed", "Error. Please resend the message");
  if (label == "Server not found" || label == "Server not avail")
    return {tableText, MSGSTATUS_PENDING, true};
  if (label == "Parse Error" || label == "Bad server response" || label == "Server Error" ||
      (unsupportedIsKnown && label == "Unsupported operation"))
    return {tableText, MSGSTATUS_ERROR, false};
  return {description.empty() ? kNoDescription : description, MSGSTATUS_ERROR, false};
}

// Whether a status line names a recipient of the message that has no final status yet. The
// first final line makes the whole message final, but the lines for its other recipients
// (which come in the same reply) must still reach them.
bool NamesOpenRecipient(const CKrMessage& message, const std::string& numbers) {
  const char separator = numbers.find(';') != std::string::npos ? ';' : ',';
  const CMsgRecipientList* list = message.GetRecipientList(RECIPIENTS_TO);
  if (list == nullptr) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = numbers.find(separator, start);
    const std::string number = numbers.substr(start, end == std::string::npos ? end : end - start);
    for (const auto& recipient : *list) {
      if (recipient->IsFinal() == 1) continue;
      if (number == "+0" || IsSameRecipientNumber(number, recipient->GetMsisdn())) return true;
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

void ShowError(const std::string& text, HWND owner) {
  if (!text.empty()) KrMessageBox(owner, FALSE, text, MB_OK | MB_ICONERROR);
}

}  // namespace

void CMgmtCore::SubscriptionOff(int traceLevel) {
  CORE_TRACE(traceLevel, "CMgmtCore::UpdateSubscription",
             "A communication Error has occurred between the DLL and the ZDP has occured.Calling "
             "KrUpdateMsgId to turn off subscription.");
  if (KrUpdateMsgId(0, 0, nullptr, nullptr, nullptr, nullptr) != 1)
    CORE_TRACE(1, "CMgmtCore::UpdateSubscription", "The call to KrUpdateMsgId failed");
}

void CMgmtCore::WantSubscriptionUpdate() {
  // A burst of replies shares one look for the lowest open message (a walk of the cache): the
  // update is made once the replies already waiting have been handled.
  if (m_subscriptionPosted) return;
  m_subscriptionPosted = PostMessageA(GetSafeHwnd(), WM_INTERNAL_COM, 3, 0) != 0;
  if (!m_subscriptionPosted) UpdateSubscription();
}

void CMgmtCore::UpdateSubscription() {
  int low = 0;
  int high = 0;
  if (m_cache.GetLowestNotFinalID(&low, &high) != S_OK || (low == 0 && high == 0)) {
    SubscriptionOff(7);
    return;
  }
  CORE_TRACE(2, "CMgmtCore::UpdateSubscription", "Calling KrUpdateMsgId (l:%d, h:%d)", low, high);
  const std::string application = GetApplicationId();
  const std::string account = GetAccountId();
  if (KrUpdateMsgId(static_cast<DWORD>(low), high, m_language.c_str(), m_localAddress.c_str(),
                    application.c_str(), account.c_str()) != 1)
    CORE_TRACE(1, "CMgmtCore::UpdateSubscription", "Error: Call to KrUpdateMsgId failed");
}

LRESULT CMgmtCore::OnKrStatusSendMessageInfoID(const std::string& requestId) {
  static constexpr const char* kMethod = "CMgmtCore::OnKrStatusSendMessageInfoID";
  using Record = clientcore::KRSEND_INFO_RESULT;
  CORE_TRACE(4, kMethod, "Enter");
  SendAnswered(requestId);
  std::string box;
  TraceFailures(kMethod, [&] {
    CGrowingReply<Record> reply(requestId, {&Record::ErrorLabel, &Record::ErrorMessage});
    if (reply.Fetch(KrGetStatusSendMessageInfo) == 0)
      throw std::runtime_error("The call to KrGetStatusSendMessageInfo failed");
    CMsgCacheLock lock(m_cache);
    CKrMessage* message = nullptr;
    if (m_cache.GetMsgByGuid(requestId, &message) != S_OK || message == nullptr)
      throw std::runtime_error(
          "Warning: No matching outbox record found for the given GUID. Message might have "
          "been removed.");
    const int high = static_cast<int>(reply.record.MsgIdHigh);
    const int low = static_cast<int>(reply.record.MsgIdLow);
    if (reply.record.IsError == 0 && (high != 0 || low != 0)) {
      message->SetMsgId(high, low);
      message->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
    } else {
      const Failure failure =
          ChooseFailure(reply.Text(&Record::ErrorLabel), reply.Text(&Record::ErrorMessage), false);
      message->SetLastError(1, failure.text);
      CORE_TRACE(1, kMethod,
                 "Message was not sent due to an error. Core reports: %s\nMessage data:\n%s",
                 failure.text.c_str(), message->GetXmlText().c_str());
      if (failure.maybeSent) {
        message->SetStatus(MSGSTATUS_ERROR, 0);
        message->SetErrorText(failure.text);
      } else if (failure.resend) {
        CORE_TRACE(1, kMethod, "Attempting to resend the message");
        message->SetStatus(MSGSTATUS_PENDING, 0);
        m_cache.QueueMsg(message, TRUE);
      } else {
        message->SetStatus(MSGSTATUS_ERROR, 0);
        if (message->Mode(nullptr) == 0) box = failure.text;
      }
    }
    m_cache.MapMsg(message);
    WantSubscriptionUpdate();
    AskAccountStatusAfterSend(message->GetMsgIdHigh(), message->GetMsgIdLow());
    m_cache.CommitChanges(TRUE);
  });
  ShowError(box, GetDesktopWindow());
  return 0;
}

LRESULT CMgmtCore::OnKrStatusMessageInfoID(const std::string& requestId) {
  static constexpr const char* kMethod = "CMgmtCore::OnKrStatusMessageInfoID";
  using Record = clientcore::KRMESSAGE_STATUS_RESULT;
  CORE_TRACE(4, kMethod, "Enter");
  TraceFailures(kMethod, [&] {
    CGrowingReply<Record> reply(
        requestId, {&Record::StatusLabel, &Record::StatusText, &Record::RecipientStatuses,
                    &Record::ErrorLabel, &Record::ErrorMessage});
    CORE_TRACE(2, kMethod, "Calling KrGetMessageStatus");
    if (reply.Fetch(KrGetMessageStatus) == 0)
      throw std::runtime_error("Call to KrGetMessageStatus failed");
    if (reply.record.IsError != 0) {
      SubscriptionOff(7);
      return;
    }
    const std::string label = reply.Text(&Record::StatusLabel);
    {
      CMsgCacheLock lock(m_cache);
      CKrMessage* message = nullptr;
      if (m_cache.GetMsg(static_cast<int>(reply.record.MsgIdHigh),
                         static_cast<int>(reply.record.MsgIdLow), &message) != S_OK ||
          message == nullptr) {
        // Every status poll repeats the records from the lowest unfinished id on, so an unknown
        // or already final message is the normal case here: a detail line, not an error.
        CORE_TRACE(6, kMethod,
                   "No matching outbox record found for the given msgid. Message might have been "
                   "removed.");
        return;
      }
      if (message->HasFinalStatus() &&
          !NamesOpenRecipient(*message, reply.Text(&Record::RecipientStatuses))) {
        CORE_TRACE(6, kMethod, "Message status is already final");
        return;
      }
      message->UpdateStatus(
          {label, reply.Text(&Record::StatusText), reply.Text(&Record::RecipientStatuses)});
      m_cache.MapMsg(message);
      m_cache.CommitChanges(TRUE);
    }
    if (label == "Funknownsender")
      ShowError(GetBranding().GetText(
                    "ErrorHandler.InvalidSender",
                    "Your originator cellular phone number is not recognized by the system"),
                nullptr);
    else if (label == "Finsufficientbalance")
      ShowError(GetBranding().GetText("ErrorHandler.BalanceInsufficient",
                                      "Your balance is too low to send the message"),
                nullptr);
    WantSubscriptionUpdate();
  });
  return 0;
}

LRESULT CMgmtCore::OnKrStatusErrorID(const std::string& requestId) {
  static constexpr const char* kMethod = "CMgmtCore::OnKrStatusErrorID";
  using Record = clientcore::KRSTATUS_ERROR_RESULT;
  CORE_TRACE(4, kMethod, "Enter");
  SendAnswered(requestId);
  std::string box;
  TraceFailures(kMethod, [&] {
    CGrowingReply<Record> reply(requestId, {&Record::ErrorLabel, &Record::ErrorMessage});
    if (reply.Fetch(KrGetStatusError) == 0)
      throw std::runtime_error("Error: Call to KrGetStatusError failed");
    const std::string label = reply.Text(&Record::ErrorLabel);
    const std::string text = reply.Text(&Record::ErrorMessage);
    // A failed account-status request of the send replies lets the next one be asked.
    if (!m_accountQueryId.empty() && requestId == m_accountQueryId) {
      AccountStatusAnswered(requestId);
      return;
    }
    // A failed update request is answered to whoever waits for the update.
    if (m_admin.OnRequestError(requestId, label, text)) return;
    // A scheduling request finds its message through the request map: its reply carries no
    // server identifier, and only an add's identifier is the message's GUID.
    if (m_scheduling->OnRequestError(requestId, label, text)) return;
    CMsgCacheLock lock(m_cache);
    CKrMessage* message = nullptr;
    if (m_cache.GetMsgByGuid(requestId, &message) != S_OK || message == nullptr) {
      CORE_TRACE(6, kMethod, "Msg: %s, ErrorLabel: %s, ErrorMessage: %s", requestId.c_str(),
                 label.c_str(), text.c_str());
      throw std::runtime_error(
          "Warning: No matching outbox record found for the given GUID. Message might have "
          "been removed.");
    }
    // A request that never reached the server is sent again, whichever of the two labels says
    // so; leaving it pending off the queue would strand it.
    const Failure failure = ChooseFailure(label, text, true);
    CORE_TRACE(7, kMethod, "szErrorLabel:%s, szErrorMessage:%s", label.c_str(), text.c_str());
    message->SetLastError(1, failure.text);
    message->SetStatus(failure.status, 0);
    if (failure.maybeSent) {
      message->SetErrorText(failure.text);
    } else if (failure.resend) {
      CORE_TRACE(1, kMethod, "Attempting to resend the message (msg:%.15s...)",
                 message->GetText().c_str());
      m_cache.QueueMsg(message, TRUE);
    } else if (message->GetMessageType() != 1 && message->Mode(nullptr) == 0) {
      box = failure.text;
    }
    m_cache.MapMsg(message);
    m_cache.CommitChanges(TRUE);
  });
  ShowError(box, GetDesktopWindow());
  return 0;
}

LRESULT CMgmtCore::OnKrStatusAccountInfoID(const std::string& requestId) {
  ApplyAccountStatus(requestId);
  AccountStatusAnswered(requestId);
  return 0;
}

void CMgmtCore::ApplyAccountStatus(const std::string& requestId) {
  static constexpr const char* kMethod = "CMgmtCore::OnKrStatusAccountInfoID";
  using Record = clientcore::KRACCOUNT_STATUS_RESULT;
  CORE_TRACE(4, kMethod, "Enter");
  TraceFailures(kMethod, [&] {
    CGrowingReply<Record> reply(
        requestId,
        {&Record::AccountID, &Record::AccountType, &Record::MsisdnOriginator, &Record::MSISDN,
         &Record::GroupID, &Record::UserName, &Record::UserEmail, &Record::PrepaidBalance,
         &Record::MsgsTotal, &Record::MsgsPeriod, &Record::Period, &Record::ReplyOriginator,
         &Record::TextOriginator, &Record::ReplyEmailSenderDomain, &Record::ReplyType,
         &Record::ErrorLabel, &Record::ErrorMessage});
    CORE_TRACE(4, kMethod, "Calling KrGetAccountStatus()");
    if (reply.Fetch(KrGetAccountStatus) == 0) {
      CORE_TRACE(1, kMethod, "KrGetAccountStatus() call returned error");
      return;
    }
    const Record& r = reply.record;
    if (r.IsError != 0) {
      CORE_TRACE(1, kMethod, "A communication error has occurred between the DLL and the ZDP");
      CORE_TRACE(7, kMethod,
                 "Calling KrUpdateMsgId( 0, 0, NULL, NULL, NULL, NULL ) due to previous error");
      if (KrUpdateMsgId(0, 0, nullptr, nullptr, nullptr, nullptr) != 1)
        CORE_TRACE(4, kMethod, "The call to KrUpdateMsgId failed");
      return;
    }
    const std::string account = reply.Text(&Record::AccountID);
    // The id names the key every other value goes under: one that is no plain key name is
    // refused whole, rather than writing the values under the previous account.
    if (!KrIsValidAccountName(account)) {
      CORE_TRACE(1, kMethod, "Account id [%s] is not a valid account name; nothing written",
                 account.c_str());
      return;
    }
    {
      std::lock_guard<std::mutex> hold(m_identityLock);
      m_accountId = account;
    }
    auto text = [&reply](char* Record::*field) { return reply.Text(field); };
    // Every reply repeats the whole account; only what changed is written (most replies write
    // nothing), each key through one handle.
    KrSettings::WriteChangedValues(KrSettings::GetAccountsKey(),
                                   {{"DefaultAccount", false, account, 0}});
    auto textValue = [](const char* name, std::string value) {
      return KrSettings::NamedValue{name, false, std::move(value), 0};
    };
    auto numberValue = [](const char* name, DWORD value) {
      return KrSettings::NamedValue{name, true, {}, value};
    };
    const std::vector<KrSettings::NamedValue> values = {
        textValue("AccountID", account),
        textValue("AccountType", text(&Record::AccountType)),
        textValue("MsisdnOriginator", text(&Record::MsisdnOriginator)),
        textValue("GroupID", text(&Record::GroupID)),
        textValue("UserName", text(&Record::UserName)),
        textValue("UserEmail", text(&Record::UserEmail)),
        textValue("MsgsTotal", text(&Record::MsgsTotal)),
        textValue("MsgsPeriod", text(&Record::MsgsPeriod)),
        textValue("Period", text(&Record::Period)),
        textValue("ReplyOriginator", text(&Record::ReplyOriginator)),
        textValue("TextOriginator", text(&Record::TextOriginator)),
        textValue("ReplyEmailSenderDomain", text(&Record::ReplyEmailSenderDomain)),
        textValue("ReplyType", text(&Record::ReplyType)),
        textValue("ErrorLabel", text(&Record::ErrorLabel)),
        textValue("ErrorMessage", text(&Record::ErrorMessage)),
        numberValue("MessageLength", static_cast<DWORD>(r.MessageLength)),
        textValue("PrepaidBalance", std::to_string(static_cast<DWORD>(std::strtoul(
                                        text(&Record::PrepaidBalance).c_str(), nullptr, 10)))),
        numberValue("AllowOriginator", static_cast<DWORD>(r.AllowOriginator)),
        numberValue("AllowMsIsdnOriginator", static_cast<DWORD>(r.AllowMsIsdnOriginator)),
        textValue("AllowedToSend", std::to_string(static_cast<long long>(r.AllowedToSend))),
        textValue("AllowSignup", std::to_string(static_cast<long long>(r.AllowSignup))),
    };
    size_t changed = 0;
    if (!KrSettings::WriteChangedValues(KrSettings::GetAccountKey(), values, &changed))
      CORE_TRACE(1, kMethod, "Not every account value could be written");
    CORE_TRACE(6, kMethod, "%zu of %zu account values changed", changed, values.size());
    if (KrSettings::GetServerCapability() == 0) m_admin.RequestCapability(nullptr);
    // One bounded text, as the trace has always had it: values that do not fit give the
    // argument error instead of a cut list.
    char written[1024];
    const int length = std::snprintf(
        written, sizeof written,
        "Wrote the following account data to registry:\nAccountID: [%s]\nAccountType: [%s]\n"
        "MsisdnOriginator: [%s]\nMSISDN: [%s]\nGroupID: [%s]\nUserName: [%s]\nUserEmail: [%s]\n"
        "PrepaidBalance: [%s]\nMsgsTotal: [%s]\nMsgsPeriod: [%s]\nPeriod: [%s]\n"
        "ReplyOriginator: [%s]\nTextOriginator: [%s]\nReplyEmailSenderDomain: [%s]\n"
        "ReplyType: [%s]\nErrorLabel: [%s]\nErrorMessage: [%s]\nAllowedToSend: [%d]\n"
        "AllowOriginator: [%d]\nAllowMsIsdnOriginator: [%d]\nAllowSignup: [%d]\n"
        "MessageLength: [%d]\n",
        account.c_str(), text(&Record::AccountType).c_str(),
        text(&Record::MsisdnOriginator).c_str(), text(&Record::MSISDN).c_str(),
        text(&Record::GroupID).c_str(), text(&Record::UserName).c_str(),
        text(&Record::UserEmail).c_str(), text(&Record::PrepaidBalance).c_str(),
        text(&Record::MsgsTotal).c_str(), text(&Record::MsgsPeriod).c_str(),
        text(&Record::Period).c_str(), text(&Record::ReplyOriginator).c_str(),
        text(&Record::TextOriginator).c_str(), text(&Record::ReplyEmailSenderDomain).c_str(),
        text(&Record::ReplyType).c_str(), text(&Record::ErrorLabel).c_str(),
        text(&Record::ErrorMessage).c_str(), static_cast<int>(r.AllowedToSend),
        static_cast<int>(r.AllowOriginator), static_cast<int>(r.AllowMsIsdnOriginator),
        static_cast<int>(r.AllowSignup), static_cast<int>(r.MessageLength));
    if (length < 0 || static_cast<size_t>(length) >= sizeof written) {
      CORE_TRACE(4, kMethod, "_snprintf argument error.");
    } else {
      CORE_TRACE(4, kMethod, "%s", written);
    }
  });
}
