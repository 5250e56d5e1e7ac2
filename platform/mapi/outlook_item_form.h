// The mail client's item window as the stand-in shows it: a top-level window on the calling
// thread titled "<name> - Contact" (or "- Message"), one label and value per field and a Close
// button. It is not modal, as the mail client's own window is not; closing it destroys it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/types.h"

namespace platform::mapi {

using ItemFormFields = std::vector<std::pair<std::string, std::string>>;  // label, value

// The window, or null when it could not be made.
HWND ShowOutlookItemForm(const std::string& title, const ItemFormFields& fields);

}  // namespace platform::mapi
