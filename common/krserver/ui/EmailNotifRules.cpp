/*
 * Reads and stores the notification mode; a stored value above 3 is shown as 0.
 */
#include "common/krserver/ui/EmailNotifRules.h"

#include "foundation/settings/KrSettings.h"

DWORD GetShownNotificationMode() {
  const DWORD mode = KrSettings::GetSmsReminder(0);
  return mode <= 3 ? mode : 0;
}

bool IsNotificationWarningDue(DWORD mode) {
  return mode >= 1 && mode <= 3 && KrSettings::GetNotifActivationWarning(0) == 1;
}

bool ConfirmNotificationRules(DWORD mode) {
  // Written first and kept apart, so the time is updated even if this fails.
  const bool stored = KrSettings::SetSmsReminder(mode);
  return KrSettings::SetLastNotificationTime() && stored;
}
