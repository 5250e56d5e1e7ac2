// Thread queues: posting, sending, reading (GetMessage/PeekMessage), timers and waiting.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/sync/thread_ids.h"
#include "platform/sync/wait_core.h"
#include "platform/window/input.h"
#include "platform/window/window_internal.h"

namespace platform::wm {

namespace {

// The process's id and user, asked of the kernel once (and again in a forked child): every sent
// message names its sender, and two system calls per message were a large part of a short one.
struct ProcessIdentity {
  DWORD process_id = 0;
  uid_t user_id = 0;
};

ProcessIdentity& ThisProcess() {
  static ProcessIdentity identity = [] {
    // Registered inside the one-time initializer, so it is installed once. In a child it
    // overwrites the same object, and references already handed out show the new values.
    pthread_atfork(nullptr, nullptr, [] { ThisProcess() = {GetCurrentProcessId(), getuid()}; });
    return ProcessIdentity{GetCurrentProcessId(), getuid()};
  }();
  return identity;
}

}  // namespace

// The process part comes from the cache, while the thread id is asked for on every call because it
// depends on who is calling.
MessageSender ThisThreadSender() {
  const ProcessIdentity& process = ThisProcess();
  MessageSender s;
  s.process_id = process.process_id;
  s.user_id = process.user_id;
  s.thread_id = GetCurrentThreadId();
  return s;
}

namespace {

// IsHung compares with a strict "more than": a thread that last read its queue exactly 5000 ms ago
// does not count as hung yet.
constexpr std::uint64_t kHungAfterMs = 5000;

// The caller must hold WaitMutex(). The map shares ownership of a queue with the thread's own
// t_queue, and ThreadEnded drops the map's share.
std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>& QueuesLocked() {
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>;
  return *queues;
}

std::uint64_t NowMs() {
  return GetClock().MonotonicMs();
}

// Ties clean-up to thread exit: the thread-local destructor calls ThreadEnded, which removes the
// thread's windows and answers senders still waiting. A thread that never made a queue skips it.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) ThreadEnded(queue->thread_id);
  }
};
thread_local QueueHolder t_queue;

// Which messages a Get/Peek call accepts.
struct Filter {
  bool any_window = true;
  bool thread_only = false;
  std::unordered_set<HWND> windows;
  UINT min = 0;
  UINT max = 0;

  // Both bounds are inclusive, and 0 with 0 means no range at all. With min 0x200 and max 0x209,
  // 0x209 passes and 0x20A does not.
  bool InRange(UINT msg) const { return (min == 0 && max == 0) || (msg >= min && msg <= max); }
  bool WindowMatches(HWND hwnd) const {
    if (thread_only) return hwnd == nullptr;
    return any_window || windows.count(hwnd);
  }
  bool Matches(const MSG& m) const { return InRange(m.message) && WindowMatches(m.hwnd); }
};

// A null window accepts everything, -1 accepts messages without a window, and another handle
// accepts that window and its descendants. The set is a snapshot: GetMessageA builds it once, so a
// child created while it waits is not included.
Filter MakeFilter(HWND hwnd, UINT min, UINT max) {
  Filter f;
  f.min = min;
  f.max = max;
  if (hwnd == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
    f.thread_only = true;
  } else if (hwnd) {
    f.any_window = false;
    f.windows.insert(hwnd);
    std::lock_guard lock(Reg().mu);
    for (auto& [value, w] : Reg().windows)
      if (IsDescendantLocked(hwnd, w->hwnd)) f.windows.insert(w->hwnd);
  }
  return f;
}

// The first timer due (under WaitMutex()).
Timer* DueTimerLocked(ThreadQueue& q, const Filter* f, std::uint64_t now) {
  // Among due timers the earliest wins, and equal times go to the lower seq: two due at 1000 with
  // seq 3 and 5 give seq 3. The pointer leads into q.timers, so it is good only while the lock is
  // held and the list is unchanged.
  Timer* best = nullptr;
  for (auto& t : q.timers) {
    if (t.due > now) continue;
    if (f && (!f->InRange(WM_TIMER) || !f->WindowMatches(t.hwnd))) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
  }
  return best;
}

// QS_* bits of what is in the queue now, or only of what arrived since the last check.
DWORD QueueBitsLocked(ThreadQueue& q, bool new_only) {
  DWORD bits = 0;
  if (!q.sent.empty()) bits |= QS_SENDMESSAGE;
  const std::uint64_t now = NowMs();
  for (auto& t : q.timers)
    if (t.due <= now && (!new_only || !t.announced)) bits |= QS_TIMER;
  // `changed` collects arrivals until PeekOnce or GetQueueStatus clears it. Waiting sent messages
  // are reported in both modes, and timers use their own `announced` mark in place of a bit in
  // `changed`.
  if (new_only) return bits | q.changed;
  if (!q.posted.empty() || q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!q.paint.empty()) bits |= QS_PAINT;
  return bits;
}

