// The form server's own utilities that reach the messaging engine: creating one of its COM
// objects by ProgID, asking it to refresh the account status when a prepaid or demo account has
// run dry, and finding an open window by its title. Main thread only (the error box is shown
// where it is asked); none of them throws.
#pragma once

#include <string>

#include "platform/com/com_runtime.h"
#include "platform/window/window_types.h"

namespace Utils {

// The engine's application object and its interface.
inline constexpr const char16_t* kEngineApplicationProgId = u"KrServer.CKrApplication";
inline constexpr IID kEngineApplicationIid = {
    0x47538B9D, 0x027C, 0x4F78, {0xA5, 0x5F, 0xD8, 0x1C, 0x3B, 0x18, 0x2A, 0x55}};

// CLSIDFromProgID, then CoCreateInstance; a failure of the creation is traced (level 4). The
// failing HRESULT, or E_FAIL for an exception.
HRESULT GetComObject(LPCOLESTR prog_id, REFIID iid, void** object, DWORD class_context);
// True when the default account's "AccountType" is exactly "prepaid" or "demo" and its
// "PrepaidBalance" is 0.
bool IsPrepaidBalanceEmpty();
// For a dry prepaid or demo account: asks the engine to query the account status (its answer is
// not looked at). When the engine cannot be reached, an error box over `parent` says so and a
// level-1 trace line names the error.
void AccountStatusUpdate(HWND parent);
// True when a top-level window has this title; that window is then shown and brought to the top.
bool IsWindowOpen(const std::string& title);

}  // namespace Utils
