/*
 * Runs one HTTP exchange per call of Send: it checks the request's class against its type id,
 * builds the body, lets Post deliver it, then reads the answer and hands it to the parser or
 * stores it in the request. Post owns the retry loop and the credential prompt, and
 * EnsureConnection reopens the connection whenever CloseAll has dropped it. The members
 * body_written_, unanswered_ and may_ask_for_password_ carry the state of the running exchange
 * between these methods, so one sender must not run two exchanges at once. Failures reach Send as
 * exceptions and are turned there into an error for the caller.
 */
#include "clientcore/KrHttpSender.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "clientcore/KrAppException.h"
#include "clientcore/KrCoreLog.h"
#include "clientcore/KrErrorState.h"
#include "clientcore/KrLogMask.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrRequests.h"
#include "clientcore/KrSyncRequests.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/base/filetime.h"
#include "platform/sync/time_counters.h"
#include "platform/sync/waits.h"

namespace clientcore {
namespace {

// With INTERNET_FLAG_NO_COOKIES WinINet leaves cookies alone, so the Cookie header that Send
// supplies is not mixed with stored ones. The secure set builds on this one and keeps the same
// behaviour.
constexpr DWORD kPlainFlags = INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr DWORD kSecureFlags = INTERNET_FLAG_SECURE | kPlainFlags;
constexpr DWORD kPromptFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                               FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                               FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

bool IsConnectionCode(int code) {
  return code == 4011 || code == 4013 || code == 4014;
}

// Decides where both the answer and an error go: true means into the request's own fields, false
// means to the parser.
bool IsSynchronous(int type) {
  return type == KrRequestRegisterId || type == KrRequestChangeAccountDetailsId ||
         type == KrRequestQueryRegisterId;
}

// The synchronous requests keep their error in their own fields.
void SetSyncError(KrRequest& request, const std::string& label, const std::string& message) {
  // A request of some other class matches none of the casts, and the error is then dropped
  // silently.
  if (auto* r = dynamic_cast<KrRequestRegister*>(&request)) {
    r->ErrorLabel = label;
    r->ErrorMessage = message;
  } else if (auto* q = dynamic_cast<KrRequestQueryRegister*>(&request)) {
    q->ErrorLabel = label;
    q->ErrorMessage = message;
  } else if (auto* c = dynamic_cast<KrRequestChangeAccountDetails*>(&request)) {
    c->ErrorLabel = label;
    c->ErrorMessage = message;
    c->IsError = 1;
  }
}

void SetResponseText(KrRequest& request, const std::string& text) {
  if (auto* r = dynamic_cast<KrRequestRegister*>(&request)) r->ResponseText = text;
  if (auto* q = dynamic_cast<KrRequestQueryRegister*>(&request)) q->ResponseText = text;
  if (auto* c = dynamic_cast<KrRequestChangeAccountDetails*>(&request)) c->ResponseText = text;
}

// The facts of a queued request that its answer needs.
struct AnswerFacts {
  std::string account_id, ip_address, language, application_id;
};

// Checks that the object really is of the class its type id promises. On a mismatch it returns
// false and leaves the facts unchanged, and Send refuses the request before anything goes out.
template <typename T>
bool KeepFacts(KrRequest& request, AnswerFacts& facts) {
  auto* r = dynamic_cast<T*>(&request);
  if (r == nullptr) return false;
  facts.account_id = r->AccountID;
  return true;
}

const char* WrongClassText(int type) {
  switch (type) {
    case KrRequestAccountStatusId:
      return "Error pRAS == NULL";
    case KrRequestSendMessageId:
      return "Error pRSM == NULL";
    case KrRequestSendMMSMessageId:
      return "Error pRSMMM == NULL";
    case KrRequestAddScheduledId:
    case KrRequestUpdateId:
    case KrRequestCapabilityId:
      return "Error pRASCH == NULL";
    case KrRequestChangeScheduledId:
      return "Error pRCSCH == NULL";
    case KrRequestDeleteScheduledId:
      return "Error pRDSCH == NULL";
    case KrRequestGetScheduledId:
      return "Error pRGSCH == NULL";
    default:
      return "LogNr: 21 | Unknown object, cant send data.";
  }
}

}  // namespace

// Only a single colon counts as a port separator: "srv:8080" gives srv and 8080, "srv" leaves the
// port alone, and a text with several colons, such as "::1", is taken whole as the host. On
// failure neither host nor port has been changed.
bool SplitHostPort(const std::string& text, std::string& host, INTERNET_PORT& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || text.find(':') != colon) {
    host = text;
    return true;
  }
  unsigned value = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, value);
  // The whole rest must be a number from 1 to 65535: "srv:" has no digits, "srv:80x" stops before
  // the end, and "srv:0" and "srv:70000" are out of range. A number too large for unsigned is
  // caught by the error code.
  if (first == last || error != std::errc() || end != last || value == 0 || value > 65535) {
    return false;
  }
  host = text.substr(0, colon);
  port = static_cast<INTERNET_PORT>(value);
  return true;
}

