/*
 * Turns the messages of one window into calls on the process object. HandleMessage passes
 * WM_COPYDATA to OnDllMessage, which checks the sender first and then updates statuses or closes
 * windows while the sender still waits. An account change instead goes back through the message
 * queue and reaches the process by way of OnCallback. The process is looked up afresh through
 * KrFormServerProcess::Current() rather than stored, because it can be absent when a message
 * arrives.
 */
#include "formserver/frame/KrUtilityWin.h"

#include <cstring>

#include "formserver/frame/KrFormServerProcess.h"
#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/window/window.h"

namespace {

// With no current process the text is dropped, so the constructor, destructor and handlers may log
// at any time.
void Log(int level, const char* method, const std::string& text = "") {
  if (KrFormServerProcess* process = KrFormServerProcess::Current())
    process->Log(level, method, text);
}

// A little-endian 32-bit length at `offset`.
DWORD ReadLength(const unsigned char* bytes, DWORD offset) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as an int
  // would reach the sign bit. The bytes 05 01 00 00 give 5 + 256 = 261. The caller must have
  // checked that four bytes remain.
  return static_cast<DWORD>(bytes[offset]) | (static_cast<DWORD>(bytes[offset + 1]) << 8) |
         (static_cast<DWORD>(bytes[offset + 2]) << 16) |
         (static_cast<DWORD>(bytes[offset + 3]) << 24);
}

// The text of `length` bytes, ending early at a NUL.
std::string TextOf(const unsigned char* bytes, DWORD length) {
  const char* begin = reinterpret_cast<const char*>(bytes);
  // The search stops at `length`, so the text needs no terminator. Five bytes "ab", NUL, "cd" give
  // "ab", and a length of 0 gives an empty string.
  const void* nul = std::memchr(begin, 0, length);
  return std::string(begin, nul != nullptr ? static_cast<const char*>(nul) : begin + length);
}

}  // namespace

KrUtilityWin::KrUtilityWin() {
  // A host may start the form server again in the same process; the class stays registered.
  if (!QGlobalData::FindWindowClass(kKrUtilityWinClass))
    QGlobalData::RegisterWindowClass(kKrUtilityWinClass);
  Log(4, "KrUtilityWin::KrUtilityWin", "Constructor");
}

KrUtilityWin::~KrUtilityWin() {
  // WM_CLOSE may already have destroyed the window, so a dead handle is skipped like a null one.
  // Destroying it here, not in the base destructor, lets the virtual HandleMessage of this class
  // still see WM_DESTROY.
  const HWND hwnd = GetHwnd();
  if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);
  Log(4, "KrUtilityWin::~KrUtilityWin", "Destructor");
}

bool KrUtilityWin::PreCreate(CREATESTRUCTA& create_struct) {
  // The class must be the one the constructor registered. Senders find the window by class and
  // title together, so changing either string breaks their lookup.
  create_struct.lpszClass = kKrUtilityWinClass;
  create_struct.lpszName = kKrUtilityWinTitle;
  return true;
}

