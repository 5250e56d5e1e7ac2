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
// Replies (types 22 to 25) and error replies are matched to their request through the cache's
// request map, never by the server identifier (an error reply carries none).
//
// A wanted server delete is durable: the message is forced to MSGSTATUS_SERVER_RETRY_DELETE (15)
// and keeps its file until the server has deleted its copy; the core thread's run asks for the
// delete of every message in 15 (15 to 12 while it is in flight), and a delete that could not
// reach the server puts the message back to 15.
//
// Threads: any caller's thread; each call into the cache takes its lock for that call. Requests
// that change a message are made by the core thread only (the caller's rule, not checked here);
// the user's delete from the scheduled list only marks the message and asks the core for a run.
// The reply handlers run on the core thread; GetMessageResult and GetErrorResult on the page's.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class CKrMessage;
class CMsgCache;
class CScheduledMsgList;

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
  // The user's delete from the list of scheduled messages; -1 on an unexpected failure. A cached
  // message is marked for the delete (15) and the core is asked for a run; only a copy the cache
  // does not know is asked for here.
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

  // Deletes the server's copy of a message whose recipients all reached a final status; its
  // status stays as it is until the reply (10 on success, unchanged on failure). Core thread.
  int RequestCleanupDelete(CKrMessage* message, std::string* requestId = nullptr);

  // --- Replies (core thread) ---
  // A reply of the scheduling requests (types 22 to 25); non-zero when the type is not one.
  virtual LRESULT OnCoreMessage(WPARAM type, const std::string& requestId);
  LRESULT OnKrStatusAddScheduledInfoID(const std::string& requestId);
  LRESULT OnKrStatusChangeScheduledInfoID(const std::string& requestId);
  LRESULT OnKrStatusDeleteScheduledInfoID(const std::string& requestId);
  LRESULT OnKrStatusGetScheduledInfoID(const std::string& requestId);
  // An error reply (type 4) whose label and description were fetched: true when it answered one
  // of the scheduling requests (and was handled), false when it belongs to someone else.
  bool OnRequestError(const std::string& requestId, const std::string& label,
                      const std::string& description);

  // --- The scheduled-messages page (its own thread) ---
  // Fetches the list reply that reached the page's window into `list` (left as it was when the
  // reply cannot be fetched; the failure is traced). Answers 0.
  int GetMessageResult(const std::string& requestId, CScheduledMsgList& list);
  // Fetches an error reply that reached the page's window: an empty list with its error set.
  // Answers 0.
  int GetErrorResult(const std::string& requestId, CScheduledMsgList& list);

  // The user's text for an error label of a scheduling reply, from the text table. "Unsupported
  // operation" is known only in error replies.
  static std::string GetErrorText(const std::string& label, bool errorReply);
  // Whether the label says the request never reached the server (it is repeated).
  static bool IsConnectionFailure(const std::string& label);

  // The send date as the server takes it: "YYYYMMDDhhmm", 12 digits.
  static std::string FormatSendDate(const FILETIME& time);
  // The account a message is scheduled under: its own, else the setting "AccountID".
  static std::string AccountOf(const CKrMessage& message);

 protected:
  // The list reply's recipients' states applied to the cache, and the cleanup deletes it calls
  // for requested; throws when the reply cannot be fetched.
  void ApplyScheduledList(const std::string& requestId);

  CMsgCache& m_cache;
  Context m_context;
};
