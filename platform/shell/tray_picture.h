// Pictures of the notification area: an icon's pixels kept in the tray store (so any process
// can draw it) and the tray drawn with its last balloon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

namespace platform::shell {

struct TrayIcon;

// The size the notification area shows icons at.
inline constexpr int kTrayIconSize = 16;

// An icon drawn at kTrayIconSize as straight RGBA; empty for a handle that is not an icon.
std::vector<std::uint8_t> TrayIconPixels(HICON icon);
// Pixels as text for the store, and back (empty for anything that is not a whole picture).
std::string PixelsToText(const std::vector<std::uint8_t>& rgba);
std::vector<std::uint8_t> PixelsFromText(const std::string& text);

// Draws the taskbar's notification area with every visible icon and, above the icon that
// showed it, the last balloon (information icon, title, text); writes it as a PNG file.
bool DrawTray(const std::vector<TrayIcon>& icons, const std::string& path);

}  // namespace platform::shell
