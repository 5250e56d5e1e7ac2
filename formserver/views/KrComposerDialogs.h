// The small dialogs a composer view opens: page duration, MMS picture options and check names.
// The form server installs the real ones; until then, and in tests, another set stands in.
// Used on the window's thread.
#pragma once

#include <string>

class CWnd;
class CRecipient;
class CRecipientList;
class KrFormObject;

class KrComposerDialogs {
 public:
  virtual ~KrComposerDialogs() = default;
  // The page duration in seconds, in and out; 1 for OK.
  virtual int RunDuration(CWnd* parent, int& seconds) = 0;
  // JPEG quality and picture size class, in and out; 1 for OK.
  virtual int RunMsgOptionsMMS(CWnd* parent, int& quality, int& sizeClass) = 0;
  // The typed name and its candidates; IDOK with the chosen recipient (the caller's) set.
  virtual int RunCheckNames(CWnd* parent, KrFormObject* form, const std::string& typed,
                            CRecipientList& candidates, CRecipient** chosen) = 0;
};

// The set in use (never null: without one installed every dialog answers Cancel).
KrComposerDialogs& GetComposerDialogs();
// Installs a set (not owned; null goes back to the cancelling one); gives the previous one.
KrComposerDialogs* SetComposerDialogs(KrComposerDialogs* dialogs);