bool HasMatchLocked(ThreadQueue& q, const Filter& f) {
  // A sent message ends the wait whatever the filter says, since it has to be served. GetMessageA
  // then goes round again and PeekOnce delivers it.
  if (!q.sent.empty()) return true;
  for (auto& p : q.posted)
    if (f.Matches(p.msg)) return true;
  if (q.quit) return true;  // WM_QUIT is retrieved whatever the filter's range
  if (f.InRange(WM_PAINT))
    for (HWND h : q.paint)
      if (f.WindowMatches(h)) return true;
  return DueTimerLocked(q, &f, NowMs()) != nullptr;
}

// Milliseconds until the next timer the waiter cares about (`counts`) becomes due, capped by
// `limit`. Timers already due are left out: one that matched would have ended the wait before it
// began, and one that does not match never will, so waiting on it would only spin.
template <typename Counts>
DWORD NextTimerWaitLocked(ThreadQueue& q, DWORD limit, Counts counts) {
  const std::uint64_t now = NowMs();
  // With a limit of 1000, now at 5000 and timers due at 4900 and 5200, the first is skipped and
  // the result is 200. INFINITE is the largest DWORD, so a nearer timer shortens it as well.
  DWORD wait = limit;
  for (auto& t : q.timers) {
    if (t.due <= now || !counts(t)) continue;
    const std::uint64_t left = t.due - now;
    if (left < wait) wait = static_cast<DWORD>(left);
  }
  return wait;
}

// Messages are taken one at a time and delivered with WaitMutex() released, since delivery runs a
// window procedure that may send or wait. Removing a message before its delivery is also how
// WaitForReply tells one still queued from one being handled.
void ServeSent() {
  auto& q = MyQueue();
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      std::lock_guard lock(WaitMutex());
      if (q.sent.empty()) return;
      sent = q.sent.front();
      q.sent.pop_front();
    }
    DeliverSent(sent);
  }
}

// Called as a message is removed from the queue, so the key table follows what the thread has
// read, not what has been pressed since. In a key's byte 0x80 means down and 0x01 is the toggle.
void TrackKeys(ThreadQueue& q, const MSG& m) {
  // Mouse buttons are keys too (VK_LBUTTON 1, VK_RBUTTON 2, VK_MBUTTON 4).
  switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      q.keys[1] |= 0x80;
      return;
    case WM_LBUTTONUP:
      q.keys[1] &= static_cast<BYTE>(~0x80);
      return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      q.keys[2] |= 0x80;
      return;
    case WM_RBUTTONUP:
      q.keys[2] &= static_cast<BYTE>(~0x80);
      return;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      q.keys[4] |= 0x80;
      return;
    case WM_MBUTTONUP:
      q.keys[4] &= static_cast<BYTE>(~0x80);
      return;
    default:
      break;
  }
  const auto vk = static_cast<BYTE>(m.wParam & 0xFF);
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    // The toggle flips only when the key was up, so auto-repeat leaves it alone. A first press
    // takes 0x00 to 0x81, repeats keep 0x81, the release gives 0x01 and the next press 0x80.
    if (!(q.keys[vk] & 0x80)) q.keys[vk] ^= 0x01;
    q.keys[vk] |= 0x80;
  } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
    q.keys[vk] &= static_cast<BYTE>(~0x80);
  }
}

// One look at the queue in Windows order; false when nothing matches.
bool PeekOnce(MSG* out, const Filter& f, bool remove) {
  auto& q = MyQueue();
  // Sent messages come first, and before the lock is taken, because ServeSent locks WaitMutex()
  // itself and runs window procedures.
  ServeSent();
  std::lock_guard lock(WaitMutex());
  const std::uint64_t now = NowMs();
  // This is the time IsHung measures from, so a thread that polls without finding anything still
  // counts as responding.
  q.last_read_ms = now;
  // What is queued now counts as seen. Waits that ask for new input afterwards react to later
  // arrivals, and due timers are marked in the same way just below.
  q.changed = 0;
  for (auto& t : q.timers)
    if (t.due <= now) t.announced = true;
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    // The target is settled when the message is read, not when it was posted, so a focus change in
    // between is respected. Without a focus window the stored handle stays.
    if (it->follows_focus && q.focus != nullptr) it->msg.hwnd = q.focus;
    if (!f.Matches(it->msg)) continue;
    *out = it->msg;
    if (remove) {
      // The entry is copied before it is erased. DispatchMessageA later compares its argument with
      // this copy to find out who sent the message.
      q.last_read = *it;
      TrackKeys(q, it->msg);
      q.posted.erase(it);
    }
    q.last_time = static_cast<LONG>(out->time);
    return true;
  }
  // Quit is a flag looked at after the posted messages, so matching ones are read first. The
  // filter is not applied to it, and a peek without removal leaves it set.
  if (q.quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, static_cast<DWORD>(now),
               POINT{}};
    if (remove) q.quit = false;
    return true;
  }
  // WM_PAINT is made up from the paint list and does not take the window off it, even when removal
  // is asked for. It comes back until SetNeedsPaint clears the window or the window is forgotten.
  if (f.InRange(WM_PAINT))
    for (HWND h : q.paint)
      if (f.WindowMatches(h)) {
        *out = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(now), POINT{}};
        q.last_read = PostedMessage{*out, ThisThreadSender()};
        return true;
      }
  if (Timer* t = DueTimerLocked(q, &f, now)) {
    *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), static_cast<DWORD>(now),
               POINT{}};
    if (remove) {
      // The next period counts from the reading, not from the missed due time. A 100 ms timer due
      // at 1000 and read at 1250 is next due at 1350, so a slow thread gets no burst of late
      // ticks.
      t->due = now + t->elapse;
      // Without this the next expiry would look already seen, and a wait for new input would not
      // wake for it.
      t->announced = false;
      q.last_read = PostedMessage{*out, ThisThreadSender()};
    }
    q.last_time = static_cast<LONG>(now);
    return true;
  }
  return false;
}

