// Turns the server's answer to a queued request into result objects and hands each to the status
// queue; builds the error results for answers that are not "200" and for connection failures;
// feeds the account re-request timer with the head line's poll intervals and the message-id
// watermark of sent messages.
//
// One parser serves every dispatch thread: it only reads its keyword map and keeps no state
// between calls; the status sink and the re-request hooks lock themselves.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "clientcore/KrRequest.h"

namespace clientcore {

// The status queue as the parser sees it: takes ownership of every object written.
class KrStatusSink {
 public:
  virtual ~KrStatusSink() = default;
  virtual void Write(std::unique_ptr<KrRequest> object) = 0;
};

class KrReplyParser {
 public:
  // `rerequest` may be null (nothing listens to the poll intervals).
  KrReplyParser(KrStatusSink& sink, KrRerequestHooks* rerequest);
  virtual ~KrReplyParser() = default;

  // The whole answer: headers (status line first) and body.
  void Parse(const std::string& header, const std::string& body, const std::string& guid,
             const std::string& account_id, const std::string& ip_address,
             const std::string& language, const std::string& application_id, HWND notify_window);

  // The line loop; throws KrAppException 1000050 when the body holds no operation line.
  void ParseAndCreateObjects(const std::string& body, const std::string& guid,
                             const std::string& account_id, const std::string& ip_address,
                             const std::string& language, const std::string& application_id,
                             HWND notify_window);

  void CreateError(const std::string& guid, const std::string& label, const std::string& message,
                   HWND notify_window);
  void CreateServerError(const std::string& guid, int http_status);
  static int GetHttpStatus(const std::string& status_line);

 private:
  struct Request;  // the answered request's facts and what this answer has delivered
  bool ParseHead(std::string_view data, Request& request);
  void ParseStatus(std::string_view data, int id, Request& request);
  // Hands an object keyed by the request's GUID to the sink, once per answer.
  void Deliver(std::unique_ptr<KrRequest> object, Request& request);

  KrStatusSink& sink_;
  KrRerequestHooks* rerequest_;
  std::map<std::string, int, std::less<>> keywords_;
};

}  // namespace clientcore