KrHttpSender::KrHttpSender(KrRegistry& registry, KrReplyParser* parser, HWND dialog_parent)
    : parser_(parser), dialog_parent_(dialog_parent) {
  const std::string host = registry.GetRemoteHost();
  document_path_ = registry.GetDocumentRoot() + registry.GetDocumentName();
  url_security_ = registry.GetUrlSecurity();
  // The default port must be set before SplitHostPort runs, because that function writes the port
  // only when the address names one.
  if (url_security_ == 2) {
    request_flags_ = kPlainFlags;
    port_ = 80;
  } else {
    request_flags_ = kSecureFlags;
    port_ = 443;
  }
  if (!SplitHostPort(host, remote_host_, port_)) {
    throw KrAppException(__FILE__, "KrHttpSender::KrHttpSender", __LINE__,
                         ("Bad server address in RemoteHost: " + host).c_str(), 1000022, 0);
  }
}

KrHttpSender::~KrHttpSender() {
  CloseAll();
}

// Static because WinINet calls it as a plain function; the context value brings back the sender,
// which is why EnsureConnection and Post both pass this.
void KrHttpSender::OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status == INTERNET_STATUS_REQUEST_SENT && context != 0)
    reinterpret_cast<KrHttpSender*>(context)->body_written_ = true;
}

void KrHttpSender::EnsureConnection() {
  // An open handle is reused only if host, port and flags all match those it was opened with. The
  // flags count too, so a handle opened for plain HTTP cannot serve a secure request.
  if (GetConnectionHandle() != nullptr &&
      (open_host_ != remote_host_ || open_port_ != port_ || open_flags_ != request_flags_)) {
    CloseAll();
  }
  if (GetConnectionHandle() != nullptr) return;
  OpenConnection(remote_host_, port_, "", "", INTERNET_SERVICE_HTTP, request_flags_,
                 reinterpret_cast<DWORD_PTR>(this));
  open_host_ = remote_host_;
  open_port_ = port_;
  open_flags_ = request_flags_;
  // Tells when a request's body has been written (the requests made below inherit it).
  InternetSetStatusCallback(GetConnectionHandle(), &KrHttpSender::OnStatus);
}

// Closes the request before the connection it belongs to. Each close has its own try, so a failure
// of the first does not skip the second, and a QException is swallowed because this runs in the
// destructor and inside catch blocks, where it would end the process or hide the first failure.
void KrHttpSender::CloseAll() {
  try {
    if (GetRequestHandle() != nullptr) CloseHttpRequest();
  } catch (const QException&) {
  }
  try {
    if (GetConnectionHandle() != nullptr) CloseConnection();
  } catch (const QException&) {
  }
}

bool KrHttpSender::AskForCredentials() {
  if (!may_ask_for_password_) return false;
  // The dialog works on the request that was refused, so the request handle must still be open
  // here.
  const DWORD answer = InternetErrorDlg(dialog_parent_, GetRequestHandle(),
                                        ERROR_INTERNET_INCORRECT_PASSWORD, kPromptFlags, nullptr);
  if (answer != ERROR_INTERNET_FORCE_RETRY) {
    // Cancelled (or anything but retry): one last attempt without asking, then never again.
    may_ask_for_password_ = false;
    return false;
  }
  return true;
}

namespace {

// Gives 9:05:03 and 7 ms as 09:05:03.007, twelve characters and a terminator, which fits the
// buffer.
std::string ClockText(const SYSTEMTIME& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond,
                t.wMilliseconds);
  return text;
}

}  // namespace

