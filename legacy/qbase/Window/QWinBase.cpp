/*
 * Creates a window for a C++ object, routes the window's messages to it, and wraps window calls,
 * many of which throw on failure. Create fills the parameters, then InternalCreate parks the
 * object in a process-wide slot and calls CreateWindowExA. That call sends WM_NCCREATE to
 * WindowProc before it returns, and WindowProc moves the object from the slot into the window's
 * user data, where later messages find it. The window handle is cleared at WM_DESTROY and the
 * binding at WM_NCDESTROY, so the wrappers are useful only between creation and WM_DESTROY.
 */
#include "legacy/qbase/Window/QWinBase.h"

#include <atomic>

#include "legacy/qbase/Application/QApp.h"
#include "legacy/qbase/Application/QDll.h"
#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Gdi/QFont.h"
#include "platform/base/errors.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kFile = ".\\Window\\QWinBase";

// Reads the thread's last error itself, so it must directly follow the failed call; another system
// call in between could replace the error. The line argument is a fixed number that the caller
// supplies.
[[noreturn]] void Throw(const char* method, int line, int code) {
  throw QWinException(kFile, method, line, code, static_cast<int>(GetLastError()));
}

// The object whose window is being created. A library keeps it in its QDll object, a program in
// its QApp object; a program without either uses this module's own slot. Only the creating thread
// may take it over, so a window of the class made elsewhere at the same moment cannot steal the
// binding.
QWinBase* g_programSlot = nullptr;
// 0 means that no creation is running; no thread has that id.
std::atomic<DWORD> g_creatingThread{0};

// Returns a reference, so the same lookup serves for storing, taking and clearing the object.
QWinBase*& CreationSlot() {
  if (QDll* dll = QDll::GetDll()) return dll->m_windowUnderCreation;
  if (QApp* app = QApp::GetApp()) return app->m_windowUnderCreation;
  return g_programSlot;
}

// Takes the object under creation when the calling thread is the one creating it.
QWinBase* TakeObjectUnderCreation() {
  // Only the creating thread, which holds the window lock, looks at the slot.
  if (g_creatingThread.load() != GetCurrentThreadId()) return nullptr;
  QWinBase*& slot = CreationSlot();
  QWinBase* object = slot;
  // Emptying the slot makes the binding happen once: a further window that reaches WM_NCCREATE
  // during the same creation gets no object instead of sharing this one.
  slot = nullptr;
  return object;
}

// Answers nullptr for a window whose user data is still 0, which WindowProc takes as not bound.
QWinBase* BoundObject(HWND hwnd) {
  return reinterpret_cast<QWinBase*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

}  // namespace

QWinBase::QWinBase() = default;

// Both handles usually name the same window; the second pass then finds the user data already 0
// and does nothing.
QWinBase::~QWinBase() {
  // A window that outlives its object must not reach it any more (also between WM_DESTROY and
  // WM_NCDESTROY, when the handle is already cleared).
  for (HWND hwnd : {m_hWnd, m_hBoundWnd})
    if (hwnd && IsWindow(hwnd) && BoundObject(hwnd) == this)
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  if (m_hBkBrush) DeleteObject(reinterpret_cast<HGDIOBJ>(m_hBkBrush));
}

// A limit counts as set when either value is nonzero. With minimum (200, 100) and maximum (0, 0),
// only ptMinTrackSize is written and the maximum stays as the system proposed it.
bool QWinBase::OnGetMinMaxInfo(MINMAXINFO* info) {
  if (!m_bTrackLimits || !info) return false;
  if (!m_minTrackSize.IsZero()) info->ptMinTrackSize = m_minTrackSize;
  if (!m_maxTrackSize.IsZero()) info->ptMaxTrackSize = m_maxTrackSize;
  return true;
}

bool QWinBase::Create(QWinBase* parent) {
  // Stored before SetDefault, which takes hwndParent from the parent object.
  m_pParent = parent;
  SetDefault();
  return InternalCreate();
}

bool QWinBase::Create(bool mdi_child) {
  // Set before SetDefault, which chooses the style by this flag. The parent object stays as it
  // was.
  m_bMdiChild = mdi_child;
  SetDefault();
  return InternalCreate();
}

