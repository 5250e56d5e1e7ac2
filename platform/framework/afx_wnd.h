// CWnd: a window object over a window handle. Each thread keeps handle maps: permanent objects
// (created, attached or subclassed here) and temporary ones that FromHandle makes for foreign
// handles, freed when the thread's queue runs empty. Messages reach the object's message map
// through the framework's window procedure, which never lets an exception unwind into the window
// manager; a window destroyed from outside detaches its object at WM_NCDESTROY.
#pragma once

#include <functional>
#include <string>

#include "platform/framework/afx_cmd_target.h"
#include "platform/framework/afx_exception.h"
#include "platform/framework/afx_geometry.h"
#include "platform/framework/afx_string.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

class CWnd;
class CDataExchange;

// The one message the colour requests (WM_CTLCOLOREDIT ...) reach a message map as; the kind
// of control (CTLCOLOR_*) goes with it.
#define WM_CTLCOLOR 0x0019
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// RunModalLoop's flags and the window's modal state.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004
#define WF_CONTINUEMODAL 0x0080
#define WF_MODALLOOP 0x0100

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd() = default;
  // Destroys a window still attached (its object goes first, so nothing calls back into it).
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }  // NOLINT
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Handle maps of the calling thread.
  static CWnd* FromHandle(HWND hwnd);           // permanent, else a temporary object; null for null
  static CWnd* FromHandlePermanent(HWND hwnd);  // null when no permanent object
  static void DeleteTempMap();                  // frees the temporary objects
  static size_t TemporaryCount();               // how many the calling thread holds
  BOOL Attach(HWND hwnd);                       // FALSE when already attached or the handle has one
  HWND Detach();

  // Takes over an existing window: PreSubclassWindow, then the framework's procedure in front
  // of the window's own one.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  virtual BOOL CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x,
                        int y, int width, int height, HWND parent, HMENU menu_or_id,
                        LPVOID param = nullptr);
  BOOL CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style,
                const RECT& rect, CWnd* parent, UINT id, LPVOID param = nullptr);
  virtual BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, void* context = nullptr);
  virtual BOOL DestroyWindow();

  // Hooks for classes.
  // Adjusts the creation record; a null class becomes this module's default window class.
  virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);
  virtual void PreSubclassWindow() {}
  // Called after the last message (WM_NCDESTROY); windows that delete themselves do it here.
  virtual void PostNcDestroy() {}
  // A message on its way to dispatch; TRUE when taken.
  virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }
  // From the message's window up through its parents to `stop`, each permanent object's
  // PreTranslateMessage; TRUE when one took it.
  static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

  // The message path.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // The current message through the default procedure.
  LRESULT Default();
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
  // A notification of this control on its way to the parent: TRUE when the control took it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  BOOL ReflectChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  // Routes commands through this window (views and frames route further).
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;

  // Data exchange between the window's controls and its members: TRUE reads the controls
  // (and validates), FALSE fills them; FALSE when a check failed (the user was told).
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx) {}

  // A modal loop for this window: each message through the walk from its window up (and the
  // app's pre-translation), the interaction provider's idle turn whenever the queue is empty,
  // the window shown at the first idle with MLF_SHOWONIDLE; ends with EndModalLoop's value.
  // WM_QUIT ends it too (-1) and is posted again for the loop outside.
  virtual int RunModalLoop(DWORD flags = 0);
  virtual BOOL ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }
  virtual void EndModalLoop(int result);

  // Plain wrappers.
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendMessageA(m_hWnd, message, wparam, lparam);
  }
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::PostMessageA(m_hWnd, message, wparam, lparam);
  }
  void SetWindowText(LPCTSTR text) { ::SetWindowTextA(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  CString GetWindowText() const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return static_cast<int>(::GetWindowLongPtrA(m_hWnd, GWLP_ID)); }
  void SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetTopLevelParent() const;
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, w, h, repaint);
  }
  void MoveWindow(const RECT& r, BOOL repaint = TRUE) {
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
    return ::SetTimer(m_hWnd, id, elapse, proc);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
  }
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = 0);

  // Handlers the ON_WM_* entries reach when a class does not define its own: each runs the
  // default procedure.
  int OnCreate(LPCREATESTRUCTA cs) { return static_cast<int>(Default()); }
  void OnDestroy() { Default(); }
  void OnClose() { Default(); }
  void OnPaint() { Default(); }
  void OnSize(UINT type, int cx, int cy) { Default(); }
  void OnTimer(UINT_PTR id) { Default(); }
  void OnKeyDown(UINT ch, UINT repeat, UINT flags) { Default(); }
  void OnKeyUp(UINT ch, UINT repeat, UINT flags) { Default(); }
  void OnChar(UINT ch, UINT repeat, UINT flags) { Default(); }
  void OnSetFocus(CWnd* old) { Default(); }
  void OnKillFocus(CWnd* next) { Default(); }
  void OnLButtonDown(UINT flags, CPoint p) { Default(); }
  void OnLButtonUp(UINT flags, CPoint p) { Default(); }
  void OnLButtonDblClk(UINT flags, CPoint p) { Default(); }
  void OnRButtonDown(UINT flags, CPoint p) { Default(); }
  void OnRButtonUp(UINT flags, CPoint p) { Default(); }
  void OnMouseMove(UINT flags, CPoint p) { Default(); }
  void OnContextMenu(CWnd* wnd, CPoint p) { Default(); }
  void OnShowWindow(BOOL show, UINT status) { Default(); }
  void OnGetMinMaxInfo(void* info) { Default(); }
  HBRUSH OnCtlColor(class CDC* dc, CWnd* control, UINT kind) {
    return reinterpret_cast<HBRUSH>(Default());
  }

 protected:
  DECLARE_MESSAGE_MAP()

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the procedure the framework's one stands in front of
  DWORD m_nFlags = 0;
  int m_nModalResult = 0;

 private:
  friend struct AfxWndAccess;
};

