// Account operations: registration, account-status requests, the e-mail change and the
// connection test. Registration and the change wait for the user or the server, so they are
// never made while the cache's lock is held.
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/core/CoreTrace.h"
#include "common/krserver/scheduling/KrRequestHead.h"
#include "common/shared/Utils/EngineUtils.h"
#include "foundation/settings/KrAccountName.h"
#include "foundation/settings/KrSettings.h"
#include "platform/registry/registry.h"

namespace {

// Status requests are the common end of these operations: registration and the e-mail change both
// finish by asking for the account's status through QueryAccountStatus. Those made after sends
// pass through a single slot, which AskAccountStatusAfterSend fills and AccountStatusAnswered
// empties before starting the one held back meanwhile. The slot has no lock and relies on both
// running on the core thread. Both connection tests at the end write the same online flag, so the
// latest one decides what IsOnline reports.
constexpr size_t kResultTextSize = 1000;

}  // namespace

// True means the client core took the request, not that the status is known; that arrives later as
// a reply. requestId is written only on success, so after a refusal the caller's string keeps its
// old value.
bool CMgmtCore::QueryAccountStatus(const std::string& account, int high, int low,
                                   std::string* requestId) {
  KrRequestHead head{account, GetApplicationId(), m_language, m_localAddress};
  clientcore::KRQUERY_ACCOUNT_STATUS details{};
  head.Fill(details);
  details.MsgIdHigh = high;
  details.MsgIdLow = low;
  if (KrQueryAccountStatus(&details) != 1) return false;
  if (requestId != nullptr) *requestId = head.RequestId();
  return true;
}

void CMgmtCore::AskAccountStatusAfterSend(int high, int low) {
  // A non-empty id means a request is still out, so this one is merged into the single follow-up
  // instead of being sent.
  if (!m_accountQueryId.empty()) {
    // The next request starts at the lowest of the messages answered meanwhile, so its status
    // records cover them all.
    const bool lower = high < m_accountQueryHigh ||
                       (high == m_accountQueryHigh &&
                        static_cast<unsigned>(low) < static_cast<unsigned>(m_accountQueryLow));
    // The first held-back id is stored whatever it is; later ones replace it only when lower, and
    // 0/0 is passed over because it would compare as lowest. With 0/50 stored, 0/42 replaces it,
    // then 0/45 and 0/0 change nothing. The low halves compare as unsigned, so -1 ranks highest.
    if (!m_accountQueryWanted || ((high != 0 || low != 0) && lower)) {
      m_accountQueryHigh = high;
      m_accountQueryLow = low;
    }
    m_accountQueryWanted = true;
    return;
  }
  // This request covers whatever was held back. Were the flag left set, its answer would start
  // another request, and so on without end.
  m_accountQueryWanted = false;
  if (!QueryAccountStatus(GetAccountId(), high, low, &m_accountQueryId)) {
    // An empty id frees the slot, so the next send reply asks afresh rather than waiting for an
    // answer that won't come.
    m_accountQueryId.clear();
    CORE_TRACE(7, "CMgmtCore::OnKrStatusSendMessageInfoID", "Call to KrQueryAccountStatus failed");
  }
}

void CMgmtCore::AccountStatusAnswered(const std::string& requestId) {
  // Answers to status requests made elsewhere carry other ids and must not free the slot. The
  // empty check matters because the stored id is itself empty while nothing is out.
  if (requestId.empty() || requestId != m_accountQueryId) return;
  // Must come before asking again: with the old id still set, the follow-up would only be held
  // back once more.
  m_accountQueryId.clear();
  if (m_accountQueryWanted) AskAccountStatusAfterSend(m_accountQueryHigh, m_accountQueryLow);
}