// Does nothing without a window. DestroyWindow sends WM_DESTROY before it returns, and WindowProc
// clears m_hWnd there. A handler may also delete the object, so no member may be used after a
// successful call.
void QWinBase::Destroy() {
  if (!m_hWnd) return;
  if (!DestroyWindow(m_hWnd)) Throw("Destroy", 334, 3506);
}

// Overwrites the creation parameters on every Create, so changes made earlier through
// GetCreateStruct are lost; PreCreate runs afterwards and is the place for them.
void QWinBase::SetDefault() {
  m_createStruct.cx = 300;
  m_createStruct.cy = 200;
  m_createStruct.x = 0;
  m_createStruct.y = 0;
  m_createStruct.dwExStyle = 0;
  m_createStruct.hInstance = QGlobalData::GetInstance();
  m_createStruct.hMenu = nullptr;
  m_createStruct.hwndParent = m_pParent ? m_pParent->GetHwnd() : nullptr;
  m_createStruct.lpCreateParams = nullptr;
  m_createStruct.lpszClass = "QMainWindowClassName";
  m_createStruct.lpszName = "QWINDOW";
  m_createStruct.style = m_bMdiChild ? 0 : static_cast<LONG>(WS_OVERLAPPEDWINDOW);
  // A brush made earlier, for example by SetBkColor before Create, is kept.
  if (!m_hBkBrush) {
    LOGBRUSH brush{BS_SOLID, m_bkColor, 0};
    m_hBkBrush = CreateBrushIndirect(&brush);
    if (!m_hBkBrush) Throw("SetDefault", 1186, 3508);
  }
}

bool QWinBase::InternalCreate() {
  if (!PreCreate(m_createStruct)) return false;
  HWND hwnd = nullptr;
  {
    // Held while CreateWindowExA runs, including the handlers it calls for WM_NCCREATE and
    // WM_CREATE. It is released before OnPostCreate and OnCreate, so their work does not hold up
    // creation on other threads.
    QCriticalSectionLock lock(QGlobalData::GetWindowLock());
    // Declared after the lock and therefore destroyed before it: the slot and thread id are
    // cleared while the lock is still held, also when an exception leaves the block.
    struct SlotGuard {
      SlotGuard(QWinBase* object) {
        CreationSlot() = object;
        g_creatingThread = GetCurrentThreadId();
      }
      ~SlotGuard() {
        g_creatingThread = 0;
        CreationSlot() = nullptr;
      }
    } guard(this);
    const CREATESTRUCTA& cs = m_createStruct;
    if (!m_bMdiChild) {
      hwnd = CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style),
                             cs.x, cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance,
                             cs.lpCreateParams);
    } else {
      // The window manager has no MDI client windows, so MDI children cannot be made.
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      Throw("InternalCreate", 1130, 3503);
    }
    // Creation also yields no window when a handler answers FALSE to WM_NCCREATE or -1 to
    // WM_CREATE.
    if (!hwnd) Throw("InternalCreate", 1134, 3502);
  }
  // Windows of other classes (controls this object subclasses afterwards) never pass through the
  // library's window procedure, so they are bound to their handle here.
  if (!m_hWnd) m_hWnd = hwnd;
  m_hBoundWnd = hwnd;
  OnPostCreate();
  OnCreate();
  return true;
}

// Asks the window's own extended style, because there is no object here whose m_bMdiChild could be
// read.
WNDPROC QWinBase::DefaultProcFor(HWND hwnd) {
  if (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_MDICHILD) return &DefMDIChildProcA;
  return &DefWindowProcA;
}

LRESULT QWinBase::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  QWinBase* object = BoundObject(hwnd);
  if (!object) {
    // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE; they get the default
    // handling and never reach the object.
    if (message != WM_NCCREATE) return DefaultProcFor(hwnd)(hwnd, message, wParam, lParam);
    object = TakeObjectUnderCreation();
    // A window of the class created outside QWinBase has no object: it gets the defaults only.
    if (!object) return DefaultProcFor(hwnd)(hwnd, message, wParam, lParam);
    // Binding comes before HandleMessage, so the object already sees WM_NCCREATE itself and can
    // use its handle there.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    object->m_hWnd = hwnd;
    object->m_hBoundWnd = hwnd;
  }
  // Copied now because the object may no longer exist once HandleMessage returns.
  const bool mdi_child = object->m_bMdiChild;
  if (message == WM_NCDESTROY) {
    // The window's last message: nothing reaches the object through it afterwards, and the
    // object may delete itself while it handles it.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    // The comparison keeps a newer binding if the object has meanwhile been given another window.
    if (object->m_hBoundWnd == hwnd) object->m_hBoundWnd = nullptr;
  }
  LRESULT result = 0;
  // The handler for WM_DESTROY still finds m_hWnd set, as it is cleared only afterwards; at
  // WM_NCDESTROY the handler must use the hwnd argument.
  bool handled = object->HandleMessage(hwnd, message, wParam, lParam, result, false);
  // An object that deleted itself in its handler has unbound the window in its destructor.
  if (message == WM_DESTROY && BoundObject(hwnd) == object) object->m_hWnd = nullptr;
  if (handled) return result;
  return mdi_child ? DefMDIChildProcA(hwnd, message, wParam, lParam)
                   : DefWindowProcA(hwnd, message, wParam, lParam);
}

