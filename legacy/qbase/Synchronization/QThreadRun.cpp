// The default thread body: the message loop of a thread that owns windows.
#include "legacy/qbase/Synchronization/QThread.h"
#include "platform/controls/interaction.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// While the queue stays empty the interaction provider (a UI script) acts on this thread's
// windows, as it does in the framework's loop; it stops as soon as a message waits.
void GiveIdleTurns() {
  platform::InteractionProvider* provider = platform::GetInteractionProvider();
  if (provider == nullptr) return;
  MSG peeked;
  while (!PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE) && provider->OnThreadIdle()) {
  }
}

}  // namespace

int QThread::Run() {
  for (;;) {
    MSG peeked;
    if (!PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
      if (m_emptyQueue) m_emptyQueue();
      GiveIdleTurns();
    }
    const BOOL result = GetMessageA(&m_msg, nullptr, 0, 0);
    if (result == -1) return -1;
    if (result == 0) return static_cast<int>(m_msg.wParam);
    const bool key = m_msg.message >= WM_KEYFIRST && m_msg.message <= WM_KEYLAST;
    if (key && m_preTranslate && m_preTranslate(m_msg)) continue;
    HWND accel_window = m_accelWindow != nullptr ? m_accelWindow : m_msg.hwnd;
    if (m_accelTable != nullptr && TranslateAcceleratorA(accel_window, m_accelTable, &m_msg))
      continue;
    if (IsDialogMessageA(GetActiveWindow(), &m_msg)) continue;
    TranslateMessage(&m_msg);
    DispatchMessageA(&m_msg);
  }
}