// Runs `create` (which makes one window) with `wnd` attached to the new window at its first
// message and the framework's procedure in front of the window's own; answers the window.
HWND AfxCreateAttached(CWnd* wnd, const std::function<HWND()>& create);
// The framework's window procedure (what SubclassWindow installs).
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// This module's default window class ("AfxWnd"), registered on first use.
LPCTSTR AfxDefaultWndClass();
// A class of this module with the default procedure and the given look; answers its name.
LPCTSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
// The message the calling thread's framework procedure is handling (zeros outside one).
const MSG* AfxGetCurrentMessage();
// Who hears about an exception that left a message handler: the app when there is one, else
// the exception's own report.
void AfxReportWndProcException(CException* e, const MSG* msg);

namespace afx_sig {

struct Create {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    *c.result = (t->*F)(reinterpret_cast<LPCREATESTRUCTA>(c.lParam));
    return TRUE;
  }
};
struct Void {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL&) {
    (t->*F)();
    return TRUE;
  }
};
struct Size {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    (t->*F)(static_cast<UINT>(c.wParam), static_cast<short>(LOWORD(c.lParam)),
            static_cast<short>(HIWORD(c.lParam)));
    return TRUE;
  }
};
struct Timer {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    (t->*F)(static_cast<UINT_PTR>(c.wParam));
    return TRUE;
  }
};
struct Key {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    (t->*F)(static_cast<UINT>(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam));
    return TRUE;
  }
};
struct Focus {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    (t->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(c.wParam)));
    return TRUE;
  }
};
struct Mouse {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    (t->*F)(static_cast<UINT>(c.wParam), CPoint(c.lParam));
    return TRUE;
  }
};
struct ContextMenu {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    (t->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(c.wParam)), CPoint(c.lParam));
    return TRUE;
  }
};
struct ShowWindow {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    (t->*F)(static_cast<BOOL>(c.wParam), static_cast<UINT>(c.lParam));
    return TRUE;
  }
};

}  // namespace afx_sig

#define KR_ON_WM(message, fn, sig) \
  {(UINT)(message), 0, 0, 0, nullptr, &afx_thunk::WindowMessage<&ThisClass::fn, afx_sig::sig>},
#define ON_WM_CREATE() KR_ON_WM(WM_CREATE, OnCreate, Create)
#define ON_WM_DESTROY() KR_ON_WM(WM_DESTROY, OnDestroy, Void)
#define ON_WM_CLOSE() KR_ON_WM(WM_CLOSE, OnClose, Void)
#define ON_WM_PAINT() KR_ON_WM(WM_PAINT, OnPaint, Void)
#define ON_WM_SIZE() KR_ON_WM(WM_SIZE, OnSize, Size)
#define ON_WM_TIMER() KR_ON_WM(WM_TIMER, OnTimer, Timer)
#define ON_WM_KEYDOWN() KR_ON_WM(WM_KEYDOWN, OnKeyDown, Key)
#define ON_WM_KEYUP() KR_ON_WM(WM_KEYUP, OnKeyUp, Key)
#define ON_WM_CHAR() KR_ON_WM(WM_CHAR, OnChar, Key)
#define ON_WM_SETFOCUS() KR_ON_WM(WM_SETFOCUS, OnSetFocus, Focus)
#define ON_WM_KILLFOCUS() KR_ON_WM(WM_KILLFOCUS, OnKillFocus, Focus)
#define ON_WM_LBUTTONDOWN() KR_ON_WM(WM_LBUTTONDOWN, OnLButtonDown, Mouse)
#define ON_WM_LBUTTONUP() KR_ON_WM(WM_LBUTTONUP, OnLButtonUp, Mouse)
#define ON_WM_LBUTTONDBLCLK() KR_ON_WM(WM_LBUTTONDBLCLK, OnLButtonDblClk, Mouse)
#define ON_WM_RBUTTONDOWN() KR_ON_WM(WM_RBUTTONDOWN, OnRButtonDown, Mouse)
#define ON_WM_RBUTTONUP() KR_ON_WM(WM_RBUTTONUP, OnRButtonUp, Mouse)
#define ON_WM_MOUSEMOVE() KR_ON_WM(WM_MOUSEMOVE, OnMouseMove, Mouse)
#define ON_WM_CONTEXTMENU() KR_ON_WM(WM_CONTEXTMENU, OnContextMenu, ContextMenu)
#define ON_WM_SHOWWINDOW() KR_ON_WM(WM_SHOWWINDOW, OnShowWindow, ShowWindow)
