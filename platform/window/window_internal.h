// Internal state of the window manager, shared by its source files.
//
// Locks: Registry().mu guards classes and windows; WaitMutex() (the wait core's lock) guards every
// thread queue, so a thread waiting in MsgWaitForMultipleObjects sees messages arrive.
// Registry().mu may be taken before WaitMutex(), never after it. No lock is held while a window
// procedure runs.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/system_colors.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::wm {

inline HWND ToHwnd(std::uint32_t value) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}
inline std::uint32_t HwndValue(HWND hwnd) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd));
}
std::string Lower(const std::string& s);
bool SameText(const std::string& a, const std::string& b);

// Reads (into `out`) and then writes (from `in`) `size` of a class's or window's extra bytes;
// false with ERROR_INVALID_INDEX for an index outside them.
bool ExtraBytes(std::vector<BYTE>& extra, int index, void* out, const void* in, size_t size);

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  HINSTANCE instance = nullptr;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cls_extra = 0;
  int wnd_extra = 0;
  HICON icon = nullptr;
  HICON icon_small = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  LPCSTR menu_name = nullptr;
  std::vector<BYTE> extra;
  int windows = 0;
};

// One window. Fields change only under Registry().mu.
struct Window {
  HWND hwnd = nullptr;
  DWORD thread_id = 0;
  std::shared_ptr<WindowClass> cls;
  std::string text;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{};  // relative to the parent's client area; screen coordinates for top-level windows
  HWND parent = nullptr;  // the parent of a child, HWND_MESSAGE for message-only windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, topmost first
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::vector<BYTE> extra;
  bool destroying = false;
  bool published = false;
  std::uint32_t display_id = 0;  // the display's window that shows it (0: none)
  HICON icon_small = nullptr;    // WM_SETICON's; the caller keeps owning them
  HICON icon_big = nullptr;
};

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  std::unordered_map<std::uint32_t, std::shared_ptr<Window>> windows;
  std::vector<HWND> top_level;     // z-order, topmost first
  std::vector<HWND> message_only;  // creation order
  HWND foreground = nullptr;
  POINT cursor_pos{};
  HCURSOR cursor = nullptr;
  ATOM next_atom = 0xC000;
};
Registry& Reg();

std::shared_ptr<WindowClass> LookupClass(LPCSTR name);
// The desktop window's fixed handle value.
inline constexpr std::uint32_t kDesktopValue = 0x00010010;

// Answers the window, or null (under Reg().mu).
std::shared_ptr<Window> FindLocked(HWND hwnd);
std::shared_ptr<Window> Find(HWND hwnd);
bool IsDescendantLocked(HWND ancestor, HWND hwnd);
// The deepest visible window of `top`'s tree at a screen point; null when the point is outside it.
HWND DeepestWindowAt(HWND top, POINT screen);
// The owning thread of a window of this process; 0 when there is none.
DWORD OwnerThread(HWND hwnd);
// Sets the window text and republishes a published window.
void SetTextInternal(HWND hwnd, const std::string& text);

// A message sent to a window of another thread (or process), waiting for its reply. Fields below
// `done` are guarded by WaitMutex().
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  MessageSender sender;
  bool notify = false;         // SendNotifyMessage: nobody waits
  std::shared_ptr<void> keep;  // payload that lparam points into (copied WM_COPYDATA data)
  std::function<void(LRESULT)> on_reply;  // replies that travel to another process
  std::function<void()> task;             // run on the receiving thread instead of a message
  bool done = false;
  bool abandoned = false;  // answered because the receiving thread ended, not handled
  LRESULT result = 0;
};

struct PostedMessage {
  MSG msg{};
  MessageSender sender;
  // A key from the user goes to the window that has the focus when the thread reads it, as a
  // click read before it may have moved the focus.
  bool follows_focus = false;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  std::uint64_t due = 0;
  std::uint64_t seq = 0;
  bool announced = false;
};