// Waits until something matching the filter (or a sent message) is there.
void WaitForInput(const Filter& f) {
  auto& q = MyQueue();
  for (;;) {
    DisplayLoopTurn();
    DWORD timeout;
    {
      std::lock_guard lock(WaitMutex());
      if (HasMatchLocked(q, f)) return;
      // Marks the thread as waiting for input, which keeps IsHung from counting an idle thread as
      // hung however long it sleeps.
      q.reading = true;
      // Timers are not queued by anyone when they expire, so the sleep has to end when the next
      // matching one is due. The loop then finds it through HasMatchLocked.
      timeout = NextTimerWaitLocked(q, INFINITE, [&](const Timer& t) {
        return f.InRange(WM_TIMER) && f.WindowMatches(t.hwnd);
      });
    }
    WaitOnObjectsAndQueue({}, timeout, [&] { return HasMatchLocked(q, f); });
    std::lock_guard lock(WaitMutex());
    q.reading = false;
    // Restarts the hung clock on waking; otherwise a long idle sleep would count against the
    // thread as soon as `reading` is false.
    q.last_read_ms = NowMs();
  }
}

// Messages whose lparam points to the caller's memory. Posting them, or sending them to another
// thread without waiting, is refused because that memory may be gone when they are handled;
// SendMessageTimeoutA uses the same list to choose its time-out behaviour.
bool SyncOnlyMessage(UINT msg) {
  switch (msg) {
    case WM_COPYDATA:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_GETMINMAXINFO:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      return true;
  }
  return false;
}

// A send to another thread may time out and leave its message queued; the receiver then runs
// after the sender has freed what lparam pointed to. So WM_COPYDATA travels as a copy that the
// pending send owns, as it does between processes. False when the record is unusable.
bool CopyDataForQueue(LPARAM lparam, SentMessage* sent) {
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (!cds) return true;  // nothing to copy; the receiver sees the null it was given
  if (cds->cbData && !cds->lpData) return false;
  // Header and data share one block. For cbData 10 it holds sizeof(COPYDATASTRUCT) + 10 bytes, and
  // lpData points just behind the header.
  auto block = std::make_shared<std::vector<unsigned char>>(sizeof(COPYDATASTRUCT) + cds->cbData);
  auto* copy = reinterpret_cast<COPYDATASTRUCT*>(block->data());
  copy->dwData = cds->dwData;
  copy->cbData = cds->cbData;
  copy->lpData = nullptr;
  if (cds->cbData) {
    copy->lpData = block->data() + sizeof(COPYDATASTRUCT);
    std::memcpy(copy->lpData, cds->lpData, cds->cbData);
  }
  sent->lparam = reinterpret_cast<LPARAM>(copy);
  // The message now owns the block, and DeliverSent works through a shared pointer to the message,
  // so the data outlives a sender that has given up.
  sent->keep = std::move(block);
  return true;
}

std::shared_ptr<SentMessage> NewSentMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->msg = msg;
  sent->wparam = wparam;
  sent->lparam = lparam;
  // Recorded here on the sending thread; by the time of delivery the current thread is the
  // receiver.
  sent->sender = ThisThreadSender();
  return sent;
}

PostedMessage MakePosted(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  PostedMessage p;
  p.msg.hwnd = hwnd;
  p.msg.message = msg;
  p.msg.wParam = wparam;
  p.msg.lParam = lparam;
  // Time, cursor position and sender are those of the posting, not of the reading. The cast keeps
  // the low 32 bits, so the time wraps after about 49.7 days.
  p.msg.time = static_cast<DWORD>(NowMs());
  GetCursorPos(&p.msg.pt);
  p.sender = ThisThreadSender();
  return p;
}

}  // namespace

// Makes the thread's queue on first use; before that, posting to the thread fails. The first call
// locks WaitMutex(), so callers take the reference before they lock. The reference is good for the
// life of the thread.
ThreadQueue& MyQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread_id = GetCurrentThreadId();
    std::lock_guard lock(WaitMutex());
    q->last_read_ms = NowMs();
    QueuesLocked()[q->thread_id] = q;
    t_queue.queue = q;
  }
  return *t_queue.queue;
}