// Leaves the loop with the request handle open, so that Send can read the answer from it. Only a
// QNetException is handled for a retry; other exceptions pass straight to the caller. Rounds that
// show the credential prompt do not count as retries.
void KrHttpSender::Post(const std::string& header, const std::string& body, bool mms) {
  const char* method = mms ? "KrHttpSender::SendMMS" : "KrHttpSender::Send";
  CoreLog(KrLogTarget::Thread, 16, method, mms ? "Enter SendMMS 2" : "Enter Send 2");
  if (!CoreLogWants(KrLogTarget::Data, 16)) {
    // The data log drops these entries: their masked copies of the body are not made.
  } else if (mms) {
    CoreLog(KrLogTarget::Data, 16, method, "Start Dumping Data");
    CoreLog(KrLogTarget::Data, 16, method, header);
    CoreLog(KrLogTarget::Data, 16, method, MaskRequestBodyForLog(body));
    CoreLog(KrLogTarget::Data, 16, method, "End Dumping Data");
  } else {
    CoreLog(KrLogTarget::Data, 16, method, "Header: " + header);
    CoreLog(KrLogTarget::Data, 16, method, "Body: " + MaskRequestBodyForLog(body));
  }
  int retries = 0;
  // A cancelled prompt holds for this exchange only; the next one may ask again.
  may_ask_for_password_ = true;
  for (;;) {
    try {
      EnsureConnection();
      // Cleared for each attempt; otherwise a body written by an earlier attempt would make a
      // later time-out look like an unanswered request and end the retries.
      body_written_ = false;
      const int sent = SendHttpRequest(header, document_path_, request_flags_, "POST", body,
                                       nullptr, reinterpret_cast<DWORD_PTR>(this));
      if (sent == 2) {
        CoreLog(KrLogTarget::Dispatch, 1, method,
                "LogNr: 7 | Multiple open tries on OpenConnection or SendHttpRequest, shutting "
                "down thread.");
        throw KrAppException(__FILE__, method, __LINE__, 1000017, 0);
      }
      DWORD status = 0;
      DWORD length = sizeof(status);
      if (!HttpQueryInfoA(GetRequestHandle(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                          &status, &length, nullptr)) {
        // An unreadable status counts as "not 407", so the exchange goes on to read the answer.
        status = 0;
      }
      if (status == 407 && may_ask_for_password_) {
        CoreLog(KrLogTarget::Thread, 16, method, "Ask for Proxy password");
        // The result is not needed: a cancelled prompt has cleared may_ask_for_password_, so the
        // next round makes its attempt and a second 407 leaves the loop as an ordinary answer.
        AskForCredentials();
        CloseAll();
        continue;
      }
      break;
    } catch (const QNetException& e) {
      const int win32 = e.GetFirstInfo().GetWin32ErrorCode();
      if ((win32 == ERROR_INTERNET_INCORRECT_PASSWORD ||
           win32 == ERROR_INTERNET_INCORRECT_USER_NAME) &&
          may_ask_for_password_) {
        // The prompt needs the request it is about: ask before the handles are closed.
        CoreLog(KrLogTarget::Thread, 16, method, "InternetErrorDlg");
        AskForCredentials();
        CloseAll();
        continue;
      }
      // Every retry starts from a fresh connection, since the old one may be what failed.
      CloseAll();
      if (body_written_ && win32 == ERROR_INTERNET_TIMEOUT) {
        // The server has the whole request and may have carried it out: sending it again could
        // deliver the message twice.
        CoreLog(KrLogTarget::Dispatch, 1, method,
                "No answer in time after the request was written; it is not sent again.");
        unanswered_ = true;
        // The caught exception is const, so a copy takes the extra place. Send still finds the
        // original codes through GetFirstInfo.
        QNetException copy = e;
        copy.AddInfo(__FILE__, method, __LINE__, "", 0, 0);
        throw copy;
      }
      // With five attempts, the fifth failure arrives with retries at 4 and is thrown; the four
      // before it each wait 50 ms, 200 ms in all.
      if (retries + 1 >= kSendAttempts) {
        CoreLog(KrLogTarget::Thread, 16, method, "Tried 3 times throwing");
        QNetException copy = e;
        copy.AddInfo(__FILE__, method, __LINE__, "", 0, 0);
        throw copy;
      }
      CoreLog(KrLogTarget::Thread, 16, method,
              "Sleeping for 50ms and then retrying: " + std::to_string(retries) +
                  " Win32 error code: " + std::to_string(win32));
      Sleep(50);
      ++retries;
    }
  }
  CoreLog(KrLogTarget::Thread, 16, method, mms ? "Leave SendMMS 2" : "Leave Send 2");
}

int KrHttpSender::Send(KrRequest& request) {
  const char* kMethod = "KrHttpSender::Send";
  CoreLog(KrLogTarget::Thread, 16, kMethod, "Enter Send");
  // The sender serves many requests, so a mark left by an earlier exchange would turn this one's
  // failure into "May have been sent".
  unanswered_ = false;
  const int type = request.TypeId;
  const bool sync = IsSynchronous(type);
  std::string body;
  AnswerFacts facts;
  facts.ip_address = request.IPAddress;
  facts.language = request.Language;
  facts.application_id = request.ApplicationID;
  // Stays true for the register, query, account-change and error-log types, whose class is not
  // checked here and whose account id stays empty in the facts.
  bool known = true;
  switch (type) {
    case KrRequestAccountStatusId:
      known = KeepFacts<KrRequestAccountStatus>(request, facts);
      break;
    case KrRequestSendMessageId:
      known = KeepFacts<KrRequestSendMessage>(request, facts);
      break;
    case KrRequestSendMMSMessageId:
      known = KeepFacts<KrRequestSendMMSMessage>(request, facts);
      if (known) CoreLog(KrLogTarget::Thread, 16, kMethod, "Enter SendMMS");
      break;
    case KrRequestAddScheduledId:
      known = KeepFacts<KrRequestAddScheduled>(request, facts);
      break;
    case KrRequestChangeScheduledId:
      known = KeepFacts<KrRequestChangeScheduled>(request, facts);
      break;
    case KrRequestDeleteScheduledId:
    case KrRequestGetScheduledId:
      known = KeepFacts<KrRequestScheduledById>(request, facts);
      break;
    case KrRequestUpdateId:
      known = KeepFacts<KrRequestUpdate>(request, facts);
      break;
    case KrRequestCapabilityId:
      known = KeepFacts<KrRequestCapability>(request, facts);
      break;
    case KrRequestRegisterId:
    case KrRequestErrorLogId:
    case KrRequestChangeAccountDetailsId:
    case KrRequestQueryRegisterId:
      break;
    default:
      known = false;
  }
  // The caller hears of a failure: a synchronous request in its own fields (`sync_label` and
  // `sync_message`), any other by an error reply (`label` and `message`).
  const auto report = [&](const std::string& sync_label, const std::string& sync_message,
                          const std::string& label, const std::string& message) {
    if (sync)
      SetSyncError(request, sync_label, sync_message);
    else if (parser_ != nullptr)
      parser_->CreateError(request.Guid, label, message, request.NotifyWindow);
  };
  // Used only before Post, so a result of 0 means that nothing went to the server. Every later
  // outcome, failed or not, returns 1.
  const auto fail_unsendable = [&]() {
    CoreLog(KrLogTarget::Dispatch, 1, kMethod, WrongClassText(type));
    report("UNKNOWN ERROR", "Unknown error.", "Unsupported request",
           "The request could not be sent");
    return 0;
  };
  if (!known) return fail_unsendable();

  const auto location = [&] {
    return "\n Host: " + remote_host_ + ":" + std::to_string(port_) +
           "\n DocName: " + document_path_;
  };
  try {
    // Building the text is inside the try, so an exception thrown while writing the header or the
    // request line is reported to the caller like a network failure.
    WriteRequestHeader(body, request);
    if (CoreLogWants(KrLogTarget::Thread, 16))
      CoreLog(KrLogTarget::Thread, 16, kMethod, "Req type: " + std::to_string(type));
    if (!AppendRequestLineOf(request, body)) return fail_unsendable();
    // The times are read only for the entries that keep them.
    const bool test_line = CoreLogWants(KrLogTarget::Test, 4);
    const bool timed = test_line || CoreLogWants(KrLogTarget::Thread, 16);
    SYSTEMTIME started_at{};
    DWORD started = 0;
    if (timed) {
      GetSystemTime(&started_at);
      started = GetTickCount();
    }
    Post(kSessionCookieHeader, body, type == KrRequestSendMMSMessageId);
    if (timed) {
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
      // gives 32 ms. The span covers Post with its retries, pauses and prompts, but not the
      // reading of the answer below.
      const DWORD elapsed = GetTickCount() - started;
      SYSTEMTIME ended_at{};
      GetSystemTime(&ended_at);
      // One line per exchange in the test log: when it ran, how long it took, which request.
      if (test_line)
        CoreLog(KrLogTarget::Test, 4, kMethod,
                ClockText(started_at) + " | " + ClockText(ended_at) + " | " +
                    std::to_string(elapsed) + " | " + request.Guid + " | " + std::to_string(type));
      CoreLog(KrLogTarget::Thread, 16, kMethod, "InterNet time: " + std::to_string(elapsed));
    }
    std::string headers, answer;
    // This lies outside Post's retry loop, so a failure while reading goes to the catch blocks and
    // the request is not posted again.
    GetHttpResponse(headers, answer);
    const bool data_log = CoreLogWants(KrLogTarget::Data, 16);
    if (sync) {
      // Drops the last character of the headers before the answer is joined on; the test matters
      // because pop_back on an empty string is undefined.
      if (!headers.empty()) headers.pop_back();
      SetResponseText(request, headers + answer);
      if (data_log)
        CoreLog(KrLogTarget::Data, 16, kMethod, "Response: " + MaskReplyForLog(headers + answer));
    } else if (data_log) {
      CoreLog(KrLogTarget::Data, 16, kMethod, "Response header: " + headers);
      CoreLog(KrLogTarget::Data, 16, kMethod, "Response body: " + MaskReplyForLog(answer) + "\n\n");
    }
    if (!sync) {
      if (parser_ != nullptr) {
        // The Guid and the window travel with the answer so that the reply can be matched to its
        // request. Synchronous answers skip this step and stay unparsed in ResponseText.
        parser_->Parse(headers, answer, request.Guid, facts.account_id, facts.ip_address,
                       facts.language, facts.application_id, request.NotifyWindow);
      }
    }
    // The request is done with; the connection stays for the next exchange.
    CloseHttpRequest();
    CoreLog(KrLogTarget::Thread, 16, kMethod, "Leave Send");
    return 1;
  } catch (const QException& e) {
    // After a failure the state of the handles is unknown, so both are closed and the next
    // exchange opens a new connection.
    CloseAll();
    const QExceptionInfo& first = e.GetFirstInfo();
    const int code = first.GetErrorCode();
    CoreLogException(KrLogTarget::Dispatch, e);
    // Must come before the tests on the code: a time-out could otherwise be reported as a plain
    // failure, and the user would send the message a second time.
    if (unanswered_) {
      report("MAY HAVE BEEN SENT", kMayHaveBeenSentText, kMayHaveBeenSentLabel,
             kMayHaveBeenSentText);
      return 1;
    }
    if (IsConnectionCode(code)) {
      CoreLog(KrLogTarget::Dispatch, 1, kMethod,
              "LogNr: 9 | Unknown error while trying to connect to the server, shutting down "
              "thread1." +
                  location());
      report("SERVER NOT FOUND", "Could not connect to server", "Server not found",
             "Could not connect to server");
      return 1;
    }
    // The server did answer, but without an operation line. A synchronous request with this code
    // falls through to the general report below.
    if (code == 1000050 && !sync) {
      if (parser_ != nullptr) {
        parser_->CreateError(request.Guid, "Unsupported operation",
                             "The header included no operation response", request.NotifyWindow);
      }
      return 1;
    }
    CoreLog(KrLogTarget::Dispatch, 1, kMethod,
            "LogNr: 9 | Unknown error while trying to connect to the server, shutting down "
            "thread2." +
                location());
    // The caller hears back; the thread goes on.
    report("UNKNOWN ERROR", "Unknown error.", "UNKNOWN ERROR",
           first.GetDescription().empty() ? "Unknown error." : first.GetDescription());
    // Only this general case and the one below fill the process's last-error slot; the cases that
    // returned earlier leave it as it was.
    KrReportSenderError(code, first.GetDescription(), first.GetWin32ErrorCode());
    return 1;
  } catch (const std::exception& e) {
    // Also reached by failures from outside the network layer, such as a failed allocation. The
    // caller gets a general text, and the real one goes to the main log only.
    CloseAll();
    CoreLog(KrLogTarget::Thread, 16, kMethod, "STL Exception Leave");
    CoreLog(KrLogTarget::Main, 1, kMethod, std::string("STL Exception exception: ") + e.what());
    report("UNKNOWN ERROR", "Unknown error.", "UNKNOWN ERROR", "Unknown error.");
    KrReportSenderError(1, "Unknown exception", 0);
    return 1;
  }
}

}  // namespace clientcore
