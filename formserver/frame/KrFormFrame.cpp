/*
 * Chooses which frame a form gets and runs the bare frame's window. Create asks the installed
 * creator first; CreateFormView then makes the window, and StaticProc ties it to its object
 * through the window's user data before WindowProc sees a message. Frame and form point at each
 * other, so the destructor clears the form's pointer before it gives the reference back. m_depth
 * and m_windowGone together decide when the object is deleted, because its window can be destroyed
 * from inside its own procedure.
 */
#include "formserver/frame/KrFormFrame.h"

#include "common/shared/branding/CBranding.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "foundation/settings/KrSettings.h"
#include "platform/gdi/paint.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kFrameClass = "KrFormFrame";

// The slot is built on first use, so a creator can be set during static initialisation of another
// source file.
KrFormFrame::Creator& CreatorSlot() {
  static KrFormFrame::Creator creator;
  return creator;
}

void Log(int level, const char* method, const std::string& text) {
  if (KrFormServerProcess* process = KrFormServerProcess::Current())
    process->Log(level, method, text);
}

}  // namespace

void KrFormFrame::SetCreator(Creator creator) {
  CreatorSlot() = std::move(creator);
}

KrFormFrame* KrFormFrame::Create(KrFormServer* form, LONG messageType, LONG responseVerb) {
  try {
    // A null from the creator goes back to the caller as it is; the bare frame is used only when
    // no creator is set.
    if (CreatorSlot()) return CreatorSlot()(form, messageType, responseVerb);
    return new KrFormFrame(form, messageType, responseVerb);
  } catch (...) {
    return nullptr;
  }
}

KrFormFrame::KrFormFrame(KrFormServer* form, LONG messageType, LONG responseVerb)
    : m_form(form), m_messageType(messageType), m_responseVerb(responseVerb) {
  if (m_form != nullptr) m_form->AddRef();
}

KrFormFrame::~KrFormFrame() {
  // The pointer is cleared first and FrameGone comes before Release, because that Release may
  // delete the form.
  KrFormServer* form = m_form;
  m_form = nullptr;
  if (form != nullptr) {
    form->FrameGone(this);
    form->Release();
  }
}

// Message type 4 is MMS and every other value counts as SMS. Form type 2 with message type 4 takes
// the "Received MMS" entry, and a production mode of 2 then appends " - Beta 2". A form type
// outside 0 to 2 keeps the "New SMS" entry.
std::string KrFormFrame::TitleFor(LONG formType, LONG messageType) {
  const bool sms = messageType != 4;
  const char* key = "NewMessage.txtDialogName";
  const char* fallback = "New SMS";
  if (formType == 1 && !sms) {
    key = "NewMMSDlg.labelDialogTitle";
    fallback = "New MMS";
  } else if (formType == 0) {
    key = sms ? "SentSMS.txtDialogName" : "SentMMSDlg.labelDialogTitle";
    fallback = sms ? "Sent SMS" : "Sent MMS";
  } else if (formType == 2) {
    key = sms ? "RecievedSMSDlg.labelDialogTitle" : "RecievedMMSDlg.labelDialogTitle";
    fallback = sms ? "Received SMS" : "Received MMS";
  }
  std::string title = GetBranding().GetText(key, fallback);
  const DWORD prodMode = KrSettings::GetProdMode();
  if (prodMode != 0) title += " - Beta " + std::to_string(prodMode);
  return title;
}

bool KrFormFrame::CreateFrameWindow(const std::string& title) {
  // Stays false after a failed registration, so the next frame tries again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &KrFormFrame::StaticProc;
    wc.lpszClassName = kFrameClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    registered = RegisterClassA(&wc) != 0;
    if (!registered) return false;
  }
  // The object travels as the create parameter; StaticProc sets m_hwnd from it before this call
  // returns.
  HWND hwnd = CreateWindowExA(0, kFrameClass, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 480,
                              360, nullptr, nullptr, nullptr, this);
  return hwnd != nullptr;
}

