// Credentials never reach a log in clear: the authentication field of every request line (the
// unique string and the account's AuthId), the unique string of the registration line and the
// AuthId of a registration answer are masked before a body or an answer is logged.
#pragma once

#include <string>

namespace clientcore {

// A request body (header line, request line, possibly an MMS document) fit for a log.
std::string MaskRequestBodyForLog(const std::string& body);
// An answer (headers and body) fit for a log.
std::string MaskReplyForLog(const std::string& reply);

}  // namespace clientcore
