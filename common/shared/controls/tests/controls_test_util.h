// Test support for the shared composer controls: a top-level parent window whose client area is
// exactly the size asked for, and the pixels a person sees of a window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls/control_base.h"
#include "platform/framework/afx_wnd.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"

namespace kr_controls_test {

inline void RegisterControls() {
  platform::controls::RegisterStandardControls();
  InitCommonControls();
}

// A borderless top-level window: its client size is its window size.
inline bool CreateParent(CWnd& parent, int width, int height, int x = 0, int y = 0) {
  return parent.CreateEx(0, nullptr, "Parent", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                         nullptr) != FALSE;
}

// Renders the window (with its children) to a PNG in the artefact folder and reads it back.
inline std::optional<platform::Picture> Render(HWND window, const std::string& name) {
  const std::string path = platform::testing::ScopedSandbox::ArtefactPath(name);
  if (!platform::RenderWindowToPng(window, path)) return std::nullopt;
  return platform::Picture::LoadFile(path);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline Rgb PixelAt(const platform::Picture& p, int x, int y) {
  const std::uint8_t* px = p.rgba().data() + (static_cast<size_t>(y) * p.width() + x) * 4;
  return {px[0], px[1], px[2]};
}
inline Rgb FromColorref(COLORREF c) {
  return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
          static_cast<int>((c >> 16) & 0xFF)};
}
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

}  // namespace kr_controls_test
