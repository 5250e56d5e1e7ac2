// Runs the synchronous requests on the caller's thread: the phone-number step of the registration
// requests, the exchange through the given sender, then the request's own parse. A failed
// exchange leaves its error in the request's ErrorLabel and ErrorMessage.
#pragma once

#include <functional>
#include <string>

#include "clientcore/KrHttpSender.h"
#include "clientcore/KrSyncRequests.h"

namespace clientcore {

// Local number to MSISDN; "" when it cannot be converted.
using KrPhoneConverter = std::function<std::string(const std::string&)>;

// 1 when the answer was parsed (IsError tells the outcome), 0 when nothing came back.
int RequestChangeAccountDetails(KrRequestChangeAccountDetails& request, KrHttpSender& sender);
// ParseResponse's result, or 0 with ErrorLabel and ErrorMessage set.
int RequestRegister(KrRequestRegister& request, KrHttpSender& sender,
                    const KrPhoneConverter& convert);
int RequestQueryRegister(KrRequestQueryRegister& request, KrHttpSender& sender,
                         const KrPhoneConverter& convert);

}  // namespace clientcore