// The result turns true only after the last step, so every early return leaves it false, including
// a refused status request after the key and default account are stored.
bool CMgmtCore::CORE_RegisterEx() {
  static constexpr const char* kMethod = "CMgmtCore::CORE_RegisterEx";
  CORE_TRACE(4, kMethod, "Enter");
  bool registered = false;
  TraceFailures(kMethod, [&] {
    const std::string application = GetApplicationId();
    std::vector<char> account(32, '\0');
    std::vector<char> message(40, '\0');
    clientcore::KRREGISTER_EX details{};
    details.RecordSize = sizeof details;
    details.ApplicationID = application.c_str();
    details.Language = m_language.c_str();
    details.IPAddress = m_localAddress.c_str();
    details.AccountID = account.data();
    details.RegisterMessage = message.data();
    CORE_TRACE(4, kMethod,
               "Calling KrRegisterEx with the following data:\nApplicationID: [%s]\nLanguage: "
               "[%s]\nIP address: [%s]\n",
               application.c_str(), m_language.c_str(), m_localAddress.c_str());
    const int result = KrRegisterEx(&details);
    if (result == 0) {
      CORE_TRACE(4, kMethod, "Call to KrRegisterEx failed: ");
      return;
    }
    // 2 ends the attempt without a trace, unlike 0; anything besides 0, 1 and 2 is raised as an
    // error.
    if (result == 2) return;
    if (result != 1) {
      char text[256];
      std::snprintf(text, sizeof text, "Unrecognized return value. KrRegisterEx returned %d",
                    result);
      throw std::runtime_error(text);
    }
    // Ends the text inside the buffer whatever was written, so the id has at most 31 characters.
    account.back() = '\0';
    const std::string id(account.data());
    // The id becomes a key name: one that is no plain key name creates nothing.
    if (!KrIsValidAccountName(id))
      throw std::runtime_error("Error: The registration gave an invalid account id [" + id + "]");
    const std::string key = KrSettings::GetAccountsKey() + id;
    HKEY created = nullptr;
    // An existing key is opened rather than refused, so registering the same id again passes this
    // step.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &created, nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("Error: Could not create account registry key \"" + key + "\"");
    RegCloseKey(created);
    // Done after the key exists, so a failed creation leaves the previous default in place.
    if (!KrSettings::SetDefaultAccount(id))
      throw std::runtime_error("Error: Could not store the default account");
    CORE_TRACE(4, kMethod, "Registration success. Calling KrQueryAccountStatus");
    if (!QueryAccountStatus(id, 0, 0))
      throw std::runtime_error("Call to KrQueryAccountStatus failed");
    registered = true;
  });
  return registered;
}

bool CMgmtCore::CORE_RequestAccountUpdate() {
  static constexpr const char* kMethod = "CMgmtCore::CORE_RequestAccountUpdate";
  if (!KrSettings::IsAccountRegistered()) {
    CORE_TRACE(1, kMethod,
               "Client not registered. Waiting for registration to complete before requesting "
               "any account-details.");
    return false;
  }
  CORE_TRACE(4, kMethod, "Enter");
  int low = 0;
  int high = 0;
  // Without an open message to start from, the request goes out with 0/0, whatever the call left
  // in the two numbers.
  if (m_cache.GetLowestNotFinalID(&low, &high) != S_OK) {
    low = 0;
    high = 0;
  }
  CORE_TRACE(4, kMethod, "Calling KrQueryAccountStatus");
  // Mind the order: GetLowestNotFinalID takes low first, QueryAccountStatus takes high first. Both
  // are ints, so a swap would compile.
  return QueryAccountStatus(GetAccountId(), high, low);
}