// Gives null for a thread that has not made a queue yet or has already ended. The caller holds
// WaitMutex().
std::shared_ptr<ThreadQueue> QueueOfLocked(DWORD thread_id) {
  auto& queues = QueuesLocked();
  auto it = queues.find(thread_id);
  return it == queues.end() ? nullptr : it->second;
}

// Looking up the queue, checking it and adding the message happen under one lock, so ThreadEnded
// cannot retire the queue in between.
bool PostToThread(DWORD thread_id, const PostedMessage& message) {
  std::lock_guard lock(WaitMutex());
  auto q = QueueOfLocked(thread_id);
  if (!q || !q->alive) return false;
  q->posted.push_back(message);
  q->changed |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  NotifyThreadWaiters(thread_id);
  return true;
}

// After a true result the message is answered by DeliverSent or by ThreadEnded, unless
// WaitForReply takes it back first. After false nobody will answer, so the caller must not wait.
bool QueueSent(DWORD thread_id, const std::shared_ptr<SentMessage>& sent) {
  std::lock_guard lock(WaitMutex());
  auto q = QueueOfLocked(thread_id);
  if (!q || !q->alive) return false;
  q->sent.push_back(sent);
  q->changed |= QS_SENDMESSAGE;
  NotifyThreadWaiters(thread_id);
  return true;
}

void Reply(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
  std::function<void(LRESULT)> on_reply;
  {
    std::lock_guard lock(WaitMutex());
    // The first answer wins. If a window procedure calls ReplyMessage(5) and then returns 7, the
    // second call stops here and the sender sees 5.
    if (sent->done) return;
    sent->done = true;
    sent->result = result;
    // Moved out under the lock and called after it is released, so the callback runs at most once
    // and may use functions that lock WaitMutex().
    on_reply = std::move(sent->on_reply);
    NotifyWaiters();
  }
  if (on_reply) on_reply(result);
}

void DeliverSent(const std::shared_ptr<SentMessage>& sent) {
  // The sender hears back however the handling ends: normally, through an exception out of the
  // window procedure, or with the thread itself.
  struct Delivery {
    ThreadQueue& q;
    const std::shared_ptr<SentMessage>& sent;
    bool receiving = false;
    LRESULT result = 0;
    ~Delivery() {
      // The stacks are popped only if they were pushed: a task or a window that no longer exists
      // leaves them untouched.
      if (receiving) {
        q.senders.pop_back();
        q.receiving.pop_back();
      }
      // This destructor may run while an exception is unwinding, where a second one escaping would
      // end the process.
      try {
        Reply(sent, result);
      } catch (...) {
      }
    }
  } delivery{MyQueue(), sent};
  // A task runs in place of the window procedure, and only while its window exists. The answer
  // stays 0 either way.
  if (sent->task) {
    if (Find(sent->hwnd)) sent->task();
    return;
  }
  // If the window went away while the message was queued, nothing is called and the sender gets 0.
  if (Find(sent->hwnd)) {
    // `receiving` serves InSendMessage and ReplyMessage, and `senders` serves GetMessageSender.
    // Both are stacks because a window procedure can wait and be handed another sent message
    // meanwhile.
    delivery.q.receiving.push_back(sent);
    delivery.q.senders.push_back(sent->sender);
    delivery.receiving = true;
    delivery.result = CallWithHooks(sent->hwnd, sent->msg, sent->wparam, sent->lparam, false);
  }
}

namespace {

// What is left of a time-out begun at `start` (process clock); INFINITE stays INFINITE.
DWORD Remaining(std::uint64_t start, DWORD timeout_ms) {
  // With start 1000 and a time-out of 300, a call at 1120 gives 180 and a call at 1400 gives 0.
  if (timeout_ms == INFINITE) return INFINITE;
  const std::uint64_t now = NowMs();
  const std::uint64_t spent = now > start ? now - start : 0;
  return spent >= timeout_ms ? 0 : timeout_ms - static_cast<DWORD>(spent);
}

}  // namespace

bool WaitForReply(const std::shared_ptr<SentMessage>& sent, bool block, DWORD timeout_ms,
                  DWORD receiver) {
  auto& q = MyQueue();
  const std::uint64_t start = NowMs();
  for (;;) {
    // Serving this thread's own sent messages while it waits lets two threads send to each other
    // without both getting stuck. With `block` set they stay queued until the wait is over.
    if (!block) ServeSent();
    const DWORD remaining = Remaining(start, timeout_ms);
    const DWORD r = WaitOnObjects({}, false, remaining,
                                  [&] { return sent->done || (!block && !q.sent.empty()); });
    std::lock_guard lock(WaitMutex());
    // Tested before the time-out, so an answer that arrives just as the time runs out still
    // counts.
    if (sent->done) return true;
    if (r == WAIT_TIMEOUT) {
      // A `receiver` of 0 means the message may stay queued after the sender gives up, because
      // nothing in it depends on the sender's memory.
      if (receiver == 0) return false;
      auto rq = QueueOfLocked(receiver);
      // Erasing something proves the message was still queued; it is taken back under the lock and
      // the receiver will not see it.
      if (!rq || std::erase(rq->sent, sent) > 0) return false;
      // The receiver is handling it already and reads what lparam points to: the sender's memory
      // must outlive that, so the send waits for the answer after all.
      timeout_ms = INFINITE;
    }
  }
}