void QWinBase::ClientToScreen(POINT* point) {
  if (!::ClientToScreen(m_hWnd, point)) Throw("ClientToScreen", 220, 3514);
}

void QWinBase::ClientToScreen(POINT& point) {
  if (!::ClientToScreen(m_hWnd, &point)) Throw("ClientToScreen", 228, 3514);
}

void QWinBase::ClientToScreen(RECT* rect) {
  // A RECT is four LONGs in the order of two POINTs: corners[0] is left and top, corners[1] is
  // right and bottom. If the second conversion throws, the first corner is already converted.
  POINT* corners = reinterpret_cast<POINT*>(rect);
  if (!rect || !::ClientToScreen(m_hWnd, &corners[0])) Throw("ClientToScreen", 240, 3514);
  if (!::ClientToScreen(m_hWnd, &corners[1])) Throw("ClientToScreen", 248, 3514);
}

// Converts through a copy of each corner; a failure at the second leaves left and top in screen
// coordinates and right and bottom in client coordinates.
void QWinBase::ClientToScreen(RECT& rect) {
  POINT corner{rect.left, rect.top};
  if (!::ClientToScreen(m_hWnd, &corner)) Throw("ClientToScreen", 263, 3514);
  rect.left = corner.x;
  rect.top = corner.y;
  corner = POINT{rect.right, rect.bottom};
  if (!::ClientToScreen(m_hWnd, &corner)) Throw("ClientToScreen", 271, 3514);
  rect.right = corner.x;
  rect.bottom = corner.y;
}

void QWinBase::ScreenToClient(POINT* point) {
  if (!::ScreenToClient(m_hWnd, point)) Throw("ScreenToClient", 657, 3514);
}

void QWinBase::ScreenToClient(POINT& point) {
  if (!::ScreenToClient(m_hWnd, &point)) Throw("ScreenToClient", 673, 3514);
}

void QWinBase::ScreenToClient(RECT* rect) {
  POINT* corners = reinterpret_cast<POINT*>(rect);
  if (!rect || !::ScreenToClient(m_hWnd, &corners[0])) Throw("ScreenToClient", 693, 3514);
  if (!::ScreenToClient(m_hWnd, &corners[1])) Throw("ScreenToClient", 701, 3514);
}

void QWinBase::ScreenToClient(RECT& rect) {
  POINT corner{rect.left, rect.top};
  if (!::ScreenToClient(m_hWnd, &corner)) Throw("ScreenToClient", 724, 3514);
  rect.left = corner.x;
  rect.top = corner.y;
  corner = POINT{rect.right, rect.bottom};
  if (!::ScreenToClient(m_hWnd, &corner)) Throw("ScreenToClient", 732, 3514);
  rect.right = corner.x;
  rect.bottom = corner.y;
}

void QWinBase::GetClientRect(RECT* rect) {
  if (!::GetClientRect(m_hWnd, rect)) Throw("GetClientRect", 389, 3501);
}

void QWinBase::GetClientRect(RECT& rect) {
  if (!::GetClientRect(m_hWnd, &rect)) Throw("GetClientRect", 405, 3501);
}

void QWinBase::GetWindowRect(RECT* rect) {
  if (!::GetWindowRect(m_hWnd, rect)) Throw("GetWindowRect", 451, 3507);
}

void QWinBase::GetWindowRect(RECT& rect) {
  if (!::GetWindowRect(m_hWnd, &rect)) Throw("GetWindowRect", 467, 3507);
}

