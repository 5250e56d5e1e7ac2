// Messages: every thread that touches the window manager has a queue. Posted messages wait in it;
// sent messages to a window of another thread are delivered when that thread reads its queue and
// the sender blocks meanwhile, serving the messages sent to it (so two threads sending to each
// other never deadlock). WM_PAINT and WM_TIMER are generated when nothing else is queued.
// Windows of other processes are reached through the broker (see broker.h).
#pragma once

#include <sys/types.h>

#include <functional>

#include "platform/window/window_types.h"

// Same thread: a direct call. Other thread: blocks, serving incoming sends. Dead window: 0.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// SMTO_BLOCK (serve nothing while waiting), SMTO_ABORTIFHUNG (a thread that has not read its queue
// for 5 s fails at once), SMTO_NORMAL; 0 and ERROR_TIMEOUT after timeout_ms.
LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout_ms, PDWORD_PTR result);
// Like SendMessageA without waiting for another thread's answer.
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Null hwnd posts to the calling thread. ERROR_INVALID_WINDOW_HANDLE for a bad window,
// ERROR_MESSAGE_SYNC_ONLY for messages that carry pointers to another thread's window.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// Answers 0 on WM_QUIT, -1 (ERROR_INVALID_WINDOW_HANDLE) for a bad window filter. A filter window
// matches itself and its children; (HWND)-1 matches thread messages only.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max);
// PM_REMOVE / PM_NOREMOVE (PM_NOYIELD accepted). Order: sent, posted, WM_QUIT, WM_PAINT, WM_TIMER.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
BOOL WaitMessage();
// Calls the window procedure (WM_TIMER with a TIMERPROC calls the TIMERPROC).
LRESULT DispatchMessageA(const MSG* msg);
// WM_KEYDOWN/WM_SYSKEYDOWN of character keys put WM_CHAR/WM_SYSCHAR at the head of the queue.
BOOL TranslateMessage(const MSG* msg);
// Handled by the dialog manager when one is installed (platform::SetDialogMessageHandler).
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
// Time of the message last read by GetMessage/PeekMessage, from the process clock.
LONG GetMessageTime();
DWORD GetMessagePos();
// HIWORD: kinds of messages in the queue; LOWORD: kinds arrived since the last check.
DWORD GetQueueStatus(UINT flags);
BOOL GetInputState();

// Wakes on the handles (as WaitForMultipleObjects) or on new input of the wake mask (QS_*) in the
// calling thread's queue (MWMO_INPUTAVAILABLE: input already there counts too; MWMO_WAITALL).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout_ms,
                                  DWORD wake_mask, DWORD flags);

// Names are compared without case; the same name gets the same number (0xC000-0xFFFF) in every
// process of the user.
UINT RegisterWindowMessageA(LPCSTR name);

// Window timers (hwnd, id) replace an existing one; thread timers (null hwnd) get a new id.
// Elapse below 10 ms counts as 10 ms. WM_TIMER comes through the queue from the process clock.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

BOOL InSendMessage();
DWORD InSendMessageEx(LPVOID reserved);
BOOL ReplyMessage(LRESULT result);

// Accelerators: FVIRTKEY (virtual key of WM_KEYDOWN/WM_SYSKEYDOWN, with FSHIFT/FCONTROL/FALT
// matched against the key state) or a character of WM_CHAR; a hit sends WM_COMMAND (HIWORD 1).
HACCEL CreateAcceleratorTableA(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count);
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);

// WH_CALLWNDPROC (before a window procedure receives a sent message) and WH_GETMESSAGE (a
// message read by GetMessage/PeekMessage); thread 0 hooks every thread of the process.
HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);

namespace platform {

// Who sent the message being handled by the calling thread: filled from the queue for messages of
// this process and from the socket's peer credentials for messages of other processes, so a
// receiver need not trust a handle the message claims.
struct MessageSender {
  DWORD process_id = 0;
  uid_t user_id = 0;
  DWORD thread_id = 0;  // 0 when the sender is in another process
  bool other_process = false;
};
// False when the calling thread is not inside a window procedure called for a message.
bool GetMessageSender(MessageSender* sender);

// For waits outside the window manager (a COM call waiting for its reply), so they deliver what
// other threads and processes send to the calling thread without taking its posted messages:
// whether sent messages wait for the calling thread (the wait core's mutex held; false for a
// thread that never used the window manager), and running them as GetMessage would (true when
// any ran).
bool SentMessagesWaitingLocked();
bool ServeSentMessages();

// The thread's pre-translation: the UI framework registers its walk (the message's window and
// its parents, then the frame's accelerators) for each thread it has windows on, and a message
// loop that does not run the walk itself (the UI driver's) offers each message here first, so a
// key reaches the focused control before any table. Registering a procedure again keeps one;
// several modules on one thread each register their own, asked in order. True when one took it.
using PreTranslateProc = BOOL (*)(MSG* msg);
void AddThreadPreTranslate(PreTranslateProc proc);
bool RunThreadPreTranslate(MSG* msg);

// The dialog manager answers IsDialogMessageA; null uninstalls.
void SetDialogMessageHandler(std::function<bool(HWND, MSG*)> handler);

// The menu layer answers DefWindowProcA's menu keys: WM_SYSKEYUP (Alt or F10 alone), WM_SYSCHAR
// (Alt+letter) and WM_SYSCOMMAND SC_KEYMENU. Null uninstalls; without one they do nothing.
using MenuKeyHandler = void (*)(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void SetMenuKeyHandler(MenuKeyHandler handler);
MenuKeyHandler GetMenuKeyHandler();

}  // namespace platform
