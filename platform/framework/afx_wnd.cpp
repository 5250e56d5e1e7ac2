#include "platform/framework/afx_wnd.h"

#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/controls/common_controls.h"
#include "platform/controls/control_types.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/controls/modal_owner.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_exception.h"
#include "platform/sync/thread_ids.h"

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

struct AfxWndAccess {
  static void SetSuper(CWnd* wnd, WNDPROC proc) { wnd->m_pfnSuper = proc; }
};

namespace {

struct ThreadState {
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
  CWnd* creating = nullptr;  // the object whose window CreateEx is making
  HHOOK create_hook = nullptr;
  MSG current{};
  // Objects with a message being dispatched to them, and how deeply; those among them whose
  // window went meanwhile wait for the outermost dispatch to return before PostNcDestroy.
  std::unordered_map<CWnd*, int> dispatching;
  std::unordered_set<CWnd*> deletion_pending;
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

// Attaches the object being created to its window at the window's first message, so even
// WM_NCCREATE and WM_CREATE reach its map.
LRESULT CreateHook(int code, WPARAM wparam, LPARAM lparam) {
  ThreadState& s = State();
  if (code == HC_ACTION && s.creating != nullptr) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (cwp->hwnd != nullptr && s.permanent.find(cwp->hwnd) == s.permanent.end()) {
      CWnd* wnd = s.creating;
      s.creating = nullptr;
      wnd->Attach(cwp->hwnd);
      wnd->PreSubclassWindow();
      const auto old = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(cwp->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
      if (old != &AfxWndProc) AfxWndAccess::SetSuper(wnd, old);
    }
  }
  return CallNextHookEx(s.create_hook, code, wparam, lparam);
}

}  // namespace

CWnd::~CWnd() {
  // An object deleted while a message of its window was still being dispatched (a toolbar, member
  // of a frame that its own click closed) is gone: nothing may call its PostNcDestroy later.
  State().deletion_pending.erase(this);
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    // The object is going: the window may not call back into it.
    const HWND hwnd = m_hWnd;
    UnsubclassWindow();
    ::DestroyWindow(hwnd);
  } else if (m_hWnd != nullptr) {
    Detach();
  }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  ThreadState& s = State();
  if (auto it = s.permanent.find(hwnd); it != s.permanent.end()) return it->second;
  auto& temp = s.temporary[hwnd];
  if (!temp) {
    temp = std::make_unique<CWnd>();
    temp->m_hWnd = hwnd;
  }
  return temp.get();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  ThreadState& s = State();
  auto it = s.permanent.find(hwnd);
  return it == s.permanent.end() ? nullptr : it->second;
}

void AfxDeleteGdiTemps();
void AfxDeleteMenuTemps();

void CWnd::DeleteTempMap() {
  AfxDeleteGdiTemps();
  AfxDeleteMenuTemps();
  ThreadState& s = State();
  auto temporary = std::move(s.temporary);
  s.temporary.clear();
  for (auto& [hwnd, wnd] : temporary) wnd->m_hWnd = nullptr;  // temporaries own no window
}

size_t CWnd::TemporaryCount() {
  return State().temporary.size();
}

BOOL CWnd::Attach(HWND hwnd) {
  if (hwnd == nullptr || m_hWnd != nullptr) return FALSE;
  ThreadState& s = State();
  if (s.permanent.count(hwnd) != 0) return FALSE;
  s.permanent[hwnd] = this;
  m_hWnd = hwnd;
  // Loops that do not walk themselves (the UI driver's) offer each message to this module's walk.
  platform::AddThreadPreTranslate(&AfxPreTranslateMessage);
  return TRUE;
}

HWND CWnd::Detach() {
  const HWND hwnd = m_hWnd;
  if (hwnd != nullptr) {
    ThreadState& s = State();
    auto it = s.permanent.find(hwnd);
    if (it != s.permanent.end() && it->second == this) s.permanent.erase(it);
  }
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!::IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  const auto old = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A window already running the framework's procedure has no other one to stand in front of.
  m_pfnSuper = old == &AfxWndProc ? nullptr : old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  const HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control != nullptr && SubclassWindow(control);
}

HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  if (m_pfnSuper != nullptr)
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

LPCTSTR AfxDefaultWndClass() {
  return AfxRegisterWndClass(0);
}

LPCTSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor, HBRUSH background, HICON icon) {
  // One name per look, kept for the module's life.
  static std::mutex mu;
  static std::vector<std::unique_ptr<std::string>> all_names;
  std::lock_guard lock(mu);
  CString name;
  if (class_style == 0 && cursor == nullptr && background == nullptr && icon == nullptr) {
    name = "AfxWnd";
  } else {
    name.Format("Afx:%x:%p:%p:%p", class_style, static_cast<void*>(cursor),
                static_cast<void*>(background), static_cast<void*>(icon));
  }
  WNDCLASSA existing{};
  if (!GetClassInfoA(AfxGetInstanceHandle(), name, &existing)) {
    WNDCLASSA wc{};
    wc.style = class_style;
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
  }
  for (const auto& n : all_names)
    if (*n == name.str()) return n->c_str();
  all_names.push_back(std::make_unique<std::string>(name.str()));
  return all_names.back()->c_str();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTA& cs) {
  if (cs.lpszClass == nullptr) cs.lpszClass = AfxDefaultWndClass();
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu_or_id, LPVOID param) {
  if (m_hWnd != nullptr) return FALSE;
  CREATESTRUCTA cs{};
  cs.dwExStyle = ex_style;
  cs.lpszClass = class_name;
  cs.lpszName = window_name;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = menu_or_id;
  cs.hInstance = AfxGetInstanceHandle();
  cs.lpCreateParams = param;
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  return AfxCreateAttached(this, [&cs] {
           return CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                  static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                  cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
         }) != nullptr;
}

