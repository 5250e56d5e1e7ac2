// The link between window DCs and the window manager, and rendering to PNG files.
// The window area registers a provider; drawing calls it only outside this area's lock, so the
// provider may take its own locks and send messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform {

struct ChildWindowArea {
  HWND window;
  RECT rect;  // in the parent's client coordinates
};

struct WindowSurfaceProvider {
  // The client size of a window; false for an unknown window (its DC is then a 1x1 canvas).
  std::function<bool(HWND window, SIZE* size)> client_size;
  // Delivers WM_PAINT to the window now (RenderWindowToPng).
  std::function<void(HWND window)> paint;
  // Optional, called by BeginPaint: validates the update region, erases the background through
  // the DC and answers whether the application must still erase; fills the update rectangle.
  std::function<BOOL(HWND window, HDC hdc, RECT* update)> begin_paint;
  // Optional: the visible children, bottom to top, composed over the parent when rendering.
  std::function<std::vector<ChildWindowArea>(HWND window)> children;
  // Optional: a window's canvas changed (EndPaint, or ReleaseDC of a window DC); `rect` in its
  // client coordinates.
  std::function<void(HWND window, const RECT& rect)> painted;
  // Optional: the window a child window lies over and where its client area starts in that
  // window's client area; false for a top-level window. A child's new canvas starts as the
  // parent's pixels under it, as on a screen, so what the child leaves unpainted (a label with a
  // transparent background) shows its parent.
  std::function<bool(HWND window, HWND* parent, POINT* origin)> parent_area;
};

// A window composed with its children as RenderWindowToPng composes it: rows of 0x00RRGGBB.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Replaces the provider; an empty provider (the default) makes every window DC 1x1.
void SetWindowSurfaceProvider(WindowSurfaceProvider provider);
// Drops a window's canvas (the window area calls it when a window is destroyed).
void ForgetWindowSurface(HWND window);

// Writes the bitmap a DC draws into as a PNG file (windows-1252 path). False with the last error
// set.
bool SaveDCToPng(HDC hdc, const std::string& path);
// Paints the window (and its children) and writes its client area as a PNG file.
bool RenderWindowToPng(HWND window, const std::string& path);
// Paints the window (and its children) and composes it as RenderWindowToPng does, without
// writing a file.
bool RenderWindowImage(HWND window, WindowImage* image);
// Composes the window's and its children's canvases as they are, without painting; false for a
// window the provider does not know.
bool ComposeWindowImage(HWND window, WindowImage* image);

}  // namespace platform
