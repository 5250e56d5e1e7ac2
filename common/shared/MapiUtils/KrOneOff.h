// One-off address-book entry ids for phone numbers that match no contact, so a typed number can
// travel as a recipient like any other.
#pragma once

#include <string>
#include <utility>

#include "platform/mapi/mapi.h"

// The placeholder mail domain of one-off entries made for phone numbers: a reserved name that no
// mail system delivers to. The address book and the form server both use it, so one number gets
// one entry id wherever it is made.
inline constexpr const char* kKrOneOffDomain = "sms.invalid";

namespace MapiUtils {
namespace KrMapi {

// The one-off entry id for the number (display name the number, or "temp" for an empty one;
// address "<name>@sms.invalid") as (size, buffer the caller frees with MAPIFreeBuffer); (0, null)
// on any failure, which is logged. The session must have a default store.
std::pair<ULONG, LPENTRYID> CreateOneOff(IMAPISession* session, const std::string& number,
                                         const std::string& addressType);

}  // namespace KrMapi
}  // namespace MapiUtils