HWND AfxCreateAttached(CWnd* wnd, const std::function<HWND()>& create) {
  ThreadState& s = State();
  CWnd* const outer_creating = s.creating;
  // One hook per thread, also when a creation makes another window (a sheet its first page):
  // nested hooks of the same procedure could not tell which one to pass on to.
  const bool installed_here = s.create_hook == nullptr;
  if (installed_here)
    s.create_hook = SetWindowsHookExA(WH_CALLWNDPROC, &CreateHook, nullptr, GetCurrentThreadId());
  s.creating = wnd;
  const HWND hwnd = create();
  const bool never_attached = s.creating == wnd;
  s.creating = outer_creating;
  if (installed_here) {
    UnhookWindowsHookEx(s.create_hook);
    s.create_hook = nullptr;
  }
  // A failed creation has already run WM_NCDESTROY (and PostNcDestroy) when the window got
  // that far; the object may be gone, so nothing here touches it.
  if (hwnd == nullptr) return nullptr;
  if (never_attached) wnd->SubclassWindow(hwnd);
  return hwnd;
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style,
                    const RECT& r, CWnd* parent, UINT id, LPVOID param) {
  return CreateEx(ex_style, class_name, window_name, style, r.left, r.top, r.right - r.left,
                  r.bottom - r.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void*) {
  return CreateEx(0, class_name, window_name, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  for (HWND h = msg->hwnd; h != nullptr; h = ::GetParent(h)) {
    if (CWnd* wnd = FromHandlePermanent(h); wnd != nullptr && wnd->PreTranslateMessage(msg))
      return TRUE;
    if (h == stop) break;
  }
  return FALSE;
}

const MSG* AfxGetCurrentMessage() {
  return &State().current;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (wnd == nullptr) return DefWindowProcA(hwnd, message, wparam, lparam);
  ThreadState& s = State();
  const MSG outer = s.current;
  s.current = MSG{hwnd, message, wparam, lparam, 0, {0, 0}};
  LRESULT result = 0;
  ++s.dispatching[wnd];
  try {
    result = wnd->WindowProc(message, wparam, lparam);
  } catch (CException* e) {
    // Never unwind through the window manager: the app hears of it and the message fails.
    AfxReportWndProcException(e, &s.current);
    e->Delete();
    result = message == WM_CREATE ? -1 : 0;
  } catch (const std::exception& e) {
    AfxMessageBox(e.what(), MB_ICONEXCLAMATION);
    result = message == WM_CREATE ? -1 : 0;
  }
  const auto level = s.dispatching.find(wnd);
  const bool outermost = --level->second == 0;
  if (outermost) s.dispatching.erase(level);
  s.current = outer;
  if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
    // The window is gone (also when destroyed from outside): the object lets go of it, then
    // may delete itself. When the window went under one of the object's own handlers (a frame
    // closing from its Close command), that handler is still on the stack: the object goes
    // once it has returned. Nothing here touches it after PostNcDestroy.
    AfxWndAccess::SetSuper(wnd, nullptr);
    wnd->Detach();
    if (outermost)
      wnd->PostNcDestroy();
    else
      s.deletion_pending.insert(wnd);
    return result;
  }
  if (outermost && s.deletion_pending.erase(wnd) != 0) wnd->PostNcDestroy();
  return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (m_pfnSuper != nullptr) return CallWindowProcA(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return DefWindowProcA(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::Default() {
  const MSG* m = AfxGetCurrentMessage();
  return DefWindowProc(m->message, m->wParam, m->lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  if (message == WM_COMMAND) {
    if (OnCommand(wparam, lparam)) return TRUE;
    return FALSE;
  }
  if (message == WM_NOTIFY) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lparam);
    if (nm != nullptr && OnNotify(wparam, lparam, result)) return TRUE;
    return FALSE;
  }
  // Colours and owner drawing go to the control first.
  if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
      (message == WM_DRAWITEM && lparam != 0)) {
    HWND control = reinterpret_cast<HWND>(lparam);
    if (message == WM_DRAWITEM) {
      // By id among the children; a control that is no child (an owned popup list) by the
      // window the drawing names.
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      control = wparam != 0 ? ::GetDlgItem(m_hWnd, static_cast<int>(wparam)) : nullptr;
      if (control == nullptr && draw->CtlType != ODT_MENU) control = draw->hwndItem;
    }
    if (CWnd* child = FromHandlePermanent(control);
        child != nullptr && child != this && child->OnChildNotify(message, wparam, lparam, result))
      return TRUE;
  }
  // The parent's one colour handler takes every kind of colour request.
  const bool colour = message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
  const AFX_MSGMAP_ENTRY* e =
      AfxFindMessageEntry(GetMessageMap(), colour ? WM_CTLCOLOR : message, 0, 0);
  if (e == nullptr) return FALSE;
  AFX_MSGCALL call;
  if (colour) call.id = message - WM_CTLCOLORMSGBOX;
  call.message = message;
  call.wParam = wparam;
  call.lParam = lparam;
  call.result = result;
  return e->pfn(this, call);
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
  const UINT id = LOWORD(wparam);
  const auto control = reinterpret_cast<HWND>(lparam);
  int code = HIWORD(wparam);
  if (control == nullptr) {
    // Menus and accelerators: a command whose item is disabled does not run.
    code = CN_COMMAND;
    CCmdUI state;
    state.m_nID = id;
    state.DoUpdate(this, TRUE);
    if (!state.m_bEnabled) return TRUE;
  } else {
    if (CWnd* child = FromHandlePermanent(control);
        child != nullptr && child != this &&
        child->OnChildNotify(WM_COMMAND, wparam, lparam, nullptr))
      return TRUE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  auto* nm = reinterpret_cast<NMHDR*>(lparam);
  if (CWnd* child = FromHandlePermanent(nm->hwndFrom);
      child != nullptr && child != this && child->OnChildNotify(WM_NOTIFY, wparam, lparam, result))
    return TRUE;
  std::pair<NMHDR*, LRESULT*> args{nm, result};
  return OnCmdMsg(static_cast<UINT>(nm->idFrom), MAKELONG(static_cast<WORD>(nm->code), WM_NOTIFY),
                  &args, nullptr);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  return CCmdTarget::OnCmdMsg(id, code, extra, handler_info);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  return ReflectChildNotify(message, wparam, lparam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  LRESULT scratch = 0;
  if (result == nullptr) result = &scratch;
  UINT code = 0;
  AFX_MSGCALL call;
  call.wParam = wparam;
  call.lParam = lparam;
  call.result = result;
  if (message == WM_COMMAND) {
    code = HIWORD(wparam);
  } else if (message == WM_NOTIFY) {
    call.nmhdr = reinterpret_cast<NMHDR*>(lparam);
    code = call.nmhdr->code;
  }
  call.message = WM_REFLECT_BASE + message;
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    // Every colour request comes back as one message with the kind of control in `id`.
    call.message = WM_REFLECT_BASE + WM_CTLCOLOR;
    call.id = message - WM_CTLCOLORMSGBOX;
  }
  const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), call.message, code, 0);
  if (e == nullptr) return FALSE;
  // The plain reflect forms keep the notification from the parent; the _EX forms decide.
  return e->pfn(this, call);
}

CWnd* CWnd::GetTopLevelParent() const {
  HWND top = m_hWnd;
  for (HWND h = top; h != nullptr; h = ::GetParent(h)) {
    top = h;
    if ((::GetWindowLongA(h, GWL_STYLE) & WS_CHILD) == 0) break;
  }
  return FromHandle(top);
}

void CWnd::GetWindowText(CString& text) const {
  text = GetWindowText();
}

CString CWnd::GetWindowText() const {
  const int length = ::GetWindowTextLengthA(m_hWnd);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  const int n = ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? n : 0);
  return CString(std::move(text));
}

