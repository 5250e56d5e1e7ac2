/*
 * Each entry point carries one request object through its steps: a registration number is
 * converted in place, the exchange fills ResponseText, and the request's own ParseResponse reads
 * it. A failed step returns 0 at once, so parsing is reached only with a non-empty answer. The two
 * templates serve the different request classes through fields that are named alike.
 */
#include "clientcore/KrSyncRun.h"

#include "clientcore/KrCoreLog.h"

namespace clientcore {
namespace {

template <typename Request>
bool ConvertPhoneNumber(Request& request, const KrPhoneConverter& convert) {
  // An empty number passes unconverted, while a missing converter counts as a failed conversion.
  if (request.RegisterText[0].empty()) return true;
  const std::string msisdn = convert ? convert(request.RegisterText[0]) : std::string();
  if (msisdn.empty()) {
    request.ErrorLabel = "MSISDN ERROR";
    request.ErrorMessage = "Msisdn Error";
    return false;
  }
  request.RegisterText[0] = msisdn;
  return true;
}

template <typename Request>
int Exchange(Request& request, KrHttpSender& sender, const char* method) {
  // Clearing first keeps an earlier answer from being parsed as this one.
  request.ResponseText.clear();
  if (sender.Send(request) == 0 || request.ResponseText.empty()) {
    // The general error fills in only when no label is set, so an existing one stays.
    if (request.ErrorLabel.empty()) {
      request.ErrorLabel = "UNKNOWN ERROR";
      request.ErrorMessage = "Unknown error.";
    }
    return 0;
  }
  CoreLog(KrLogTarget::Thread, 16, method, "Returned from send.");
  return 1;
}

}  // namespace

int RequestChangeAccountDetails(KrRequestChangeAccountDetails& request, KrHttpSender& sender) {
  if (Exchange(request, sender, "KrRequestChangeAccountDetails::Request") == 0) {
    // The parse is skipped here, so the failure must be marked for callers that read IsError.
    request.IsError = 1;
    return 0;
  }
  return request.ParseResponse();
}

int RequestRegister(KrRequestRegister& request, KrHttpSender& sender,
                    const KrPhoneConverter& convert) {
  if (!ConvertPhoneNumber(request, convert)) return 0;
  if (Exchange(request, sender, "KrRequestRegister::Request") == 0) return 0;
  return request.ParseResponse();
}

int RequestQueryRegister(KrRequestQueryRegister& request, KrHttpSender& sender,
                         const KrPhoneConverter& convert) {
  if (!ConvertPhoneNumber(request, convert)) return 0;
  if (Exchange(request, sender, "KrRequestQueryRegister::Request") == 0) return 0;
  return request.ParseResponse();
}

}  // namespace clientcore
