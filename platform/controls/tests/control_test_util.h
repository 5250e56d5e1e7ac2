// Test support for the controls: a parent window that records the notifications its children
// send, and the artefact folder where pictures of the controls go for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/control_base.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/window_link.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace controls_test {

// What the parent saw: "command id code" and "draw id state" lines, in order.
struct ParentLog {
  std::vector<std::string> lines;
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;  // answers first when set
  std::vector<DRAWITEMSTRUCT> drawn;
  static ParentLog& Get() {
    static ParentLog log;
    return log;
  }
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

inline LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto& log = ParentLog::Get();
  if (log.handler) {
    const LRESULT r = log.handler(hwnd, msg, wparam, lparam);
    if (r) return r;
  }
  if (msg == WM_COMMAND && lparam)
    log.lines.push_back("command " + std::to_string(LOWORD(wparam)) + " " +
                        std::to_string(static_cast<short>(HIWORD(wparam))));
  if (msg == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
    log.drawn.push_back(*dis);
    log.lines.push_back("draw " + std::to_string(dis->CtlID) + " " +
                        std::to_string(dis->itemState));
    FillRect(dis->hDC, &dis->rcItem,
             GetSysColorBrush((dis->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_INFOBK));
    return TRUE;
  }
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

inline const char* ParentClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &ParentProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
    wc.lpszClassName = "KrControlTestParent";
    return RegisterClassA(&wc) != 0;
  }();
  return registered ? "KrControlTestParent" : nullptr;
}

// A fixture with a visible top-level parent at (100, 100) of the given size.
class ControlTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    platform::input::ResetForTesting();
    ParentLog::Get() = {};
    parent_ = CreateWindowExA(0, ParentClass(), "Controls", WS_OVERLAPPED | WS_VISIBLE, 100, 100,
                              320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent_);
    SetActiveWindow(parent_);
  }
  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
    ParentLog::Get() = {};
  }
  HWND Child(const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, int id,
             HWND parent = nullptr) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy,
                           parent ? parent : parent_,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // The screen point at client (x, y) of a window.
  static POINT At(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
  }
  static POINT Centre(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    return At(hwnd, r.right / 2, r.bottom / 2);
  }
  // Reads every queued message of this thread (input becomes messages only when read).
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  std::vector<std::string> Log() { return ParentLog::Get().Take(); }
  HWND parent_ = nullptr;
};

// The artefact folder for pictures of the controls (kept after the test for a person to see).
inline std::string ArtefactPath(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::path(platform::testing::BuildDir()) / "artefacts" / "controls";
  std::filesystem::create_directories(dir);
  return (dir / (name + ".png")).string();
}

// A PNG read back: pixels as 0xRRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2];
  }
  // Pixels darker than 0x404040 in a rectangle (text and frames).
  int Dark(int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom && y < height; ++y)
      for (int x = left; x < right && x < width; ++x)
        if (At(x, y) < 0x404040) ++n;
    return n;
  }
};
inline Pixels ReadPng(const std::string& path) {
  Pixels out;
  auto picture = platform::Picture::LoadFile(path);
  if (!picture) {
    ADD_FAILURE() << "cannot read " << path;
    return out;
  }
  out.width = picture->width();
  out.height = picture->height();
  out.rgba = picture->rgba();
  return out;
}

}  // namespace controls_test
