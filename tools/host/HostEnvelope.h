// The envelopes the mail-client stand-in hands to the engine, built with the message model as the
// form server builds them: a pending SMS from the sender to the script's recipients, due now or
// the given seconds from now.
#pragma once

#include <string>

#include "tools/host/HostScript.h"

namespace krhost {

// The entry id of the stand-in's outbox folder, the parent of every message it hands in.
inline constexpr const char kHostFolderEntryId[] = "0000HOSTOUTBOX";

// A new entry id, unique across runs (the time, the process and a counter), as a mail store
// would give each new item its own.
std::string NewEntryId();

// The envelope of an "sms" command (entry id, the outbox as parent, global id "G" + entry id);
// sender may be empty (the engine's account then decides).
std::string BuildSmsEnvelope(const HostCommand& command, const std::string& entryId,
                             const std::string& sender);

// The same envelope with its text replaced (the cached message's identities stay in it).
std::string WithText(const std::string& envelope, const std::string& text);

}  // namespace krhost
