#include "common/krserver/core/CMgmtCore.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "clientcore/KrClientCoreApi.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CoreTrace.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/EngineUtils.h"
#include "foundation/settings/KrSettings.h"
#include "platform/sync/events.h"
#include "platform/sync/waits.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Replies that only report state the server keeps: the next start's polls bring them again.
bool IsPollRecord(WPARAM type) {
  return type == clientcore::KrStatusMessageInfoId || type == clientcore::KrStatusAccountInfoId;
}

void InternetStatusCallback(HINTERNET /*session*/, DWORD_PTR /*context*/, DWORD status,
                            LPVOID /*information*/, DWORD /*length*/) {
  struct Name {
    DWORD status;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {10, "RESOLVING_NAME"},      {11, "NAME_RESOLVED"},     {20, "CONNECTING_TO_SERVER"},
      {21, "CONNECTED_TO_SERVER"}, {30, "SENDING_REQUEST"},   {31, "REQUEST_SENT"},
      {40, "RECEIVING_RESPONSE"},  {41, "RESPONSE_RECEIVED"}, {50, "CLOSING_CONNECTION"},
      {51, "CONNECTION_CLOSED"},   {60, "HANDLE_CREATED"},    {70, "HANDLE_CLOSING"},
      {100, "REQUEST_COMPLETE"},   {110, "REDIRECT"},         {120, "INTERMEDIATE_RESPONSE"},
      {200, "STATE_CHANGE"},
  };
  for (const Name& name : kNames) {
    if (name.status == status) {
      CORE_TRACE(4, "CMgmtCore::InternetStatusCallback", "%s", name.name);
      return;
    }
  }
  CORE_TRACE(4, "CMgmtCore::InternetStatusCallback", "Unknown Status %lu Given",
             static_cast<unsigned long>(status));
}

}  // namespace

CMgmtCore::CMgmtCore(CMsgCache& cache, CUpdateInfo& updateInfo, const std::string& appName,
                     const std::string& appVersion)
    : m_cache(cache),
      m_updateInfo(updateInfo),
      m_admin(*this, updateInfo),
      m_scheduling(std::make_unique<CServerSideScheduling>(
          cache, CServerSideScheduling::Context{[this] { return GetAccountId(); },
                                                [this] { return GetApplicationId(); },
                                                [] { return LookupLocalAddress(); }})),
      m_accountId(KrSettings::GetDefaultAccount()),
      m_appName(appName),
      m_appVersion(appVersion),
      m_language(KrSettings::GetLanguage()),
      m_localAddress(LookupLocalAddress()) {
  static constexpr const char* kMethod = "CMgmtCore::CMgmtCore";
  CORE_TRACE(4, kMethod, "Enter");
  m_windowName = kWindowTitle;
  m_className = "KrCoreMgmtWindowClass";
  m_controlId = 666;

  CORE_TRACE(2, kMethod, "Calling InternetOpen() to initialize Wininet.dll");
  m_session = InternetOpenA(appName.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (m_session == nullptr) {
    CORE_TRACE(1, kMethod,
               "ERROR: Call to InternetOpen() failed with error: %lu. Wininet.dll could not be "
               "configured for internet access.",
               static_cast<unsigned long>(GetLastError()));
  } else if (InternetSetStatusCallback(m_session, &InternetStatusCallback) ==
             INTERNET_INVALID_STATUS_CALLBACK) {
    CORE_TRACE(1, kMethod, "ERROR: Call to InternetSetStatusCallback() failed.");
  } else {
    CORE_TRACE(4, kMethod, "InternetSetStatusCallback succeeded.");
  }

  // Returns once the thread has set itself up, successfully or not.
  Start();
  if (!m_initialized) return;
  m_cache.SetCoreWindow(GetSafeHwnd());
  if (KrSettings::IsAccountRegistered()) {
    CORE_RequestAccountUpdate();
  } else {
    CORE_TRACE(1, kMethod,
               "Client not registered. Waiting for registration to complete before requesting "
               "any account-details.");
  }
}

CMgmtCore::~CMgmtCore() {
  static constexpr const char* kMethod = "CMgmtCore::~CMgmtCore";
  CORE_TRACE(4, kMethod, "Enter");
  m_cache.SetCoreWindow(nullptr);
  if (m_initialized) {
    m_draining = true;
    CORE_TRACE(4, kMethod, "Calling KrStartShutdown()");
    if (KrStartShutdown() == 1) {
      // The client core's threads have ended, so every reply they announced is already queued
      // for the core thread. It handles those (status records only counted) up to this end
      // mark; the client core's own last reply (99) could only come once every stored reply was
      // taken, and one that is never taken must not keep the engine from ending.
      PostMessageA(GetSafeHwnd(), kCoreMessage, clientcore::KrShutdownId, kEndMark);
      const HANDLE thread = GetThreadHandle();
      if (thread != nullptr && WaitForSingleObject(thread, kShutdownWaitMs) == WAIT_TIMEOUT) {
        CORE_TRACE(1, kMethod,
                   "No shutdown reply after %lu ms; stopping the core thread and freeing the "
                   "client core without it",
                   static_cast<unsigned long>(kShutdownWaitMs));
      }
      Stop();
      CORE_TRACE(4, kMethod, "Calling KrShutdown()");
      if (KrShutdown() != 1)
        CORE_TRACE(5, kMethod, "Ooops: Reason: %s", "ERROR: Call to KrShutdown failed");
    } else {
      // No shutdown reply will come.
      Stop();
    }
  } else {
    Stop();
  }
  if (m_session != nullptr) {
    InternetCloseHandle(m_session);
    m_session = nullptr;
  }
}

std::string CMgmtCore::GetAccountId() const {
  std::lock_guard<std::mutex> hold(m_identityLock);
  return m_accountId;
}

std::string CMgmtCore::GetApplicationId() const {
  std::lock_guard<std::mutex> hold(m_identityLock);
  return m_appName + m_appVersion;
}

void CMgmtCore::SetApplication(const std::string& name, const std::string& version) {
  std::lock_guard<std::mutex> hold(m_identityLock);
  m_appName = name;
  m_appVersion = version;
}

std::string CMgmtCore::LookupLocalAddress() {
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return "";
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> hold(found, &freeaddrinfo);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    char text[INET_ADDRSTRLEN] = {0};
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return "";
    return text;
  }
  return "";
}