void CWnd::ScreenToClient(LPRECT r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  ::ScreenToClient(m_hWnd, &a);
  ::ScreenToClient(m_hWnd, &b);
  *r = RECT{a.x, a.y, b.x, b.y};
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetStyle();
  const DWORD next = (style & ~remove) | add;
  if (next == style) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
  if (flags != 0)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetExStyle();
  const DWORD next = (style & ~remove) | add;
  if (next == style) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
  if (flags != 0)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  const std::string app = AfxGetAppName();
  return MessageBoxA(m_hWnd, text, caption ? caption : app.c_str(), type);
}

void CWnd::EndModalLoop(int result) {
  m_nModalResult = result;
  if (m_nFlags & WF_CONTINUEMODAL) {
    m_nFlags &= ~WF_CONTINUEMODAL;
    // Wakes the loop if it waits for a message.
    PostMessage(WM_NULL);
  }
}

int CWnd::RunModalLoop(DWORD flags) {
  m_nFlags |= WF_CONTINUEMODAL | WF_MODALLOOP;
  bool show = (flags & MLF_SHOWONIDLE) != 0 && (GetStyle() & WS_VISIBLE) == 0;
  const HWND self = m_hWnd;
  // Ending the window from outside (EndDialog on it, a test's cut-off) ends this loop.
  const platform::ModalLoopRegistration registration(self, [this, self](INT_PTR result) {
    if (::IsWindow(self) && FromHandlePermanent(self) == this)
      EndModalLoop(static_cast<int>(result));
  });
  while (ContinueModal()) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (show) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        show = false;
      }
      // The queue ran empty: temporaries go, and the provider (a test, a script) gets its
      // turn; with nobody there the loop waits for the next message.
      DeleteTempMap();
      if (platform::GetInteractionProvider() == nullptr) {
        WaitMessage();
      } else {
        platform::RunModalIdleHook(self);
      }
      if (!::IsWindow(self)) break;
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The program is quitting: the loop outside must see WM_QUIT too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      m_nModalResult = -1;
      break;
    }
    // The walk from the message's window up, then the app's own turn; without an app the walk
    // ends at the modal window.
    const bool taken = AfxGetApp() != nullptr ? AfxGetApp()->PreTranslateMessage(&msg)
                                              : WalkPreTranslateTree(self, &msg);
    if (!taken) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!::IsWindow(self)) break;
  }
  if (::IsWindow(self) && FromHandlePermanent(self) == this)
    m_nFlags &= ~(WF_CONTINUEMODAL | WF_MODALLOOP);
  return m_nModalResult;
}
