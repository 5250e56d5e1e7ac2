// The base of every window class built on this library. A window is created through a protocol of
// virtual operations (SetDefault fills the creation parameters, PreCreate adjusts or cancels them,
// InternalCreate creates the window, OnPostCreate and OnCreate follow), and the library's window
// procedure binds the new window to its object at WM_NCCREATE, keeping the object in the window's
// user data; every message then goes to HandleMessage, and what it leaves goes to the default
// window procedure. Window calls that fail throw QWinException.
//
// A window and its object belong to the thread that created the window. Creation is serialised
// process-wide by QGlobalData's window lock, because the object under creation passes to the
// window procedure through one shared slot. The object does not own its window: deleting it leaves
// the window alive (unbound, so later messages get the default handling); Destroy ends the window.
#pragma once

#include "legacy/qbase/Window/QPoint.h"
#include "legacy/qbase/Window/QRect.h"
#include "platform/base/types.h"
#include "platform/window/window_types.h"

class QFont;

class QWinBase {
 public:
  QWinBase();
  QWinBase(const QWinBase&) = delete;
  QWinBase& operator=(const QWinBase&) = delete;
  // Deletes the background brush; does not destroy the window.
  virtual ~QWinBase();

  // False when no tracking limit is set; otherwise writes the limits that are set and answers true.
  virtual bool OnGetMinMaxInfo(MINMAXINFO* info);
  // True when handled, with the answer in `result`. The library always passes `handled` false; an
  // implementation that receives true answers false at once.
  virtual bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                             bool handled) = 0;
  // Stores the parent object, takes the defaults and creates the window.
  virtual bool Create(QWinBase* parent);
  // The same for an ordinary window (false) or an MDI child (true).
  virtual bool Create(bool mdi_child);
  // DestroyWindow when a window exists; QWinException 3506 on failure.
  virtual void Destroy();
  virtual void OnBeforeFirstShow() {}
  virtual void OnAfterFirstShow() {}
  // Windows create their fonts and child controls here.
  virtual void OnCreate() {}
  // Windows set class name, title, style and size here; false cancels the creation.
  virtual bool PreCreate(CREATESTRUCTA& create_struct) { return true; }
  // PreCreate, then the window under the window lock; false when PreCreate cancelled.
  virtual bool InternalCreate();
  virtual void OnPostCreate() {}
  // 300 x 200 at 0, 0, class "QMainWindowClassName", title "QWINDOW", WS_OVERLAPPEDWINDOW (0 for an
  // MDI child), the module instance, the parent object's window, and a white background brush.
  virtual void SetDefault();

  // The window procedure of every class registered for these windows.
  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The default procedure for a window of such a class that has no object (yet): the MDI child
  // default only for windows with WS_EX_MDICHILD, the ordinary default for every other.
  static WNDPROC DefaultProcFor(HWND hwnd);

  void ClientToScreen(POINT* point);
  void ClientToScreen(POINT& point);
  void ClientToScreen(RECT* rect);
  void ClientToScreen(RECT& rect);
  void ScreenToClient(POINT* point);
  void ScreenToClient(POINT& point);
  void ScreenToClient(RECT* rect);
  void ScreenToClient(RECT& rect);
  void GetClientRect(RECT* rect);
  void GetClientRect(RECT& rect);
  void GetWindowRect(RECT* rect);
  void GetWindowRect(RECT& rect);
  // The window style; 0 is an answer, not a failure, unless the call reports an error.
  LONG GetStyle();
  void KillTimer(UINT_PTR id);
  UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
  int MessageBox(const char* text, const char* caption, UINT type);
  // index GWL_STYLE or GWL_EXSTYLE; false (nothing written) when the bits do not change. With
  // flags, SetWindowPos applies the change (no move, size, z-order or activation).
  bool ModifyStyle(int index, DWORD remove, DWORD add, UINT flags);
  // Replaces the background brush by a solid brush of the colour.
  HBRUSH SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return m_bkColor; }
  HBRUSH GetBkBrush() const { return m_hBkBrush; }
  // Answers the window that had the focus (none when no window had it).
  HWND SetFocus();
  void SetWindowPos(int x, int y, int width, int height, UINT flags);
  void SetWindowPos(HWND insert_after, int x, int y, int width, int height, UINT flags);
  void SetWindowPos(const QRect& rect);
  void SetWindowText(const char* text);
  void SetWindowTopMost(bool top_most);
  void UpdateWindow();
  // Centres the window over `other`; without it over the parent (child windows) or the owner,
  // else the screen; the result is kept inside the parent's client area or the screen.
  void CenterWindow(HWND other = nullptr);

  bool EnableWindow(bool enable);
  QWinBase* GetParent() const { return m_pParent; }
  void InvalidateRect(const RECT* rect, bool erase);
  bool IsWindowEnabled() const;
  bool IsWindowVisible() const;
  // WM_SETFONT with the font, no redraw.
  void SetFont(const QFont& font);
  bool SetForegroundWindow();
  LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HWND GetHwnd() const { return m_hWnd; }
  void SetHwnd(HWND hwnd) { m_hWnd = hwnd; }
  CREATESTRUCTA& GetCreateStruct() { return m_createStruct; }
  // Zero points mean "no limit".
  void SetMinMaxTrackSize(const QPoint& minimum, const QPoint& maximum);
  // Before the first show OnBeforeFirstShow, after it OnAfterFirstShow; answers whether the window
  // was visible before.
  bool ShowWindow(int command);
  bool IsMdiChild() const { return m_bMdiChild; }

 private:
  bool m_bTrackLimits = false;
  QWinBase* m_pParent = nullptr;
  HWND m_hWnd = nullptr;
  QPoint m_minTrackSize;
  QPoint m_maxTrackSize;
  CREATESTRUCTA m_createStruct{};
  HBRUSH m_hBkBrush = nullptr;
  COLORREF m_bkColor = 0xFFFFFF;
  bool m_bMdiChild = false;
  bool m_bFirstShowPending = true;
  // The window this object was bound to, until its WM_NCDESTROY.
  HWND m_hBoundWnd = nullptr;
};
