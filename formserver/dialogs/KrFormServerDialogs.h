// The form server's own dialogs behind the composer views' dialog seam: Page Duration and Image
// Options are the real dialogs; Check Names still answers as a user who cancels.
#pragma once

#include "formserver/views/KrComposerDialogs.h"

class KrFormServerDialogs final : public KrComposerDialogs {
 public:
  int RunDuration(CWnd* parent, int& seconds) override;
  int RunMsgOptionsMMS(CWnd* parent, int& quality, int& sizeClass) override;
  int RunCheckNames(CWnd* parent, KrFormObject* form, const std::string& typed,
                    CRecipientList& candidates, CRecipient** chosen) override;
};

// Makes the views open these dialogs (idempotent; once at start-up).
void InstallFormServerDialogs();