LONG QWinBase::GetStyle() {
  // GetWindowLongA does not reset the last error when it succeeds, so an old error would make a
  // genuine style of 0 look like a failure.
  SetLastError(ERROR_SUCCESS);
  LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
  if (style == 0 && GetLastError() != ERROR_SUCCESS) Throw("GetStyle", 434, 3509);
  return style;
}

void QWinBase::KillTimer(UINT_PTR id) {
  if (!::KillTimer(m_hWnd, id)) Throw("KillTimer", 550, 3518);
}

// Without a callback the timer arrives as WM_TIMER in the window procedure. An id already in use
// on this window replaces that timer.
UINT_PTR QWinBase::SetTimer(UINT_PTR id, UINT milliseconds) {
  UINT_PTR result = ::SetTimer(m_hWnd, id, milliseconds, nullptr);
  if (result == 0) Throw("SetTimer", 861, 3505);
  return result;
}

int QWinBase::MessageBox(const char* text, const char* caption, UINT type) {
  int answer = MessageBoxA(m_hWnd, text, caption, type);
  if (answer == 0) Throw("MessageBox", 585, 3510);
  return answer;
}

bool QWinBase::ModifyStyle(int index, DWORD remove, DWORD add, UINT flags) {
  SetLastError(ERROR_SUCCESS);
  LONG old_style = GetWindowLongA(m_hWnd, index);
  if (old_style == 0 && GetLastError() != ERROR_SUCCESS) Throw("ModifyStyle", 617, 3511);
  // Removal comes first, so a bit in both masks ends up set. Old 0x6, remove 0x2, add 0x1: 0x6 &
  // ~0x2 is 0x4, and | 0x1 gives 0x5.
  LONG new_style = static_cast<LONG>((static_cast<DWORD>(old_style) & ~remove) | add);
  if (new_style == old_style) return false;
  // SetWindowLongA answers the previous value, which may rightly be 0, so the error is cleared
  // again to tell the cases apart.
  SetLastError(ERROR_SUCCESS);
  if (SetWindowLongA(m_hWnd, index, new_style) == 0 && GetLastError() != ERROR_SUCCESS)
    Throw("ModifyStyle", 631, 3512);
  // Windows caches frame data, so a change to the frame shows only after SetWindowPos with
  // SWP_FRAMECHANGED; the caller passes that in flags.
  if (flags != 0 &&
      !::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                      flags | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE))
    Throw("ModifyStyle", 638, 3513);
  return true;
}

// The object owns the brush. The old one is deleted first, so handles obtained earlier from
// GetBkBrush become invalid. The window is not repainted here.
HBRUSH QWinBase::SetBkColor(COLORREF color) {
  if (m_hBkBrush) {
    DeleteObject(reinterpret_cast<HGDIOBJ>(m_hBkBrush));
    m_hBkBrush = nullptr;
  }
  m_bkColor = color;
  LOGBRUSH brush{BS_SOLID, color, 0};
  m_hBkBrush = CreateBrushIndirect(&brush);
  if (!m_hBkBrush) Throw("SetBkColor", 764, 3515);
  return m_hBkBrush;
}

HWND QWinBase::SetFocus() {
  SetLastError(ERROR_SUCCESS);
  HWND previous = ::SetFocus(m_hWnd);
  // No earlier focus also answers none: only a focus that did not move is a failure.
  if (!previous && (GetLastError() != ERROR_SUCCESS || GetFocus() != m_hWnd))
    Throw("SetFocus", 798, 3519);
  return previous;
}

// The null insert position means HWND_TOP: the window is raised unless flags contain SWP_NOZORDER.
void QWinBase::SetWindowPos(int x, int y, int width, int height, UINT flags) {
  if (!::SetWindowPos(m_hWnd, nullptr, x, y, width, height, flags))
    Throw("SetWindowPos", 883, 3516);
}

void QWinBase::SetWindowPos(HWND insert_after, int x, int y, int width, int height, UINT flags) {
  if (!::SetWindowPos(m_hWnd, insert_after, x, y, width, height, flags))
    Throw("SetWindowPos", 891, 3516);
}

// The rectangle's right and bottom become a size: (10, 20, 110, 70) places the window at 10, 20
// with 100 x 50.
void QWinBase::SetWindowPos(const QRect& rect) {
  if (!::SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                      SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER))
    Throw("SetWindowPos", 899, 3516);
}

