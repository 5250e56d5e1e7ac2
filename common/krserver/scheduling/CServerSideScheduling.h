// Scheduling on the messaging server: a message with a future send date is handed to the server,
// which sends it when its time comes. These operations fill one record each, call the client
// core's export (which only queues the request) and book the outcome on the cached message. The
// replies arrive later on the core window.
//
// Only used while the account's "ServerCapability" has bit 0x8; without it the wrappers do
// nothing and answer 0, and future messages wait in the engine's queue until they are due.
//
// Every request asks the client core for a fresh request identifier; only an add's identifier
// becomes the message's GUID. Change and delete never reuse the GUID, so two requests in flight
// for one message never share an identifier.
//
// Threads: any caller's thread; each call into the cache takes its lock for that call. Requests
// that change a message are made by the core thread only (the caller's rule, not checked here).
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class CKrMessage;
class CMsgCache;

class CServerSideScheduling {
 public:
  // What the requests take from their owner, the core window: its account identifier member,
  // the ApplicationID (name and version) and the local IP address, each read per request.
  struct Context {
    std::function<std::string()> accountId;
    std::function<std::string()> applicationId;
    std::function<std::string()> localAddress;
  };

  // The capability bit that offers scheduling on the server.
  static constexpr DWORD kSchedulingCapability = 0x8;
  // The end date sent with every scheduled message: none.
  static constexpr const char* kNoEndDate = "999912312359";

  CServerSideScheduling(CMsgCache& cache, Context context);
  CServerSideScheduling(const CServerSideScheduling&) = delete;
  CServerSideScheduling& operator=(const CServerSideScheduling&) = delete;
  virtual ~CServerSideScheduling() = default;

  // True when "ServerCapability" has bit 0x8, read anew on every call.
  virtual bool IsServerSchedulingSupported();

  // Each operation below answers the export's result (1 queued, 0 refused) or 0 when it did
  // nothing. `requestId`, when given, receives the identifier of a queued request.

  // Hands a PENDING message to the server (status 6, its GUID becomes the request identifier).
  virtual int AddMessage(CKrMessage* message, HWND replyWindow = nullptr,
                         std::string* requestId = nullptr);
  // Replaces the server's copy of a message in status 13 (status 14 then).
  int ChangeMessage(CKrMessage* message, std::string* requestId = nullptr);
  // Deletes the server's copy of a message with a server status, or of any message when forced
  // (status forced to 12 while the delete is in flight). The capability is not consulted: a copy
  // the server holds is deleted whatever the account offers now.
  int DeleteOnServer(CKrMessage* message, bool force, std::string* requestId = nullptr);
  // The user's delete from the list of scheduled messages; -1 on an unexpected failure.
  int DeleteMessage(int low, int high, HWND replyWindow, bool force);
  int DeleteScheduledMessage(int low, int high, bool force);
  // Asks for the server's scheduled messages (0/0: all of the account's).
  int RequestScheduledMessages(int low, int high, HWND replyWindow,
                               std::string* requestId = nullptr);
  // Asks for one scheduled message's data; the reply goes to the core window.
  virtual int RequestMessageStatus(int low, int high, std::string* requestId = nullptr);

  // The bare requests, whatever the message's status and the capability.
  int KrAddScheduled(CKrMessage* message, HWND replyWindow, std::string* requestId = nullptr);
  int KrChangeScheduled(CKrMessage* message, HWND replyWindow, std::string* requestId = nullptr);
  int KrDeleteScheduled(CKrMessage* message, HWND replyWindow, std::string* requestId = nullptr);
  int KrDeleteScheduledById(int low, int high, HWND replyWindow, std::string* requestId = nullptr);
  int KrGetScheduled(int low, int high, HWND replyWindow, std::string* requestId = nullptr);

  // A reply of the scheduling requests (types 22 to 25); non-zero when the type is not one.
  virtual LRESULT OnCoreMessage(WPARAM type, const std::string& requestId);

  // The send date as the server takes it: "YYYYMMDDhhmm", 12 digits.
  static std::string FormatSendDate(const FILETIME& time);
  // The account a message is scheduled under: its own, else the setting "AccountID".
  static std::string AccountOf(const CKrMessage& message);

 protected:
  CMsgCache& m_cache;
  Context m_context;
};
