// Pictures of top-level windows as a person would see them: the client image framed by the
// border, the caption (small icon, title, close box) and the menu bar, with the window's visible
// owned popups (a modal dialog, a dropped list) drawn over it where they stand. Only renders are
// decorated: windows themselves have no non-client area.
#pragma once

#include <string>

#include "platform/window/window_types.h"

namespace platform {

// False with the last error set when the window is unknown or the file cannot be written.
bool RenderDecoratedToPng(HWND hwnd, const std::string& path);

}  // namespace platform
