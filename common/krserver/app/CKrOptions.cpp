/*
 * Shows the engine's dialogs on request and decides whether a usage reminder or an update check is
 * due. Modal dialogs run inside a KrEngine::DialogScope, and engine objects are fetched from
 * CAppContext when needed instead of being stored here. Exceptions are caught and traced in the
 * methods that show something, so none of them reaches the automation caller from their bodies.
 * The plain dialog methods return E_FAIL on every path, also after the dialog has run, whereas the
 * reminder and the update check use their result to tell outcomes apart.
 */
#include "common/krserver/app/CKrOptions.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/krserver/app/CAppContext.h"
#include "common/krserver/app/EngineLifetime.h"
#include "common/krserver/app/KrServerScripts.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/ui/CAboutDlg.h"
#include "common/krserver/ui/CEmailNotifDlg.h"
#include "common/krserver/ui/CGuiManagement.h"
#include "common/krserver/ui/CSignatureManager.h"
#include "common/krserver/ui/CUsageReminderDlg.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/com/oleauto.h"

namespace {

// Window handles arrive as 32-bit numbers. Going through uintptr_t widens them to pointer size
// without sign extension, and 0 becomes a null window.
HWND WindowOf(ULONG handle) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day falls at the end of its year; January and February
  // belong to the year before. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1, which keeps yoe within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March maps to 0 and February to 11. Adding -3 to the unsigned month wraps around to the right
  // result.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

HRESULT CKrOptions::UpdateRegistry(BOOL bRegister) {
  return platform::framework::UpdateRegistryFromResource(kKrOptionsScriptId, bRegister);
}

HRESULT CKrOptions::ShowOptions(ULONG ulParent) {
  KR_TRACE(4, "CKrOptions::ShowOptions", "Entry");
  try {
    // Declared before the window, so it is destroyed after it and covers the window's whole
    // lifetime.
    KrEngine::DialogScope dialog;
    COptionsWnd options(WindowOf(ulParent));
    // The engine may be initialised or torn down while the sheet is open: its objects are asked
    // for at each use.
    options.SetCoreSource([] { return CAppContext::Get().GetCore(); });
    options.SetCacheSource([] { return CAppContext::Get().GetMsgCache(); });
    options.DoModal(WindowOf(ulParent), kOptionsSheetMode, nullptr);
  } catch (...) {
    KR_TRACE(5, "CKrOptions::ShowOptions", "Ooops, Failed to show option(s).");
  }
  return E_FAIL;
}

HRESULT CKrOptions::ShowEmailNotifications(ULONG ulParent) {
  KR_TRACE(4, "CKrOptions::ShowEmailNotifications", "Entry");
  try {
    // One notification dialog at a time: an open one comes to the front instead.
    if (Utils::ActivateWindow(CEmailNotifDlg::Title(), std::string()) != nullptr) return E_FAIL;
    KrEngine::DialogScope scope;
    const HWND parent = WindowOf(ulParent);
    // A handle that is zero or no longer names a window gives a dialog without a parent.
    CEmailNotifDlg dialog(parent != nullptr && ::IsWindow(parent) ? CWnd::FromHandle(parent)
                                                                  : nullptr);
    dialog.DoModal();
  } catch (...) {
    KR_TRACE(5, "CKrOptions::ShowEmailNotifications",
             "Ooops, Failed to show emailnotification(s).");
  }
  return E_FAIL;
}

HRESULT CKrOptions::ShowDeliveryStatus(ULONG ulParent, BSTR bstrMsg) {
  KR_TRACE(4, "CKrOptions::ShowDeliveryStatus", "Entry");
  try {
    KrEngine::DialogScope dialog;
    // A null message reads as an empty one (nothing to show).
    const std::string xml = bstrMsg != nullptr ? platform::com::AnsiFromBstr(bstrMsg) : "";
    COptionsWnd options;
    options.SetCoreSource([] { return CAppContext::Get().GetCore(); });
    // The sheet receives the address of the local text, which stays valid because DoModal returns
    // only after the modal loop has ended.
    options.DoModal(WindowOf(ulParent), kOptionsDeliveryStatusMode, &xml);
  } catch (...) {
    KR_TRACE(5, "CKrOptions::ShowDeliveryStatus", "Ooops...");
  }
  return E_FAIL;
}

HRESULT CKrOptions::ShowAbout(ULONG ulParent) {
  KR_TRACE(4, "CKrOptions::ShowAbout", "Entry");
  try {
    KrEngine::DialogScope scope;
    CAboutDlg dialog(WindowOf(ulParent));
    dialog.DoModal();
  } catch (...) {
    KR_TRACE(5, "CKrOptions::ShowAbout", "Ooops, Failed to show about-dialog.");
  }
  return E_FAIL;
}

// Takes day-month-year text: "05-03-2024" seen on 20 March 2024 gives 15. Parts that cannot be
// read keep the defaults, so a text without a year counts as 9999 and yields a large negative
// number. A month or day out of range yields -1. The caller reads such negative results as not
// idle long enough.
long CKrOptions::IdleDays(const std::string& lastUsed, const SYSTEMTIME& now) {
  int day = 31;
  int month = 12;
  int year = 9999;
  std::sscanf(lastUsed.c_str(), "%d-%d-%d", &day, &month, &year);
  if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
  // From 00:00 of that day to any time of today is the difference of the dates.
  return DaysFromCivil(now.wYear, now.wMonth, now.wDay) -
         DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// Returns S_OK when no reminder is due, S_FALSE when one was shown or handed to the GUI window,
// and E_FAIL after an exception.
HRESULT CKrOptions::ShowUsageReminder(ULONG, VARIANT_BOOL) {
  static constexpr const char* kMethod = "CKrOptions::ShowUsageReminder";
  KR_TRACE(4, kMethod, "Entry");
  try {
    int version = -1;
    GetWindowsVersionName(version, nullptr);
    // Only the exact text "0" lets the reminder through; any other value suppresses it.
    if (KrSettings::GetUsageReminderDisable() != "0") return S_OK;
    if (IsAlertEnabled(5) == 0) return S_OK;
    const DWORD timeSpan = KrSettings::GetTimeSpan();
    const std::string lastUsed = KrSettings::GetLastUsed();
    if (lastUsed.empty()) return S_OK;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const long idle = IdleDays(lastUsed, now);
    // A span of 0 switches the reminder off; without that test even an idle time of 0 days would
    // pass. With a span of 30, day 29 stays quiet and day 30 reminds.
    if (timeSpan == 0 || idle < static_cast<long>(timeSpan)) return S_OK;
    // The reminder belongs to a running engine: without its GUI window nothing is shown.
    if (CAppContext::Get().GetGuiManagement() == nullptr) return S_OK;

    // Clearing the date makes the reminder fire once: later calls stop at the empty text until a
    // date is stored again. It comes after the window check, so a call without a running engine
    // does not use up the reminder.
    KrSettings::SetLastUsed(std::string());
    CGuiManagement* gui = CAppContext::Get().GetGuiManagement();
    // The version starts at -1, so if it is not determined the dialog branch is taken. That branch
    // blocks until the dialog closes, while the timer request leaves the reminder to the GUI
    // window.
    if ((version == KRWIN_2000 || version == KRWIN_XP) && gui->IsTrayIconShown()) {
      // The timer belongs to the GUI window's own thread, which arms it on request.
      gui->RequestReminderTimer(kReminderDelayMs);
    } else {
      KrEngine::DialogScope scope;
      CUsageReminderDlg dialog;
      dialog.DoModal();
    }
    return S_FALSE;
  } catch (...) {
    KR_TRACE(5, kMethod, "Ooops, Failed to show usagereminder.");
    return E_FAIL;
  }
}

// Shared body of the signature and template managers; the mode selects the window title searched
// for, the manager's content and the name used in traces.
HRESULT CKrOptions::ShowManager(ULONG ulParent, bool templateMode) {
  const char* method =
      templateMode ? "CKrOptions::ShowTemplateManager" : "CKrOptions::ShowSignatureManager";
  KR_TRACE(4, method, "Entry");
  try {
    const int mode =
        templateMode ? CSignatureManager::kTemplateMode : CSignatureManager::kSignatureMode;
    // One manager of a kind at a time: an open one comes to the front instead (a call arriving
    // while it runs its modal loop finds it).
    if (Utils::ActivateWindow(CSignatureManager::TitleFor(mode), std::string()) != nullptr)
      return E_FAIL;
    KrEngine::DialogScope dialog;
    CSignatureManager manager(WindowOf(ulParent));
    // The mode has to be set before DoModal, which returns only once the manager is closed.
    manager.SetMode(mode);
    manager.DoModal();
  } catch (...) {
    KR_TRACE(5, method, "Ooops, Failed to show option(s).");
  }
  return E_FAIL;
}

HRESULT CKrOptions::ShowSignatureManager(ULONG ulParent) {
  return ShowManager(ulParent, false);
}

HRESULT CKrOptions::ShowTemplateManager(ULONG ulParent) {
  return ShowManager(ulParent, true);
}

HRESULT CKrOptions::ShowClientUpdate(ULONG ulParent, VARIANT_BOOL vbForceClientUpdate) {
  static constexpr const char* kMethod = "CKrOptions::ShowClientUpdate";
  KR_TRACE(4, kMethod, "Entry");
  try {
    const bool forced = vbForceClientUpdate != VARIANT_FALSE;
    // A forced check ignores both this setting and the alert switch below, but it still needs a
    // running core.
    if (KrSettings::GetUpdateReminderDisable() != 0 && !forced) return S_FALSE;
    if (IsAlertEnabled(6) == 0 && !forced) return S_OK;
    CAppContext& context = CAppContext::Get();
    CMgmtCore* core = context.GetCore();
    if (core == nullptr) {
      KR_TRACE(1, kMethod, "Engine not initialized; no update check.");
      return E_FAIL;
    }
    HWND target = WindowOf(ulParent);
    // Without a parent window the answer goes to the engine's GUI window; if that is missing too,
    // the target stays null.
    if (target == nullptr) {
      CGuiManagement* gui = context.GetGuiManagement();
      target = gui != nullptr ? gui->GetSafeHwnd() : nullptr;
    }
    // The target is set before the request is queued, so an answer cannot arrive while an earlier
    // target is still in place.
    context.GetUpdateInfo()->SetTarget(target, kUpdateAnswerMessage);
    if (core->GetAdmin().GetUpdate(GetClientId(), nullptr) == 0) {
      // Nobody would ever hear back.
      KR_TRACE(1, kMethod, "The update request was not queued.");
      return E_FAIL;
    }
    // The request is only queued at this point; its outcome comes later, through the target
    // window.
    return S_FALSE;
  } catch (...) {
    KR_TRACE(5, kMethod, "Ooops...");
    return E_FAIL;
  }
}

// Passes the parent handle on to the GUI window's update handler, and does nothing but fail when
// that window is missing. The dialog scope covers whatever the handler opens during the call.
HRESULT CKrOptions::TryClientUpdateResult(ULONG ulParentWnd) {
  KR_TRACE(4, "CKrOptions::TryClientUpdateResult", "Entry");
  try {
    CGuiManagement* gui = CAppContext::Get().GetGuiManagement();
    if (gui == nullptr) return E_FAIL;
    KrEngine::DialogScope dialog;
    gui->OnClientUpdateNotification(static_cast<WPARAM>(ulParentWnd), 1);
  } catch (...) {
    KR_TRACE(5, "CKrOptions::TryClientUpdateResult", "Ooops, Failed to show clientupdate.");
  }
  return E_FAIL;
}
