// The display back end's hooks and the tasks it hands to windows' threads.
#include "platform/window/display_backend.h"

#include <atomic>
#include <mutex>

#include "platform/window/window_internal.h"

namespace platform::wm {
namespace {

// Holds a borrowed pointer that nothing here frees, so the table must outlive its use. Each hook
// caller loads it once into a local, so the null test and the call see the same table even if
// another thread swaps it.
std::atomic<const DisplayBackend*> g_backend{nullptr};

struct Screen {
  std::mutex mu;
  SIZE size{kScreenWidth, kScreenHeight};
  RECT work{0, 0, kScreenWidth, kScreenHeight};
};
// The screen is allocated on first use and never deleted, so threads still running during process
// exit can lock it.
Screen& TheScreen() {
  static auto* screen = new Screen;
  return *screen;
}

}  // namespace

void SetDisplayBackend(const DisplayBackend* backend) {
  g_backend = backend;
}

const DisplayBackend* CurrentDisplayBackend() {
  return g_backend.load();
}

// An owner thread of 0 means there is no queue to post to, so the task is dropped unrun and the
// result is false.
bool RunOnWindowThread(HWND window, std::function<void()> task) {
  const DWORD thread = OwnerThread(window);
  if (thread == 0) return false;
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = window;
  sent->notify = true;
  sent->task = std::move(task);
  return QueueSent(thread, sent);
}

void SetDisplayId(HWND window, std::uint32_t id) {
  std::lock_guard lock(Reg().mu);
  auto w = FindLocked(window);
  // An unchanged id returns early, which spares rewriting the published record.
  if (!w || w->display_id == id) return;
  w->display_id = id;
  if (w->published) Publish(*w);
}

std::uint32_t DisplayIdOf(HWND window) {
  {
    // The inner scope releases the registry lock before the broker lookup. A window found here
    // answers at once, even with id 0; only unknown handles go to LookupRemote.
    std::lock_guard lock(Reg().mu);
    if (auto w = FindLocked(window)) return w->display_id;
  }
  RemoteWindow remote;
  return LookupRemote(window, &remote) ? remote.display_id : 0;
}

void SetScreenArea(SIZE screen, RECT work_area) {
  auto& s = TheScreen();
  std::lock_guard lock(s.mu);
  s.size = screen;
  s.work = work_area;
}

SIZE ScreenSize() {
  auto& s = TheScreen();
  std::lock_guard lock(s.mu);
  return s.size;
}

RECT WorkArea() {
  auto& s = TheScreen();
  std::lock_guard lock(s.mu);
  return s.work;
}

void DisplayWindowChanged(HWND hwnd) {
  const DisplayBackend* backend = g_backend.load();
  if (!backend || !backend->window_changed) return;
  {
    // The lock covers just the filter and is released before the hook, which may call window
    // functions that take it again. Unknown, message-only and child windows are not reported.
    std::lock_guard lock(Reg().mu);
    auto w = FindLocked(hwnd);
    if (!w || w->parent == HWND_MESSAGE || (w->style & WS_CHILD)) return;
  }
  backend->window_changed(hwnd);
}

void DisplayWindowCreated(HWND hwnd) {
  const DisplayBackend* backend = g_backend.load();
  if (backend && backend->window_created) backend->window_created(hwnd);
}

void DisplayCaptureChanged(HWND capture) {
  const DisplayBackend* backend = g_backend.load();
  if (backend && backend->capture_changed) backend->capture_changed(capture);
}

std::vector<HWND> ProcessWindows() {
  // Returns a copy, top-level windows first, so callers can iterate without the lock; a listed
  // window may be destroyed meanwhile.
  std::lock_guard lock(Reg().mu);
  std::vector<HWND> out = Reg().top_level;
  out.insert(out.end(), Reg().message_only.begin(), Reg().message_only.end());
  return out;
}

// Passes the handle on without a registry lookup, so it still works once the window's entry is
// removed.
void DisplayWindowGone(HWND hwnd) {
  const DisplayBackend* backend = g_backend.load();
  if (backend && backend->window_destroyed) backend->window_destroyed(hwnd);
}

namespace {
std::atomic<const MenuBarPainter*> g_menu_bar{nullptr};
}  // namespace

void SetMenuBarPainter(const MenuBarPainter* painter) {
  g_menu_bar = painter;
}

const MenuBarPainter* CurrentMenuBarPainter() {
  return g_menu_bar.load();
}

bool DisplayShowsWindows() {
  const DisplayBackend* backend = g_backend.load();
  return backend && backend->shows_windows && backend->shows_windows();
}

void DisplayLoopTurn() {
  const DisplayBackend* backend = g_backend.load();
  if (backend && backend->loop_turn) backend->loop_turn();
}

}  // namespace platform::wm
