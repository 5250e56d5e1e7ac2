/*
 * Keeps the dialog set in use as a plain global pointer and falls back to a built-in set that
 * answers Cancel, so GetComposerDialogs has an object to return at any time.
 */
#include "formserver/views/KrComposerDialogs.h"

#include "platform/controls/message_box.h"

namespace {

// Until the real dialogs are installed every question is answered as a user who cancels.
class CancellingDialogs final : public KrComposerDialogs {
 public:
  int RunDuration(CWnd*, int&) override { return IDCANCEL; }
  int RunMsgOptionsMMS(CWnd*, int&, int&) override { return IDCANCEL; }
  int RunCheckNames(CWnd*, KrFormObject*, const std::string&, CRecipientList&,
                    CRecipient** chosen) override {
    // Cleared so that the caller does not read an old pointer after Cancel.
    if (chosen != nullptr) *chosen = nullptr;
    return IDCANCEL;
  }
};

CancellingDialogs g_cancelling;
KrComposerDialogs* g_dialogs = nullptr;

}  // namespace

KrComposerDialogs& GetComposerDialogs() {
  return g_dialogs != nullptr ? *g_dialogs : g_cancelling;
}

KrComposerDialogs* SetComposerDialogs(KrComposerDialogs* dialogs) {
  KrComposerDialogs* previous = g_dialogs;
  g_dialogs = dialogs;
  return previous;
}
