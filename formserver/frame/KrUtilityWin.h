// The form server's hidden utility window: the add-in's WM_COPYDATA commands arrive here (a
// message's delivery statuses, close every composer, the account changed), and its destruction
// ends the process. Only the add-in's own utility window, found at start-up, may command it, and
// only from the process that owns that window.
#pragma once

#include <string>

#include "legacy/qbase/Window/QWinBase.h"
#include "platform/window/message.h"

inline constexpr const char kKrUtilityWinClass[] = "Korvanta FormServer Utility window version 1.0";
inline constexpr const char kKrUtilityWinTitle[] = "FormServer Utility window";

// The add-in's commands (COPYDATASTRUCT.dwData).
inline constexpr ULONG_PTR KrCmdUpdateStatusWindow = 4;
inline constexpr ULONG_PTR KrCmdCloseAllWindows = 5;
inline constexpr ULONG_PTR KrCmdNotifyAccountChanges = 8;
// Posted to itself so the account change runs after the add-in's send has returned.
inline constexpr UINT WM_KR_FORMSERVER_CALLBACK = 1690;

class KrUtilityWin : public QWinBase {
 public:
  // Registers the window class.
  KrUtilityWin();
  // Destroys the window when it still exists.
  ~KrUtilityWin() override;

  bool PreCreate(CREATESTRUCTA& create_struct) override;
  bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                     bool handled) override;

  // The three texts of a command-4 payload; false (nothing written) when a length runs past the
  // bytes there or the payload is shorter than its three lengths. Extra bytes after the texts
  // are counted in `trailing`; a text ends at its first NUL.
  static bool ParseStatusUpdate(const void* data, DWORD size, std::string* messageId,
                                std::string* recipients, std::string* statuses, DWORD* trailing);

 private:
  LRESULT OnDllMessage(WPARAM wParam, const COPYDATASTRUCT* data);
  LRESULT OnCallback(WPARAM wParam);
  // The sender is the add-in's window named in wParam, sending from that window's process.
  bool IsFromAddin(WPARAM wParam);
};
