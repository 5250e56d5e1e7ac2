// The envelopes the mail-client stand-in hands to the engine, built with the message model as the
// form server builds them: a pending SMS from the sender to the script's recipients, due now or
// the given seconds from now.
#pragma once

#include <string>

#include "tools/host/HostScript.h"

namespace krhost {

// A new entry id, unique across runs (the time, the process and a counter), as a mail store
// would give each new item its own.
std::string NewEntryId();

// The envelope of an "sms" command; sender may be empty (the engine's account then decides).
std::string BuildSmsEnvelope(const HostCommand& command, const std::string& entryId,
                             const std::string& sender);

// The same envelope with its text replaced (the cached message's identities stay in it).
std::string WithText(const std::string& envelope, const std::string& text);

}  // namespace krhost
