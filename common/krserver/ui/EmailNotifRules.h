// The e-mail notification rules as the notification dialog and options page share them: which
// mode to show, whether confirming a mode warns first, and what confirming stores. The rules are
// only recorded here; whatever acts on them reads the values as they are stored.
#pragma once

#include "platform/base/types.h"

// Modes: 0 none, 1 all incoming e-mail, 2 high-priority e-mail, 3 e-mail from the listed senders.
// The stored `SmsReminder`, or 0 when it is missing or not one of the modes.
DWORD GetShownNotificationMode();
// True when confirming the mode must warn first: modes 1 to 3 with `NotifActivationWarning` 1.
bool IsNotificationWarningDue(DWORD mode);
// Stores the mode in `SmsReminder` and the current time in `LastNotificationTime`; true when both
// were written.
bool ConfirmNotificationRules(DWORD mode);