bool IsHung(DWORD thread_id) {
  std::lock_guard lock(WaitMutex());
  auto q = QueueOfLocked(thread_id);
  // A thread without a queue, or one waiting for input, is not hung. Otherwise the time since its
  // last read decides.
  return q && !q->reading && NowMs() - q->last_read_ms > kHungAfterMs;
}

// Other posted messages for the window stay in the queue, and DispatchMessageA turns them down
// once the window is gone. Sent ones stay too, and DeliverSent answers them with 0.
void ForgetWindowInQueue(DWORD thread_id, HWND hwnd) {
  std::lock_guard lock(WaitMutex());
  auto q = QueueOfLocked(thread_id);
  if (!q) return;
  std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
  std::erase(q->paint, hwnd);
  // Keys and mouse events meant for the window go with it.
  std::erase_if(q->posted, [&](const PostedMessage& p) {
    const UINT m = p.msg.message;
    return p.msg.hwnd == hwnd &&
           ((m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
            m == WM_MOUSEHOVER || m == WM_MOUSELEAVE);
  });
}

void SetNeedsPaint(DWORD thread_id, HWND hwnd, bool needs) {
  std::lock_guard lock(WaitMutex());
  auto q = QueueOfLocked(thread_id);
  if (!q) return;
  // A window is listed at most once: marking it again changes nothing and wakes nobody.
  const bool has = std::find(q->paint.begin(), q->paint.end(), hwnd) != q->paint.end();
  if (needs && !has) {
    q->paint.push_back(hwnd);
    q->changed |= QS_PAINT;
    NotifyWaiters();
  } else if (!needs && has) {
    std::erase(q->paint, hwnd);
  }
}

bool NeedsPaint(DWORD thread_id, HWND hwnd) {
  std::lock_guard lock(WaitMutex());
  auto q = QueueOfLocked(thread_id);
  return q && std::find(q->paint.begin(), q->paint.end(), hwnd) != q->paint.end();
}

void ThreadEnded(DWORD thread_id) {
  // The thread's windows go away without messages: nobody is left to handle them.
  std::vector<std::shared_ptr<Window>> gone;
  {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    // Collected first and removed in a second loop, since erasing from the map inside this loop
    // would break the iteration.
    for (auto& [value, w] : reg.windows)
      if (w->thread_id == thread_id) gone.push_back(w);
    for (auto& w : gone) {
      reg.windows.erase(HwndValue(w->hwnd));
      std::erase(reg.top_level, w->hwnd);
      std::erase(reg.message_only, w->hwnd);
      // The parent may belong to another thread and live on, so it must not keep a handle to the
      // removed child.
      if (auto p = FindLocked(w->parent)) std::erase(p->children, w->hwnd);
      if (reg.foreground == w->hwnd) reg.foreground = nullptr;
      w->cls->windows--;
    }
  }
  // Runs after the registry lock is released; `gone` keeps the window records alive until here.
  for (auto& w : gone) {
    if (w->published) Unpublish(w->hwnd);
    DisplayWindowGone(w->hwnd);
  }
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lock(WaitMutex());
    auto q = QueueOfLocked(thread_id);
    if (!q) return;
    // Marking the queue dead, taking its sent messages and dropping it from the map happen under
    // one lock. Otherwise a message could slip in after the swap and its sender would wait for an
    // answer that never comes.
    q->alive = false;
    pending.swap(q->sent);
    // Lets SMTO_ERRORONEXIT tell this 0 from a window procedure that really returned 0.
    for (auto& s : pending) s->abandoned = true;
    QueuesLocked().erase(thread_id);
    NotifyWaiters();
  }
  // Reply locks WaitMutex() itself, so this has to come after the block above.
  for (auto& s : pending) Reply(s, 0);
}

}  // namespace platform::wm

using namespace platform;
using namespace platform::wm;

// A failed send returns 0, because `result` starts at 0 and the success flag is dropped; the
// caller cannot tell that from a procedure that returned 0.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(hwnd, msg, wparam, lparam, SMTO_NORMAL, INFINITE, &result);
  return static_cast<LRESULT>(result);
}

