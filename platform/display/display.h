// The real display: each visible top-level window (and each owned popup) of the process as one X11
// window, its children composed into it exactly as a PNG render composes them, and X input as
// window messages on the thread that owns the window.
//
// KR_DISPLAY=x11 or headless chooses; unset, the display is used when DISPLAY is set. The process
// connects when it first shows a top-level window; a display that cannot be opened costs one line
// on stderr and the process runs headless. When the X server goes away the process's windows get
// WM_ENDSESSION and their threads WM_QUIT, and the window layer is headless again.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window/window_types.h"

namespace platform::display {

// Installs the back end when the environment chooses a display (at most once per process; the
// window surfaces call it). Nothing connects until a window is shown.
void Install();

// True while the process is connected to an X server.
bool Connected();

// True once the process's X server went away (its windows were told the session ended): a
// program whose loop takes no WM_QUIT asks this to end as well.
bool Lost();
// Calls `then` (on the display's own thread) when the X server goes away, after the windows'
// threads were told; a thread that owns no window learns it this way. At once when already lost.
void WhenLost(std::function<void()> then);

// The X window that shows a top-level window of this process (0: none).
std::uint32_t XWindowOf(HWND hwnd);

// Counts the pictures presented to X so far (each loop turn that presented anything adds one).
std::uint64_t PresentCount();

// True when everything painted into the window has been presented to X (nothing waits for its
// thread's next loop turn).
bool UpToDate(HWND hwnd);

}  // namespace platform::display
