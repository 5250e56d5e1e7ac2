// Who may tell the mail-client stand-in that the engine's cache changed: only the engine, that
// is a process of the same user whose program is the engine registered for its class. The
// sender is the one the window broker reports (its peer credentials), never a handle the message
// claims, so another program of the user cannot make the stand-in act on a notice of its own.
#pragma once

#include <string>

#include "platform/window/message.h"

namespace krhost {

// The program's path of a running process of ours ("" when it cannot be read).
std::string ProgramOfProcess(DWORD processId);

// True when the sender is a process of the calling user (another process, or this one for a
// test) whose program is enginePath (compared after resolving links).
bool IsEngineSender(const platform::MessageSender& sender, const std::string& enginePath);

}  // namespace krhost
