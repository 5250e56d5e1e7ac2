/*
 * Turns a server's HTTP reply into status objects and hands them to the sink. Parse looks at the
 * HTTP status first: 200 leads to the body, any other to a server error. The body is read as
 * "keyword: data" lines, where the keyword's number selects the head line, which steers the
 * waiting times through the optional hooks, or a status line, whose records become results.
 * Results for the request pass through Deliver, which lets one through per body, while account and
 * message records go straight to the sink under GUIDs of their own.
 */
#include "clientcore/KrReplyParser.h"

#include <string_view>

#include "clientcore/KrAppException.h"
#include "clientcore/KrCoreLog.h"
#include "clientcore/KrResults.h"
#include "clientcore/KrWireText.h"

namespace clientcore {
namespace {

// Changes only 'a' to 'z', whatever the locale, so bytes above 127 pass through as they are.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Identifiers are ASCII: letters compare without case, every other byte as it is.
bool SameGuid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace

// Refers to the caller's texts: it lives only for one call of ParseAndCreateObjects.
struct KrReplyParser::Request {
  const std::string &guid, &account_id, &ip_address, &language, &application_id;
  HWND notify_window = nullptr;
  bool delivered = false;  // a result under the request's GUID has gone to the sink
};

// The hooks may be null; the uses below check for that. Keywords are stored without their version
// digits, so "rspsend" matches whichever two digits follow it, and "rspsendmm" shares its number 6
// and thus its handling.
KrReplyParser::KrReplyParser(KrStatusSink& sink, KrRerequestHooks* rerequest)
    : sink_(sink), rerequest_(rerequest) {
  keywords_ = {{"rsphead", 1},
               {"rspaccstatus", 2},
               {"rspmsgstatus", 3},
               {"rspsend", 6},
               {"rspsendmm", 6},
               {"rspchange", 11},
               {"rspregister", 12},
               {"rspspmsg", 13},
               {"rspaccountchange", 15},
               {"rspaddscheduled", 22},
               {"rspchangescheduled", 23},
               {"rspdeletescheduled", 24},
               {"rspgetscheduled", 25},
               {"rspupdate", 28},
               {"rspcapability", 29},
               // Header names less their last two characters: header lines that reach the body
               // are skipped.
               {"Content-Ty", 0},
               {"Da", 0},
               {"Serv", 0},
               {"Transfer-Encodi", 0},
               {"Connecti", 0},
               {"Keep-Ali", 0},
               {"Cache-Contr", 0},
               {"prag", 0},
               {"Last-Modifi", 0},
               {"Expir", 0}};
}

int KrReplyParser::GetHttpStatus(const std::string& status_line) {
  return HttpStatusOf(status_line);
}

// Only 200 counts as success; even another 2xx status gives an error result. The exception for a
// body without an operation line passes through to the caller, with no result written for it here.
void KrReplyParser::Parse(const std::string& header, const std::string& body,
                          const std::string& guid, const std::string& account_id,
                          const std::string& ip_address, const std::string& language,
                          const std::string& application_id, HWND notify_window) {
  CoreLog(KrLogTarget::Thread, 16, "KrReplyParser::Parse", "Enter");
  int status = GetHttpStatus(header);
  if (status == 200)
    ParseAndCreateObjects(body, guid, account_id, ip_address, language, application_id,
                          notify_window);
  else
    CreateServerError(guid, status);
}

// A status of -1 stands for a header without a usable status. Apart from that only 500 has a text
// of its own: 404 and 503 both read "Server not avail". The error goes directly to the sink, since
// no body is parsed on this path and nothing else can have been delivered by this call.
void KrReplyParser::CreateServerError(const std::string& guid, int http_status) {
  auto error = std::make_unique<KrStatusError>();
  if (http_status == -1)
    error->Set(guid, "Bad server response", "Bad HTTP header.");
  else if (http_status == 500)
    error->Set(guid, "Server Error", "Server Error");
  else
    error->Set(guid, "Server not avail", "Server not avail");
  sink_.Write(std::move(error));
}

// Logs the failure and files it under the request's GUID, with the window to notify, for failures
// found outside the parsing of a body. It bypasses Deliver, so the caller must see to it that the
// request gets no second result.
void KrReplyParser::CreateError(const std::string& guid, const std::string& label,
                                const std::string& message, HWND notify_window) {
  CoreLog(KrLogTarget::Dispatch, 1, "KrReplyParser::CreateError",
          "GUID: " + guid + "\n" + label + "\n" + message);
  auto error = std::make_unique<KrStatusError>();
  error->Set(guid, label, message, notify_window);
  sink_.Write(std::move(error));
}

void KrReplyParser::Deliver(std::unique_ptr<KrRequest> object, Request& request) {
  // One answer gives one result per request: a repeated record or line would store a second
  // object under the same GUID, which the caller could never collect.
  if (request.delivered) {
    CoreLog(KrLogTarget::Dispatch, 1, "KrReplyParser::ParseStatus",
            "LogNr: 18 | Further result for one request ignored\n\tGUID: " + request.guid);
    return;
  }
  // Set before the write, so the first result wins even if the sink throws. A result refused above
  // is destroyed with `object`.
  request.delivered = true;
  sink_.Write(std::move(object));
}

void KrReplyParser::ParseAndCreateObjects(const std::string& body, const std::string& guid,
                                          const std::string& account_id,
                                          const std::string& ip_address,
                                          const std::string& language,
                                          const std::string& application_id, HWND notify_window) {
  Request request{guid, account_id, ip_address, language, application_id, notify_window};
  bool operation_seen = false;
  // A view into `body`, as are the keywords and data cut from it; no text is copied until a record
  // or log line needs it.
  std::string_view rest = body;
  while (true) {
    std::string_view raw = CutToken(rest, ": ");
    // Nothing is left after the keyword, so the body has ended. A body that is empty, or holds
    // only a head line or skipped header lines, has shown no operation by now and throws.
    if (rest.empty()) {
      if (!operation_seen)
        throw KrAppException("KrReplyParser", "ParseAndCreateObjects", 369,
                             "The header included no operation response", kNoOperationLine, 0);
      return;
    }
    // The keyword ended at the first ": ", so data may hold that pair itself: "rspsend01: a: b"
    // gives the data "a: b".
    const std::string_view data = CutToken(rest, "\r\n");
    // The server's keywords end in a two-digit version; a shorter keyword names nothing.
    int id = -1;
    const std::string_view keyword = raw.size() >= 2 ? KeywordWithoutVersion(raw) : raw;
    if (raw.size() >= 2) {
      auto it = keywords_.find(keyword);
      if (it != keywords_.end()) id = it->second;
    }
    switch (id) {
      case 0:
        break;
      case 1:
        // An error in the head line is already the request's result, so the remaining lines are
        // dropped and the missing operation line does not throw.
        if (!ParseHead(data, request)) return;
        break;
      case 2:
      case 3:
      case 6:
      case 22:
      case 23:
      case 24:
      case 25:
      case 28:
      case 29:
        operation_seen = true;
        ParseStatus(data, id, request);
        break;
      case 11:
      case 12:
      case 13:
        // These answers are accepted as the operation line, but no result object is made from them
        // here.
        operation_seen = true;
        break;
      default:
        // An unknown keyword still counts as an operation line: it is logged, and the body does
        // not fail for lack of one.
        operation_seen = true;
        CoreLog(KrLogTarget::Dispatch, 1, "KrReplyParser::ParseAndCreateObjects",
                "LogNr: 14 | Body keyword unknown\n\tKeyword: " + std::string(keyword) + " " +
                    std::string(data));
        break;
    }
  }
}

// Reads either a comma-separated list of waiting times or, after ",ERROR,", an error text that
// becomes the request's result. Returns false only for the error, which ends the parsing.
bool KrReplyParser::ParseHead(std::string_view data, Request& request) {
  if (data.empty()) return true;
  std::string_view rest = data;
  std::string_view intervals = CutToken(rest, ",ERROR,");
  if (!rest.empty()) {
    auto error = std::make_unique<KrStatusError>();
    error->SetData(request.guid, std::string(rest));
    Deliver(std::move(error), request);
    return false;
  }
  if (rerequest_ == nullptr) return true;
  int n = rerequest_->GetHeadReplyCount();
  // A negative count would keep the loop from reading an interval and set the waiting time to 0.
  if (n < 0) n = 0;
  int cut = 0;
  int value = 0;
  // Picks the interval for this reply, the one after the `n` already used, or the last when the
  // list is shorter. With "5,10,30" and n = 1 it stops at cut = 2 and value = 10. The next reply
  // takes 30, and later ones stay at 30 with the count at 3.
  while (!intervals.empty() && cut < n + 1) {
    value = IntegerValue(CutToken(intervals, ","));
    ++cut;
  }
  // Only the first interval becomes the base time, to which a send result returns the waiting
  // time.
  if (cut == 1) rerequest_->SetBaseWaitTime(value);
  rerequest_->SetHeadReplyCount(cut);
  rerequest_->SetNewTimeToWait(value);
  return true;
}

void KrReplyParser::ParseStatus(std::string_view data, int id, Request& request) {
  const char* method = "KrReplyParser::ParseStatus";
  // Only logs: a result whose parsing failed is delivered all the same, so the request still gets
  // an answer. It reads the result and must therefore run before the object is moved away.
  auto report = [&](bool ok, const KrRequest& result) {
    if (!ok)
      CoreLog(KrLogTarget::Dispatch, 1, method,
              "LogNr: 18 | Parsing failed\n\tInputData: " + std::string(data));
    else if (CoreLogWants(KrLogTarget::Thread, 8))
      CoreLog(KrLogTarget::Thread, 8, method,
              "Type: " + std::to_string(id) + "| GUID: " + result.Guid);
  };
  // The data goes to the parser whole, because the loop below would cut it at each ";".
  if (id == KrStatusGetScheduledInfoId) {
    auto result = std::make_unique<KrStatusGetScheduledInfo>();
    bool ok = result->SetData(request.guid, std::string(data), request.notify_window);
    report(ok, *result);
    Deliver(std::move(result), request);
    return;
  }
  std::string_view records = data;
  // Runs at least once, so empty data still yields a result for the request. For the types filed
  // under the request's GUID, "a;b" is parsed twice but only the first result is delivered.
  do {
    std::string record(CutToken(records, ";"));
    switch (id) {
      case KrStatusAccountInfoId: {
        auto result = std::make_unique<KrStatusAccountInfo>();
        // These records do not answer the request by its GUID: each gets a new one and skips
        // Deliver, so "a;b" gives two results.
        report(result->SetData(NewRequestGuidText(), record), *result);
        sink_.Write(std::move(result));
        break;
      }
      case KrStatusMessageInfoId: {
        auto result = std::make_unique<KrStatusMessageInfo>();
        report(result->SetData(NewRequestGuidText(), record), *result);
        sink_.Write(std::move(result));
        break;
      }
      case KrStatusSendMessageInfoId: {
        auto result = std::make_unique<KrStatusSendMessageInfo>();
        bool ok = result->SetData(record);
        // The result is filed under the GUID the server names: it must be a request identifier
        // and the one of the request answered, or the caller would never hear back (and another
        // request's result could be overwritten).
        const bool own_result =
            IsRequestGuidText(result->Guid) && SameGuid(result->Guid, request.guid);
        // An error already set in the result keeps its own label and message; only an apparent
        // success under a foreign or malformed GUID is turned into a parse error.
        if (result->IsError == 0 && !own_result) {
          result->IsError = 1;
          result->ErrorLabel = "Parse Error";
          result->ErrorMessage = "Failed to parse HTTP header";
          ok = false;
        }
        // Replaces whatever GUID the record named, after the comparison above has used it, so that
        // the failure too reaches the request.
        result->Guid = request.guid;
        report(ok, *result);
        // A message id of this request's result is followed even when another field of the
        // record failed: the message went out under that id.
        if (own_result && rerequest_ != nullptr && !request.delivered) {
          // The id is split in two halves and counts as absent only when both are 0; high 0 with
          // low 7 is followed.
          if (result->MsgIdHigh != 0 || result->MsgIdLow != 0)
            rerequest_->SetNewMsgId(result->MsgIdLow, result->MsgIdHigh, request.account_id,
                                    request.language, request.ip_address, request.application_id,
                                    0);
        }
        if (rerequest_ != nullptr) {
          // With the count at 0, the next head line starts again at its first interval, and until
          // then the base time applies. This happens for a failed record too.
          rerequest_->SetHeadReplyCount(0);
          rerequest_->SetNewTimeToWait(rerequest_->GetBaseWaitTime());
        }
        Deliver(std::move(result), request);
        break;
      }
      case KrStatusAddScheduledInfoId: {
        auto result = std::make_unique<KrStatusAddScheduledInfo>();
        // The GUID comes from the request and not from the record, so no ownership check is needed
        // here or in the cases below.
        report(result->SetData(request.guid, record, request.notify_window), *result);
        Deliver(std::move(result), request);
        break;
      }
      case KrStatusChangeScheduledInfoId: {
        auto result = std::make_unique<KrStatusChangeScheduledInfo>();
        report(result->SetData(request.guid, record, request.notify_window), *result);
        Deliver(std::move(result), request);
        break;
      }
      case KrStatusDeleteScheduledInfoId: {
        auto result = std::make_unique<KrStatusDeleteScheduledInfo>();
        report(result->SetData(request.guid, record, request.notify_window), *result);
        Deliver(std::move(result), request);
        break;
      }
      case KrStatusUpdateInfoId: {
        auto result = std::make_unique<KrStatusUpdateInfo>();
        report(result->SetData(request.guid, record, request.notify_window), *result);
        Deliver(std::move(result), request);
        break;
      }
      case KrStatusCapabilityInfoId: {
        auto result = std::make_unique<KrStatusCapabilityInfo>();
        report(result->SetData(request.guid, record, request.notify_window), *result);
        Deliver(std::move(result), request);
        break;
      }
      default:
        return;
    }
  } while (!records.empty());
}

}  // namespace clientcore