bool CMgmtCore::PostModifyAccount(HWND coreWindow, const std::string& email) {
  auto text = std::make_unique<std::string>(email);
  if (!PostMessageA(coreWindow, WM_INTERNAL_COM, 2, reinterpret_cast<LPARAM>(text.get())))
    return false;
  text.release();  // the core window frees it
  return true;
}

bool CMgmtCore::InitializeThread() {
  static constexpr const char* kMethod = "CMgmtCore::InitializeThread";
  CORE_TRACE(4, kMethod, "Thread started");
  try {
    if (!CThreadWindow::InitializeThread())
      throw std::runtime_error("Error: Failed to create core callback window");
    // The client core runs under the product's name whatever the add-in is called, so its
    // settings and the engine's are one key.
    const std::string product = GetProductId();
    CORE_TRACE(4, kMethod, "Calling KrInitialize(%s,...", product.c_str());
    if (KrInitialize(product.c_str(), GetSafeHwnd(), nullptr) != 1)
      throw std::runtime_error("Error: KrInitialize call failed");
    // Known from the start, not only after the first send.
    CheckConnection();
    m_initialized = true;
  } catch (const std::exception& e) {
    CORE_TRACE(5, kMethod, "Ooops: Reason: %s", e.what());
    m_initialized = false;
  } catch (...) {
    CORE_TRACE(5, kMethod, "Ooops: Unknownd exception caught");
    m_initialized = false;
  }
  return m_initialized;
}

bool CMgmtCore::IsFromThisProcess() {
  platform::MessageSender sender;
  return platform::GetMessageSender(&sender) && !sender.other_process &&
         sender.process_id == GetCurrentProcessId();
}

LRESULT CMgmtCore::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case kCoreMessage:
      case WM_INTERNAL_COM:
        // Their lParam may be a pointer: only this process may send them.
        if (!IsFromThisProcess()) {
          CORE_TRACE(1, "CMgmtCore::WindowProc",
                     "Message %u (wParam %lu) from another process dropped", message,
                     static_cast<unsigned long>(wParam));
          return 0;
        }
        return message == kCoreMessage ? OnCoreMessage(wParam, lParam)
                                       : OnInternalCom(wParam, lParam);
      case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        break;
      default:
        break;
    }
  } catch (...) {
    CORE_TRACE(5, "CMgmtCore::WindowProc", "Ooops: Unknown exception caught");
    return 0;
  }
  return CThreadWindow::WindowProc(message, wParam, lParam);
}