// Failure shows at two levels: the call's own return value, then IsError in the filled result.
// False can also mean that the change went through but the status request after it was refused.
bool CMgmtCore::CORE_ChangeAccountDetails(const std::string& email) {
  static constexpr const char* kMethod = "CMgmtCore::CORE_ChangeAccountDetails";
  CORE_TRACE(4, kMethod, "Enter");
  // Named copies, because the record holds bare pointers into them that must stay valid through
  // the call.
  const std::string account = GetAccountId();
  const std::string application = GetApplicationId();
  clientcore::KRCHANGE_ACCOUNT_DETAILS details{};
  details.RecordSize = sizeof details;
  details.AccountID = account.c_str();
  details.ApplicationID = application.c_str();
  details.Language = m_language.c_str();
  details.IPAddress = m_localAddress.c_str();
  details.UserEmail = email.c_str();
  std::vector<char> changeText(kResultTextSize, '\0');
  std::vector<char> label(kResultTextSize, '\0');
  std::vector<char> message(kResultTextSize, '\0');
  clientcore::KRCHANGE_ACCOUNT_DETAILS_RESULT result{};
  result.RecordSize = sizeof result;
  result.ChangeResult = changeText.data();
  result.ErrorLabel = label.data();
  result.ErrorMessage = message.data();
  CORE_TRACE(4, kMethod,
             "Calling KrChangeAccountDetails with the following data:\nAccountID = %s\nLanguage "
             "= %s\nIP address = %s\nApplication ID = %s\nUser email = %s\n",
             account.c_str(), m_language.c_str(), m_localAddress.c_str(), application.c_str(),
             email.c_str());
  if (KrChangeAccountDetails(&details, &result) != 1) {
    CORE_TRACE(1, kMethod, "Call to KrChangeAccountDetails failed");
    return false;
  }
  if (result.IsError == 0) {
    CORE_TRACE(4, kMethod, "Calling KrQueryAccountStatus");
    const bool queued = QueryAccountStatus(account, 0, 0);
    if (!queued) CORE_TRACE(1, kMethod, "Call to KrQueryAccountStatus failed");
    return queued;
  }
  label.back() = '\0';
  const std::string errorLabel(label.data());
  static constexpr const char* kKnown[] = {"Parse Error", "Server not found", "Bad server response",
                                           "Server Error", "Server not avail"};
  std::string reason = "No error description available";
  // Only an exact match replaces the default text; an unknown label is traced as having no
  // description.
  for (const char* known : kKnown)
    if (errorLabel == known) reason = known;
  CORE_TRACE(1, kMethod, "A communication error has occurred between the core and ZDP. %s",
             reason.c_str());
  return false;
}

// Returns 1 on every path, so the outcome of the change shows only in the trace.
LRESULT CMgmtCore::OnModifyAccount(LPARAM argument) {
  CORE_TRACE(4, "CMgmtCore::OnModifyAccount", "Enter");
  if (argument == 0) return 1;
  // The sender allocated the text (PostModifyAccount); it is freed here whatever happens.
  std::unique_ptr<std::string> email(reinterpret_cast<std::string*>(argument));
  try {
    CORE_ChangeAccountDetails(*email);
  } catch (...) {
  }
  return 1;
}

// The modem byte is written only when the answer is false; a caller that reads it after true must
// have set it beforehand.
bool CMgmtCore::IsInternetAvailable(BYTE* modem) {
  static constexpr const char* kMethod = "CMgmtCore::IsInternetAvailable";
  CORE_TRACE(4, kMethod, "Enter");
  if (m_session == nullptr) {
    CORE_TRACE(1, kMethod,
               "Cannot proceed with internet avalibility check due to previous failure to "
               "initialize Wininet.dll. Internet access is concidered unavalible.");
    if (modem != nullptr) *modem = 0;
    m_online = false;
    return false;
  }
  DWORD flags = 0;
  if (InternetGetConnectedState(&flags, 0)) {
    m_online = true;
    return true;
  }
  CORE_TRACE(1, kMethod, "InternetGetConnectedState reports no internet connection.");
  // Only the modem bit counts: flags of 0x11 give 1, 0x12 (LAN) gives 0.
  if (modem != nullptr) *modem = (flags & INTERNET_CONNECTION_MODEM) != 0 ? 1 : 0;
  m_online = false;
  return false;
}

// Needs no WinINet session of this object, so it still measures the connection when InternetOpen
// failed.
bool CMgmtCore::CheckConnection() {
  const bool online = Utils::GetInternetConnectionState();
  m_online = online;
  return online;
}