void QWinBase::SetWindowText(const char* text) {
  if (!SetWindowTextA(m_hWnd, text)) Throw("SetWindowText", 916, 3504);
}

void QWinBase::SetWindowTopMost(bool top_most) {
  if (!::SetWindowPos(m_hWnd, top_most ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE))
    Throw("SetWindowTopMost", 931, 3516);
}

void QWinBase::UpdateWindow() {
  if (!::UpdateWindow(m_hWnd)) Throw("UpdateWindow", 1050, 3520);
}

// Works in the coordinates SetWindowPos expects: the parent's client area for a child window, the
// screen for others. `centre` is the rectangle to centre on, `area` the one to stay inside.
void QWinBase::CenterWindow(HWND other) {
  LONG style = GetStyle();
  bool child = (style & WS_CHILD) != 0;
  if (!other) other = child ? ::GetParent(m_hWnd) : GetWindow(m_hWnd, GW_OWNER);

  RECT self{};
  GetWindowRect(self);
  RECT area{};
  RECT centre{};
  if (child) {
    HWND parent = ::GetParent(m_hWnd);
    ::GetClientRect(parent, &area);
    if (other) {
      ::GetClientRect(other, &centre);
      // Moves both corners from the client area of `other` to that of the parent, so they can be
      // compared with `area`.
      MapWindowPoints(other, parent, reinterpret_cast<POINT*>(&centre), 2);
    } else {
      centre = area;
    }
  } else {
    // A hidden or minimised window gives no useful place to centre on, so the screen is used
    // instead.
    if (other && (!::IsWindowVisible(other) || IsIconic(other))) other = nullptr;
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (other)
      ::GetWindowRect(other, &centre);
    else
      centre = screen;
    area = screen;
  }

  int width = self.right - self.left;
  int height = self.bottom - self.top;
  // A 300 wide window over 0 to 800 gets 400 - 150 = 250.
  int x = (centre.left + centre.right) / 2 - width / 2;
  int y = (centre.top + centre.bottom) / 2 - height / 2;
  // Over 700 to 800 in an area ending at 800, a 300 wide window gets x = 600, would end at 900,
  // and is moved to 500.
  if (x < area.left)
    x = area.left;
  else if (x + width > area.right)
    x = area.right - width;
  if (y < area.top)
    y = area.top;
  else if (y + height > area.bottom)
    y = area.bottom - height;
  SetWindowPos(nullptr, x, y, -1, -1,
               SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

// Answers whether the window was disabled before, not whether the call succeeded.
bool QWinBase::EnableWindow(bool enable) {
  return ::EnableWindow(m_hWnd, enable ? TRUE : FALSE) != FALSE;
}

void QWinBase::InvalidateRect(const RECT* rect, bool erase) {
  ::InvalidateRect(m_hWnd, rect, erase ? TRUE : FALSE);
}

bool QWinBase::IsWindowEnabled() const {
  return ::IsWindowEnabled(m_hWnd) != FALSE;
}

bool QWinBase::IsWindowVisible() const {
  return ::IsWindowVisible(m_hWnd) != FALSE;
}

// The window receives only the font's handle, so the font must live as long as the window uses it.
void QWinBase::SetFont(const QFont& font) {
  SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetHandle()), FALSE);
}

bool QWinBase::SetForegroundWindow() {
  return ::SetForegroundWindow(m_hWnd) != FALSE;
}

LRESULT QWinBase::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(m_hWnd, message, wParam, lParam);
}

void QWinBase::SetMinMaxTrackSize(const QPoint& minimum, const QPoint& maximum) {
  m_minTrackSize = minimum;
  m_maxTrackSize = maximum;
  m_bTrackLimits = !minimum.IsZero() || !maximum.IsZero();
}

bool QWinBase::ShowWindow(int command) {
  // The first call counts whatever the command is, even SW_HIDE. The flag is cleared before
  // OnAfterFirstShow, which may therefore call ShowWindow again; OnBeforeFirstShow must not,
  // because the flag is still set then.
  bool first = m_bFirstShowPending;
  if (first) OnBeforeFirstShow();
  bool was_visible = ::ShowWindow(m_hWnd, command) != FALSE;
  if (first) {
    m_bFirstShowPending = false;
    OnAfterFirstShow();
  }
  return was_visible;
}
