/*
 * Each call builds a dialog on the stack, copies the caller's values in, runs it modally and
 * copies them back when the user confirms. The result code goes back unchanged, so the caller can
 * tell confirmation from the rest.
 */
#include "formserver/dialogs/KrFormServerDialogs.h"

#include "formserver/dialogs/CDlgDuration.h"
#include "formserver/dialogs/CDlgMsgOptionsMMS.h"

int KrFormServerDialogs::RunDuration(CWnd* parent, int& seconds) {
  CDlgDuration dialog(parent);
  dialog.m_nDuration = seconds;
  const int result = static_cast<int>(dialog.RunModal(parent));
  // Cancel or a failed creation leaves the caller's value untouched.
  if (result == IDOK) seconds = dialog.m_nDuration;
  return result;
}

int KrFormServerDialogs::RunMsgOptionsMMS(CWnd* parent, int& quality, int& sizeClass) {
  CDlgMsgOptionsMMS dialog;
  dialog.m_nQuality = quality;
  dialog.m_nImageSize = sizeClass;
  const int result = static_cast<int>(dialog.RunModal(parent));
  if (result == IDOK) {
    quality = dialog.m_nQuality;
    sizeClass = dialog.m_nImageSize;
  }
  return result;
}

int KrFormServerDialogs::RunCheckNames(CWnd*, KrFormObject*, const std::string&, CRecipientList&,
                                       CRecipient** chosen) {
  if (chosen != nullptr) *chosen = nullptr;
  return IDCANCEL;
}

void InstallFormServerDialogs() {
  // Static because the views keep using the object after this function returns.
  static KrFormServerDialogs dialogs;
  SetComposerDialogs(&dialogs);
}