// The queue of one thread. Shared fields are guarded by WaitMutex(); the `owner-only` fields are
// touched only by the owning thread.
struct ThreadQueue {
  DWORD thread_id = 0;
  bool alive = true;
  std::deque<PostedMessage> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  std::vector<HWND> paint;  // windows needing paint, oldest first
  DWORD changed = 0;        // QS_* bits that arrived since the last check
  std::uint64_t last_read_ms = 0;
  bool reading = false;  // inside GetMessage/WaitMessage/MsgWait
  // owner-only:
  std::vector<std::shared_ptr<SentMessage>> receiving;
  std::vector<MessageSender> senders;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  LONG last_time = 0;
  BYTE keys[256] = {};
  PostedMessage last_read{};
};

// The calling thread's queue (made on first use).
ThreadQueue& MyQueue();
// The calling thread as the sender of a message it sends or posts.
MessageSender ThisThreadSender();
// Any thread's queue, or null when the thread has none (under WaitMutex()).
std::shared_ptr<ThreadQueue> QueueOfLocked(DWORD thread_id);
// Posts into a thread's queue; false when that thread has no queue.
bool PostToThread(DWORD thread_id, const PostedMessage& message);
// Queues a sent message for a thread; false when it has no queue.
bool QueueSent(DWORD thread_id, const std::shared_ptr<SentMessage>& sent);
// Completes a sent message (once) and wakes its sender.
void Reply(const std::shared_ptr<SentMessage>& sent, LRESULT result);
// Runs the window procedure for a sent message on the calling (owner) thread and replies.
void DeliverSent(const std::shared_ptr<SentMessage>& sent);
// Calls a window's procedure with WH_CALLWNDPROC hooks (for sent messages).
LRESULT CallWithHooks(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool from_this_thread);
// Drops everything a destroyed window left in its thread's queue (timers, paint).
void ForgetWindowInQueue(DWORD thread_id, HWND hwnd);
void SetNeedsPaint(DWORD thread_id, HWND hwnd, bool needs);
bool NeedsPaint(DWORD thread_id, HWND hwnd);
// Waits for a sent message's reply, serving incoming sends unless `block`; false on time-out.
// On time-out a message still waiting in the queue of thread `receiver` is taken back, so the
// receiver never reads a pointer the sender no longer keeps alive.
bool WaitForReply(const std::shared_ptr<SentMessage>& sent, bool block, DWORD timeout_ms,
                  DWORD receiver = 0);
// True when the thread has not read its queue for a while.
bool IsHung(DWORD thread_id);
// Runs WH_GETMESSAGE hooks for a message read from the queue.
void RunGetMessageHooks(UINT remove, MSG* msg);
// Called when the thread whose queue this is ends: windows are dropped, waiting senders answered.
void ThreadEnded(DWORD thread_id);

// The display back end's hooks (no-ops headless): a top-level window changed, a window is gone,
// the calling thread is about to wait for messages.
void DisplayWindowChanged(HWND hwnd);
void DisplayWindowCreated(HWND hwnd);
void DisplayCaptureChanged(HWND capture);
void DisplayWindowGone(HWND hwnd);
void DisplayLoopTurn();

// Broker (other processes).
struct RemoteWindow {
  HWND hwnd = nullptr;
  DWORD process_id = 0;
  DWORD thread_id = 0;
  bool message_only = false;
  std::string class_name;
  std::string title;
  std::uint32_t display_id = 0;
};
// A fresh handle value, unique across the user's processes.
std::uint32_t AllocateHandleValue();
void Publish(const Window& window);
void Unpublish(HWND hwnd);
// A live window of another process.
bool LookupRemote(HWND hwnd, RemoteWindow* out);
std::vector<RemoteWindow> ListRemote();
// ERROR_* on failure, 0 when delivered.
DWORD RemotePost(const RemoteWindow& target, UINT msg, WPARAM wparam, LPARAM lparam);
// Answers whether the message was delivered and answered; on failure GetLastError() tells why.
bool RemoteSend(const RemoteWindow& target, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                DWORD timeout_ms, bool notify, LRESULT* result);
// Window-message numbers shared by the user's processes.
UINT RegisteredMessageNumber(const std::string& name);

}  // namespace platform::wm
