// Connects window DCs to the window manager: client sizes, WM_PAINT delivery, erasing with the
// class brush, child windows for rendering, and dropping a window's canvas when it is destroyed.
// It also installs the real display when the environment chooses one (platform/display).
// Programs with windows call it once at start-up (calling it again does nothing).
#pragma once

namespace platform {

void ConnectWindowSurfaces();

}  // namespace platform