bool KrUtilityWin::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                 LRESULT& result, bool handled) {
  if (handled) return false;
  switch (message) {
    case WM_CLOSE:
      Log(4, "KrUtilityWin::OnClose", "KrUtilityWin::OnClose");
      // DestroyWindow sends WM_DESTROY before it returns, so the process is told in the next case
      // and not here.
      DestroyWindow(hwnd);
      result = 0;
      return true;
    case WM_DESTROY:
      Log(4, "KrUtilityWin::OnDestroy", "KrUtilityWin::OnDestroy");
      if (KrFormServerProcess* process = KrFormServerProcess::Current())
        process->OnUtilityWindowDestroyed();
      result = 0;
      return true;
    case WM_COPYDATA:
      // The structure and its payload are valid only until this message is answered, so
      // OnDllMessage copies what it needs.
      result = OnDllMessage(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return true;
    case WM_KR_FORMSERVER_CALLBACK:
      result = OnCallback(wParam);
      return true;
    default:
      return false;
  }
}

bool KrUtilityWin::IsFromAddin(WPARAM wParam) {
  constexpr const char* kMethod = "KrUtilityWin::OnDllMessage";
  KrFormServerProcess* process = KrFormServerProcess::Current();
  const HWND addin = process != nullptr ? process->GetAddinWindow() : nullptr;
  // Without the null test a wParam of 0 would match an add-in window that was not found.
  if (addin == nullptr || reinterpret_cast<HWND>(wParam) != addin) return false;
  // The handle in wParam is whatever the sender wrote; the broker knows who really sent it.
  platform::MessageSender sender;
  if (!platform::GetMessageSender(&sender)) return false;
  // Stays 0 when the window no longer exists, and 0 is refused below.
  DWORD addinProcess = 0;
  GetWindowThreadProcessId(addin, &addinProcess);
  if (addinProcess == 0 || sender.process_id != addinProcess) {
    Log(1, kMethod,
        "Refused a command naming the add-in's window from process " +
            std::to_string(sender.process_id) + " (the add-in's is " +
            std::to_string(addinProcess) + ")");
    return false;
  }
  return true;
}

bool KrUtilityWin::ParseStatusUpdate(const void* data, DWORD size, std::string* messageId,
                                     std::string* recipients, std::string* statuses,
                                     DWORD* trailing) {
  // Twelve bytes are three lengths of 0, the smallest valid payload: three empty texts.
  if (data == nullptr || size < 12) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string texts[3];
  DWORD offset = 0;
  // With 17 bytes and lengths 2, 3 and 0, the offset goes 4, 6, 10, 13, 17, 17 and nothing trails.
  // A third length of 1 would be refused, as 0 bytes are left.
  for (int i = 0; i < 3; ++i) {
    // Every comparison is with what is left, so no length can wrap an offset.
    if (size - offset < 4) return false;
    const DWORD length = ReadLength(bytes, offset);
    offset += 4;
    if (length > size - offset) return false;
    texts[i] = TextOf(bytes + offset, length);
    // Advances by the stated length, not by the text's, so a text cut at a NUL does not shift the
    // next one.
    offset += length;
  }
  *messageId = texts[0];
  *recipients = texts[1];
  *statuses = texts[2];
  if (trailing != nullptr) *trailing = size - offset;
  return true;
}

LRESULT KrUtilityWin::OnDllMessage(WPARAM wParam, const COPYDATASTRUCT* data) {
  constexpr const char* kMethod = "KrUtilityWin::OnDllMessage";
  Log(4, kMethod, "");
  if (!IsFromAddin(wParam) || data == nullptr) return 0;
  // Not null here: IsFromAddin accepts a sender only when there is a process.
  KrFormServerProcess* process = KrFormServerProcess::Current();
  switch (data->dwData) {
    case KrCmdUpdateStatusWindow: {
      Log(4, kMethod, "Got KrCmdUpdateStatusWindow");
      std::string messageId;
      std::string recipients;
      std::string statuses;
      DWORD trailing = 0;
      if (!ParseStatusUpdate(data->lpData, data->cbData, &messageId, &recipients, &statuses,
                             &trailing)) {
        Log(1, kMethod,
            "Refused KrCmdUpdateStatusWindow: a payload of " + std::to_string(data->cbData) +
                " bytes" + (data->lpData == nullptr ? " without data" : "") +
                " does not hold its three texts");
        return 0;
      }
      if (trailing != 0)
        Log(2, kMethod,
            "KrCmdUpdateStatusWindow: " + std::to_string(trailing) +
                " bytes after the texts ignored");
      process->UpdateStatusWindow(messageId.c_str(), recipients.c_str(), statuses.c_str());
      return 1;
    }
    case KrCmdCloseAllWindows:
      Log(4, kMethod, "Got KrCmdCloseAllWindows");
      process->CloseAllWindows();
      return 1;
    case KrCmdNotifyAccountChanges:
      Log(4, kMethod, "Got KrCmdNotifyAccountChanges");
      // The 1 is the value OnCallback tests for. The sender gets its answer before the process has
      // been notified.
      PostMessageA(GetHwnd(), WM_KR_FORMSERVER_CALLBACK, 1, 0);
      return 1;
    default:
      Log(4, kMethod, "Got Unknown command");
      return 0;
  }
}

LRESULT KrUtilityWin::OnCallback(WPARAM wParam) {
  constexpr const char* kMethod = "KrUtilityWin::OnCallback";
  if (wParam == 1) {
    Log(4, kMethod, "Got KrCmdNotifyAccountChanges callback");
    if (KrFormServerProcess* process = KrFormServerProcess::Current())
      process->NotifyAccountChanges();
    return 0;
  }
  Log(4, kMethod, "Got default msg: " + std::to_string(wParam));
  return 1;
}