LRESULT CMgmtCore::OnCoreMessage(WPARAM type, LPARAM requestId) {
  if (type == clientcore::KrShutdownId && requestId == kEndMark) return OnKrShutdownID();
  if (m_draining.load() && IsPollRecord(type)) {
    // Shutting down: the records of status and account polls are left to KrShutdown, which
    // frees them. The messages keep their files as they are, and the next start's polls bring
    // the same statuses and account data again; applying a large outbox's backlog of them (each
    // account record rewrites the account's settings) would keep the engine from ending.
    // The rest of them leave the queue in one go; every other reply keeps its place before the
    // end mark.
    m_drained += 1 + platform::DropPostedMessages(GetSafeHwnd(), [](const MSG& queued) {
                   return queued.message == kCoreMessage && IsPollRecord(queued.wParam);
                 });
    return 0;
  }
  CORE_TRACE(4, "CMgmtCore::OnCoreMessage", "CoreMsgId: %d (%s)", static_cast<int>(type),
             GetCoreIdName(static_cast<DWORD>(type)).c_str());
  // The text lives in the client core's stored reply, which the fetch deletes: copy it first.
  const char* text = reinterpret_cast<const char*>(requestId);
  const std::string id = text != nullptr ? std::string(text) : std::string();
  switch (type) {
    case clientcore::KrStatusAccountInfoId:
      return OnKrStatusAccountInfoID(id);
    case clientcore::KrStatusMessageInfoId:
      return OnKrStatusMessageInfoID(id);
    case clientcore::KrStatusErrorId:
      return OnKrStatusErrorID(id);
    case clientcore::KrStatusSendMessageInfoId:
      return OnKrStatusSendMessageInfoID(id);
    case clientcore::KrShutdownId:
      return OnKrShutdownID();
    default:
      break;
  }
  if (m_scheduling->OnCoreMessage(type, id) != 0) m_admin.OnCoreMessage(type, id);
  return 0;
}

LRESULT CMgmtCore::OnKrShutdownID() {
  CORE_TRACE(4, "CMgmtCore::OnKrShutdownID", "Enter");
  if (m_drained > 0)
    CORE_TRACE(2, "CMgmtCore::OnKrShutdownID",
               "%lu status records left while shutting down; the next start asks again",
               static_cast<unsigned long>(m_drained));
  // The loop ends and destroys the window on its way out.
  SetEvent(GetStopEvent());
  return 0;
}

LRESULT CMgmtCore::OnInternalCom(WPARAM code, LPARAM argument) {
  CORE_TRACE(4, "CMgmtCore::OnInternalCom", "Enter: code %lu", static_cast<unsigned long>(code));
  switch (code) {
    case 0: {
      // Requests for a run that are already waiting are met by this one: everything their
      // senders changed was committed before they posted.
      MSG waiting;
      while (PeekMessageA(&waiting, GetSafeHwnd(), WM_INTERNAL_COM, WM_INTERNAL_COM, PM_NOREMOVE) &&
             waiting.wParam == 0)
        PeekMessageA(&waiting, GetSafeHwnd(), WM_INTERNAL_COM, WM_INTERNAL_COM, PM_REMOVE);
      return OnCacheUpdated();
    }
    case 1:
      m_admin.RequestCapability(nullptr);
      return 0;
    case 2:
      return OnModifyAccount(argument);
    case 3:
      m_subscriptionPosted = false;
      UpdateSubscription();
      return 0;
    default:
      return 0;
  }
}

void CMgmtCore::OnTimer(UINT_PTR id) {
  if (id != kRetryTimerId) return;
  KillTimer(GetSafeHwnd(), kRetryTimerId);
  if (CheckConnection()) {
    OnCacheUpdated();
    return;
  }
  CORE_TRACE(4, "CMgmtCore::OnTimer",
             "User's connection to the net is down, bailing out but resetting the timer for a "
             "new event in %d seconds.",
             static_cast<int>(kRetryElapseMs / 1000));
  SetTimer(GetSafeHwnd(), kRetryTimerId, kRetryElapseMs, nullptr);
}
