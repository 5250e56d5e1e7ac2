/*
 * Loads icons, hands web addresses to the browser and picks the owner window for a modal dialog.
 * Both loaders try a first source and fall back to a second: the icon file gives way to a
 * resource, a text-table entry to the installation's help address. Help requests end in the same
 * opener as plain addresses, so the address check covers both.
 */
#include "formserver/dialogs/KrDialogSupport.h"

#include "common/shared/branding/CBranding.h"
#include "common/shared/branding/LanguageTemplate.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/framework/afx_app.h"
#include "platform/gdi/paint.h"
#include "platform/resources/resources.h"
#include "platform/shell/shell_execute.h"

HICON KrLoadDialogIcon(const std::string& file, UINT resource, int cx, int cy) {
  HICON icon = nullptr;
  std::string root;
  try {
    // An exception here leaves the root empty, which skips the file and goes on to the resource.
    root = KrSettings::GetInstallRoot();
  } catch (...) {
  }
  if (!root.empty() && !file.empty())
    icon = static_cast<HICON>(::LoadImageA(nullptr, (root + "/Icons/" + file).c_str(), IMAGE_ICON,
                                           cx, cy, LR_LOADFROMFILE));
  if (icon == nullptr && resource != 0)
    icon = static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resource), IMAGE_ICON, cx, cy, 0));
  return icon;
}

bool KrOpenWebAddress(HWND owner, const std::string& address, const char* caller) {
  if (address.empty()) return false;
  if (!platform::shell::IsOpenableUrl(address)) {
    auto record = KR_TRACE_RECORD(1, caller);
    WriteTrace(&record, "Refused to open \"%s\": not an http or https address", address.c_str());
    return false;
  }
  const auto result = reinterpret_cast<intptr_t>(
      ::ShellExecuteA(owner, "open", "iexplore.exe", address.c_str(), nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success with a value above 32; smaller values are error codes, not
  // handles.
  return result > 32;
}

std::string KrDefaultHelpAddress() {
  size_t count = 0;
  const InstallationText* texts = GetInstallationTexts(&count);
  for (size_t i = 0; i < count; ++i)
    if (std::string(texts[i].name) == "online help address") return texts[i].value;
  return std::string();
}

bool KrOpenOnlineHelp(HWND owner, const std::string& key, const char* caller) {
  return KrOpenWebAddress(owner, GetBranding().GetText(key, KrDefaultHelpAddress()), caller);
}

INT_PTR CKrFormDialog::RunOwnedModal(CWnd* parent) {
  HWND owner = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
  // A handle whose window is already destroyed is dropped, so the dialog then runs without an
  // owner.
  if (owner != nullptr && !::IsWindow(owner)) owner = nullptr;
  if (owner != nullptr) owner = CWnd::FromHandle(owner)->GetTopLevelParent()->m_hWnd;
  return RunModalOver(owner);
}