// There are three routes: a window not owned by a thread here goes to RemoteSend, a window of the
// calling thread is called directly, and another thread's window gets a queued message whose
// answer is awaited. Returns 1 on success, with the window's answer in `result`.
LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout_ms, PDWORD_PTR result) {
  constexpr UINT kKnown =
      SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG | SMTO_ERRORONEXIT;
  if (flags & ~kKnown) {
    std::fprintf(stderr, "SendMessageTimeoutA: unsupported flags 0x%x\n", flags & ~kKnown);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Cleared before anything below can fail, so a caller that ignores the return value reads 0.
  if (result) *result = 0;
  const DWORD owner = OwnerThread(hwnd);
  if (!owner) {
    RemoteWindow remote;
    if (!hwnd || !LookupRemote(hwnd, &remote)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    LRESULT r = 0;
    if (!RemoteSend(remote, msg, wparam, lparam, flags, timeout_ms, false, &r)) return 0;
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
  }
  // A direct call cannot be cut short, so the time-out plays no part on this route.
  if (owner == GetCurrentThreadId()) {
    const LRESULT r = CallWithHooks(hwnd, msg, wparam, lparam, true);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
  }
  // Checked once, before queueing; a thread that stops responding later is covered by the time-out
  // alone.
  if ((flags & SMTO_ABORTIFHUNG) && IsHung(owner)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  auto sent = NewSentMessage(hwnd, msg, wparam, lparam);
  if (msg == WM_COPYDATA && !CopyDataForQueue(lparam, sent.get())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!QueueSent(owner, sent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A message whose lparam points into the sender's memory (WM_COPYDATA travels as a copy) is
  // taken back when the send times out before the receiver got to it.
  const bool points_into_sender = SyncOnlyMessage(msg) && msg != WM_COPYDATA;
  // Take WM_SETTEXT with 200 ms: if it is still queued then, it is removed and the send fails with
  // ERROR_TIMEOUT. If the receiver has begun on it, the wait goes on until the answer comes.
  if (!WaitForReply(sent, flags & SMTO_BLOCK, timeout_ms, points_into_sender ? owner : 0)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if ((flags & SMTO_ERRORONEXIT) && sent->abandoned) {
    // The receiving thread ended before it handled the message.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Read without the lock: WaitForReply has seen `done` under it, and Reply does not change the
  // result after that.
  if (result) *result = static_cast<DWORD_PTR>(sent->result);
  return 1;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const DWORD owner = OwnerThread(hwnd);
  if (!owner) {
    RemoteWindow remote;
    if (!hwnd || !LookupRemote(hwnd, &remote)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    LRESULT r = 0;
    return RemoteSend(remote, msg, wparam, lparam, 0, INFINITE, true, &r) ? TRUE : FALSE;
  }
  // On the caller's own thread the window procedure has finished when this returns, so the pointer
  // check below is not needed for it.
  if (owner == GetCurrentThreadId()) {
    CallWithHooks(hwnd, msg, wparam, lparam, true);
    return TRUE;
  }
  if (SyncOnlyMessage(msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  auto sent = NewSentMessage(hwnd, msg, wparam, lparam);
  // InSendMessageEx reads this to report ISMEX_NOTIFY, which tells the receiver that the sender is
  // not waiting.
  sent->notify = true;
  if (!QueueSent(owner, sent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Without a window the message goes to the calling thread's own queue.
  if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), msg, wparam, lparam);
  // Comes before the broadcast branch, so messages carrying pointers are refused there too.
  if (SyncOnlyMessage(msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      std::lock_guard lock(Reg().mu);
      // Copied so that posting runs without the registry lock. A window that disappears meanwhile
      // just fails its own post, and the broadcast still returns TRUE.
      tops = Reg().top_level;
    }
    for (HWND h : tops) PostMessageA(h, msg, wparam, lparam);
    for (auto& remote : ListRemote())
      if (!remote.message_only) RemotePost(remote, msg, wparam, lparam);
    return TRUE;
  }
  const DWORD owner = OwnerThread(hwnd);
  if (owner) {
    if (PostToThread(owner, MakePosted(hwnd, msg, wparam, lparam))) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RemoteWindow remote;
  if (!LookupRemote(hwnd, &remote)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const DWORD error = RemotePost(remote, msg, wparam, lparam);
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Makes the caller's queue if needed, so a thread can post to itself before it has read a
  // message. Another thread without a queue gives ERROR_INVALID_THREAD_ID.
  if (thread_id == GetCurrentThreadId()) MyQueue();
  if (!PostToThread(thread_id, MakePosted(nullptr, msg, wparam, lparam))) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

// Sets a flag and queues no message, so PeekOnce hands out matching posted messages first, even
// ones posted later. A second call before WM_QUIT is read just replaces the exit code.
void PostQuitMessage(int exit_code) {
  auto& q = MyQueue();
  std::lock_guard lock(WaitMutex());
  q.quit = true;
  q.quit_code = exit_code;
  q.changed |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  NotifyWaiters();
}

// Returns FALSE for WM_QUIT, TRUE for another message and -1 on error, so a loop that tests only
// for nonzero would carry on after an error.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)) && !Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  const Filter f = MakeFilter(hwnd, min, max);
  const bool one_window = hwnd && hwnd != reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
  for (;;) {
    if (PeekOnce(msg, f, true)) {
      RunGetMessageHooks(PM_REMOVE, msg);
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // A message sent meanwhile may have destroyed the window the filter names: nothing can come
    // for it any more.
    if (one_window && !Find(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    WaitForInput(f);
  }
}

// Unlike GetMessageA this does not wait for input, though it may still run window procedures,
// because PeekOnce serves sent messages first.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  if (!msg || (remove & ~static_cast<UINT>(PM_REMOVE | PM_NOYIELD))) {
    if (remove & ~static_cast<UINT>(PM_REMOVE | PM_NOYIELD))
      std::fprintf(stderr, "PeekMessageA: unsupported flags 0x%x\n", remove);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)) && !Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!PeekOnce(msg, MakeFilter(hwnd, min, max), remove & PM_REMOVE)) {
    DisplayLoopTurn();  // a loop that polls is idle here: what it painted is shown
    return FALSE;
  }
  RunGetMessageHooks(remove & PM_REMOVE, msg);
  return TRUE;
}

BOOL WaitMessage() {
  // Without MWMO_INPUTAVAILABLE only input that arrived since the last check ends the wait. A
  // message that an earlier peek left in the queue does not.
  MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  auto& q = MyQueue();
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a TIMERPROC that belongs to a live timer of this thread is called.
    bool known = false;
    {
      std::lock_guard lock(WaitMutex());
      // A WM_TIMER read before KillTimer was called may still be dispatched afterwards; it finds
      // no timer here and is dropped.
      for (auto& t : q.timers)
        if (reinterpret_cast<LPARAM>(t.proc) == msg->lParam && t.hwnd == msg->hwnd) known = true;
    }
    if (!known) return 0;
    // Called with the lock released, so the callback may call SetTimer or KillTimer.
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam,
                                             static_cast<DWORD>(GetClock().MonotonicMs()));
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto window = Find(msg->hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  WNDPROC proc;
  {
    // Read under the registry lock and called after it is released, so the procedure can use
    // window functions that take the lock.
    std::lock_guard lock(Reg().mu);
    proc = window->proc;
  }
  const auto& last = q.last_read.msg;
  // If the caller passes on exactly what was last read, the handler sees the real sender. A
  // message the program built or altered counts as sent by this thread.
  const bool same = last.hwnd == msg->hwnd && last.message == msg->message &&
                    last.wParam == msg->wParam && last.lParam == msg->lParam;
  q.senders.push_back(same ? q.last_read.sender : ThisThreadSender());
  const LRESULT r = proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
  q.senders.pop_back();
  return r;
}

LONG GetMessageTime() {
  return MyQueue().last_time;
}

DWORD GetMessagePos() {
  const POINT pt = MyQueue().last_read.msg.pt;
  // x goes in the low word and y in the high word: (10, 20) gives 0x0014000A. Negative coordinates
  // are cut to 16 bits, so the reader must sign-extend them.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

DWORD GetQueueStatus(UINT flags) {
  auto& q = MyQueue();
  std::lock_guard lock(WaitMutex());
  // The high word of the result tells what is queued now and the low word what is new since the
  // last check. Both are taken before the marks are cleared below.
  const DWORD now_bits = QueueBitsLocked(q, false) & flags;
  const DWORD new_bits = QueueBitsLocked(q, true) & flags;
  // Only the kinds asked about become seen; the others still count as new for the next check or
  // wait.
  q.changed &= ~flags;
  if (flags & QS_TIMER)
    for (auto& t : q.timers)
      if (t.due <= NowMs()) t.announced = true;
  return MAKELONG(static_cast<WORD>(new_bits), static_cast<WORD>(now_bits));
}

BOOL GetInputState() {
  // The high word means present now, whether new or not. The call also marks the QS_INPUT kinds as
  // seen.
  return HIWORD(GetQueueStatus(QS_INPUT)) ? TRUE : FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask) {
  return MsgWaitForMultipleObjectsEx(count, handles, timeout_ms, wake_mask,
                                     wait_all ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout_ms,
                                  DWORD wake_mask, DWORD flags) {
  // The limit is one below MAXIMUM_WAIT_OBJECTS because the input queue takes an index of its own
  // beside the handles.
  if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles) ||
      (flags & ~static_cast<DWORD>(MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE)) ||
      (wake_mask & ~static_cast<DWORD>(QS_ALLINPUT | QS_ALLPOSTMESSAGE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Shares ownership of the objects during the wait, so closing a handle on another thread does
  // not leave `objects` with dangling pointers.
  std::vector<std::shared_ptr<Waitable>> keep;
  std::vector<Waitable*> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto w = LookupHandleAs<Waitable>(handles[i]);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(w.get());
    keep.push_back(std::move(w));
  }
  auto& q = MyQueue();
  const bool new_only = !(flags & MWMO_INPUTAVAILABLE);
  const bool wait_all = flags & MWMO_WAITALL;
  const std::uint64_t start = NowMs();
  for (;;) {
    DisplayLoopTurn();
    const DWORD remaining = Remaining(start, timeout_ms);
    DWORD slice;
    {
      std::lock_guard lock(WaitMutex());
      // The sleep is cut at the next timer if QS_TIMER is wanted, since a timer coming due wakes
      // nobody by itself.
      slice = NextTimerWaitLocked(q, remaining,
                                  [&](const Timer&) { return (wake_mask & QS_TIMER) != 0; });
      q.reading = true;
    }
    DWORD r;
    if (wait_all) {
      // Every object and input together.
      r = WaitOnObjectsAndQueue(
          {}, slice,
          [&] {
            if (!(QueueBitsLocked(q, new_only) & wake_mask)) return false;
            // The objects are checked first and acquired only when every one is ready, so a wait
            // that is not yet complete consumes none of them.
            for (auto* o : objects)
              if (!o->IsSignaledLocked()) return false;
            for (auto* o : objects) o->OnAcquiredLocked();
            return true;
          },
          objects);
    } else {
      r = WaitOnObjectsAndQueue(objects, slice,
                                [&] { return (QueueBitsLocked(q, new_only) & wake_mask) != 0; });
    }
    {
      std::lock_guard lock(WaitMutex());
      q.reading = false;
      q.last_read_ms = NowMs();
    }
    if (r != WAIT_TIMEOUT) return r;
    // Equal values mean the caller's own time ran out. With a time-out of 500 and a timer due in
    // 120, the slice is 120; when it ends the loop goes round, and the due timer satisfies the
    // check.
    if (slice == remaining) return WAIT_TIMEOUT;
  }
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  if (hwnd) {
    const DWORD owner = OwnerThread(hwnd);
    if (!owner) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (owner != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  // Shared by all threads and touched only below, under WaitMutex(). `seq` decides between timers
  // due at the same moment.
  static std::uint64_t seq = 0;
  static UINT_PTR next_thread_timer = 0x7FFF;
  // An interval of 0 becomes 10 ms.
  elapse_ms = std::clamp<UINT>(elapse_ms, 10, 0x7FFFFFFF);
  auto& q = MyQueue();
  std::lock_guard lock(WaitMutex());
  Timer* existing = nullptr;
  for (auto& t : q.timers)
    if (t.hwnd == hwnd && t.id == id && (hwnd || id)) existing = &t;
  if (!existing) {
    if (!hwnd) {
      id = ++next_thread_timer;
    }
    q.timers.push_back(Timer{});
    existing = &q.timers.back();
  }
  existing->hwnd = hwnd;
  existing->id = id;
  existing->elapse = elapse_ms;
  existing->proc = proc;
  existing->due = NowMs() + elapse_ms;
  existing->seq = ++seq;
  existing->announced = false;
  NotifyWaiters();
  // Returning 0 would mean failure, so a window timer with id 0 reports 1. It is still stored
  // under 0, which is the id KillTimer looks for.
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& q = MyQueue();
  std::lock_guard lock(WaitMutex());
  const auto before = q.timers.size();
  // PeekOnce makes WM_TIMER from this list when it reads, so removing the entry also stops a tick
  // that is due but unread.
  std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (q.timers.size() == before) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL InSendMessage() {
  // Only DeliverSent fills `receiving`, so a send within one thread, which is a direct call, gives
  // FALSE.
  return MyQueue().receiving.empty() ? FALSE : TRUE;
}

DWORD InSendMessageEx(LPVOID) {
  auto& q = MyQueue();
  if (q.receiving.empty()) return ISMEX_NOSEND;
  // The last entry is the innermost message, the one whose window procedure is running now.
  auto& top = q.receiving.back();
  std::lock_guard lock(WaitMutex());
  DWORD flags = top->notify ? ISMEX_NOTIFY : ISMEX_SEND;
  if (top->done) flags |= ISMEX_REPLIED;
  return flags;
}

// Releases the sender early while the window procedure carries on; the value it returns later is
// ignored by Reply. Returns FALSE when no sent message is being handled or it has been answered
// already.
BOOL ReplyMessage(LRESULT result) {
  auto& q = MyQueue();
  if (q.receiving.empty()) return FALSE;
  auto top = q.receiving.back();
  {
    std::lock_guard lock(WaitMutex());
    if (top->done) return FALSE;
  }
  Reply(top, result);
  return TRUE;
}

namespace platform {

bool SentMessagesWaitingLocked() {
  // No queue is made here: a thread that never touched the window manager has nothing sent to it.
  return t_queue.queue && !t_queue.queue->sent.empty();
}

// Tells whether something was waiting when it looked. The caller must not hold WaitMutex(),
// because this locks it and then runs window procedures.
bool ServeSentMessages() {
  if (!t_queue.queue) return false;
  bool any = false;
  {
    std::lock_guard lock(WaitMutex());
    any = !t_queue.queue->sent.empty();
  }
  if (any) ServeSent();
  return any;
}

// `drop` runs with WaitMutex() held, so it must not call functions that lock it, such as
// PostMessageA. Returns how many messages were removed.
size_t DropPostedMessages(HWND hwnd, const std::function<bool(const MSG&)>& drop) {
  auto& q = MyQueue();
  std::lock_guard lock(WaitMutex());
  const size_t before = q.posted.size();
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                [&](const auto& posted) {
                                  return posted.msg.hwnd == hwnd && drop(posted.msg);
                                }),
                 q.posted.end());
  return before - q.posted.size();
}

bool GetMessageSender(MessageSender* sender) {
  auto& q = MyQueue();
  if (q.senders.empty()) return false;
  // The innermost message being handled on this thread decides. Passing null just asks whether
  // there is one.
  if (sender) *sender = q.senders.back();
  return true;
}

}  // namespace platform