bool KrFormFrame::CreateFormView(UINT resourceId, const char*, LONG formType) {
  m_formType = formType;
  if (resourceId != 129 && resourceId != 133) {
    Log(1, "CMainFrame::CreateFormView", "Failed to load frame");
    return false;
  }
  if (!CreateFrameWindow(TitleFor(formType, m_messageType))) {
    Log(1, "CMainFrame::CreateFormView", "Failed to load frame");
    return false;
  }
  ShowWindow(m_hwnd, SW_SHOWNORMAL);
  return true;
}

void KrFormFrame::AdjustMenu(ULONG, ULONG viewStatus) {
  // A view status of 2 enables only previous, 3 enables both.
  m_enableNext = (viewStatus & 0x1u) != 0;
  m_enablePrev = (viewStatus & 0x2u) != 0;
  Log(4, "CMainFrame::AdjustMenu",
      "m_bEnableNext:" + std::to_string(m_enableNext) +
          " m_bEnablePrev:" + std::to_string(m_enablePrev));
}

void KrFormFrame::RefreshForm() {}

void KrFormFrame::ShowFormHere(LPCRECT position, HWND) {
  if (m_hwnd == nullptr) return;
  // Without a position this frame stays where it is. SWP_NOSIZE makes the two zero sizes ignored.
  if (position != nullptr)
    SetWindowPos(m_hwnd, nullptr, position->left, position->top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowWindow(m_hwnd, SW_SHOWNORMAL);
}

bool KrFormFrame::IsViewModified() {
  return false;
}

std::string KrFormFrame::GetViewMessageText() {
  return std::string();
}

std::string KrFormFrame::GetEncodedMessage() {
  return std::string();
}

void KrFormFrame::UpdateStatusWindow(const char*, const char*, const char*) {
  Log(4, "CMainFrame::UpdateStatusWindow", "Status window not up or no GUID match.");
}

void KrFormFrame::NotifyAccountChanges() {}

void KrFormFrame::Destroy() {
  if (m_hwnd != nullptr && IsWindow(m_hwnd)) {
    // The object may already be deleted when this returns, so no member may be touched afterwards.
    DestroyWindow(m_hwnd);
    return;  // WM_NCDESTROY, or the end of the running procedure, deletes the object
  }
  // With no window there is no WM_NCDESTROY to wait for. If a procedure is still running, the flag
  // leaves the deletion to StaticProc.
  if (m_depth == 0)
    delete this;
  else
    m_windowGone = true;
}

LRESULT KrFormFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    // The bare frame has no views: its client area is plain dialog colour.
    PAINTSTRUCT paint;
    // BeginPaint validates the update region; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(m_hwnd, &paint);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    EndPaint(m_hwnd, &paint);
    return 0;
  }
  if (message == WM_CLOSE) {
    if (KrFormServer* form = m_form) {
      // Closing can destroy this frame's window and drop other references to the form, so the form
      // is held across the call. Returning 0 keeps the default procedure from destroying the
      // window itself.
      form->AddRef();
      form->CmdClose(SAVEOPTS_NOSAVE, TRUE);
      form->Release();
      return 0;
    }
  }
  return DefWindowProcA(m_hwnd, message, wParam, lParam);
}

LRESULT KrFormFrame::StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* frame = reinterpret_cast<KrFormFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no frame and go to the default procedure below.
  if (frame == nullptr && message == WM_NCCREATE) {
    auto* create = reinterpret_cast<LPCREATESTRUCTA>(lParam);
    frame = static_cast<KrFormFrame*>(create->lpCreateParams);
    frame->m_hwnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  }
  if (frame == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  // Calls nest: a DestroyWindow during WM_CLOSE brings WM_NCDESTROY in at depth 2. That inner call
  // sets m_windowGone and returns to depth 1, and the outer one deletes the frame at 0.
  ++frame->m_depth;
  const LRESULT result = frame->WindowProc(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    frame->m_hwnd = nullptr;
    frame->m_windowGone = true;
  }
  if (--frame->m_depth == 0 && frame->m_windowGone) delete frame;
  return result;
}
