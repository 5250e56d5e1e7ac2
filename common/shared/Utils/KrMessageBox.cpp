/*
 * Shows a message box on the calling thread or passes it to the GUI thread, with a caption from
 * the branding texts. KrMessageBox asks MayShowBoxHere first; on a refusal it calls the installed
 * forwarder and answers IDOK without knowing the user's choice, tracing the text when the
 * hand-over fails.
 */
#include "common/shared/Utils/KrMessageBox.h"

#include <mutex>

#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/controls/message_box.h"
#include "platform/sync/thread_ids.h"

namespace {

// Guards the thread id and the forwarder below, which are set and cleared together.
std::mutex g_routeLock;
DWORD g_guiThread = 0;
KrMessageBoxRouting::Forwarder g_forwarder;

std::string CaptionFor(BOOL appCaption, UINT type) {
  const CBranding& branding = GetBranding();
  if (appCaption) return branding.GetText("Main.txtApplicationName", "<appname>");
  if ((type & MB_ICONHAND) != 0) return branding.GetText("Message.txtError", "<appname> Error");
  return branding.GetText("Main.txtInformation", "<appname> Information");
}

}  // namespace

namespace KrMessageBoxRouting {

void SetGuiForwarder(DWORD guiThreadId, Forwarder forwarder) {
  std::lock_guard<std::mutex> guard(g_routeLock);
  if (guiThreadId == 0 || !forwarder) {
    g_guiThread = 0;
    g_forwarder = nullptr;
    return;
  }
  g_guiThread = guiThreadId;
  g_forwarder = std::move(forwarder);
}

bool MayShowBoxHere() {
  const DWORD self = GetCurrentThreadId();
  // The main thread of a process has the process's id.
  if (self == GetCurrentProcessId()) return true;
  std::lock_guard<std::mutex> guard(g_routeLock);
  return !g_forwarder || self == g_guiThread;
}

}  // namespace KrMessageBoxRouting

int KrMessageBox(HWND owner, BOOL appCaption, const std::string& text, UINT type) {
  try {
    if (!KrMessageBoxRouting::MayShowBoxHere()) {
      KrMessageBoxRouting::Forwarder forwarder;
      {
        // The forwarder is copied under the lock and called outside it, so it may itself call
        // MayShowBoxHere, which takes this non-recursive mutex.
        std::lock_guard<std::mutex> guard(g_routeLock);
        forwarder = g_forwarder;
      }
      // Tested again, since the forwarder can be removed between the check above and the copy.
      if (!forwarder || !forwarder(owner, appCaption, text, type)) {
        auto record = KR_TRACE_RECORD(7, "KrMessageBox");
        WriteTrace(&record, "Box of a worker thread not shown: %s", text.c_str());
      }
      return IDOK;
    }
    const std::string caption = CaptionFor(appCaption, type);
    return MessageBoxA(owner, text.c_str(), caption.c_str(), type);
  } catch (...) {
    return 0;
  }
}

int KrMessageBoxText(HWND owner, const std::string& caption, const std::string& text, UINT type) {
  return KrMessageBox(owner, caption.empty() ? FALSE : TRUE, text, type);
}
