// Test support for the common controls: a host window that records the notifications its
// children send (and lets a test answer them), pixels of a rendered window, and the folder the
// pictures for a person go to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/common_controls.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/window_link.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace controls_test {

struct Received {
  UINT msg;
  UINT code;  // WM_NOTIFY code, or HIWORD(wParam) of WM_COMMAND, or LOWORD of a scroll message
  WPARAM wparam;
};

// The host's state (one host per test process at a time).
struct HostState {
  std::vector<Received> log;
  // Answers WM_NOTIFY; unset: 0.
  std::function<LRESULT(NMHDR*)> on_notify;
  std::function<void(UINT, WPARAM, LPARAM)> on_message;
};
inline HostState& Host() {
  static HostState state;
  return state;
}

inline LRESULT HostProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto& host = Host();
  switch (msg) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(l);
      host.log.push_back({msg, header->code, w});
      return host.on_notify ? host.on_notify(header) : 0;
    }
    case WM_COMMAND:
      host.log.push_back({msg, HIWORD(w), w});
      if (host.on_message) host.on_message(msg, w, l);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      host.log.push_back({msg, LOWORD(w), w});
      if (host.on_message) host.on_message(msg, w, l);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, w, l);
}

// A fixture with the common controls registered and a visible host window.
class ControlTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::ConnectWindowSurfaces();
    platform::input::ResetForTesting();
    InitCommonControls();
    Host() = HostState{};
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(std::uintptr_t{COLOR_BTNFACE + 1});
    wc.lpszClassName = "ControlTestHost";
    RegisterClassA(&wc);
    host_ = CreateWindowExA(0, "ControlTestHost", "Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 480,
                            360, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    if (IsWindow(host_)) DestroyWindow(host_);
    Host() = HostState{};
  }

  HWND Make(const char* cls, DWORD style, int x, int y, int w, int h, int id = 100,
            const char* text = "") {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, host_,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                           nullptr);
  }

  std::vector<UINT> Codes() const {
    std::vector<UINT> out;
    for (auto& r : Host().log)
      if (r.msg == WM_NOTIFY) out.push_back(r.code);
    return out;
  }

  // A point in the control's client area as a screen point, for input.
  static POINT Screen(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
  }
  static void Click(HWND hwnd, int x, int y) {
    platform::input::Click(platform::input::Button::kLeft, Screen(hwnd, x, y));
    Pump();
  }
  static void Key(int vk, unsigned modifiers = 0) {
    platform::input::PressKey(vk, modifiers);
    Pump();
  }
  // Delivers queued input (and paints) to the windows of this thread.
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  HWND host_ = nullptr;
};

// The pictures for a person to look at: KR_ARTEFACT_DIR, else the build folder's artefacts.
inline std::string ArtefactPath(const std::string& name) {
  const char* dir = std::getenv("KR_ARTEFACT_DIR");
  std::filesystem::path folder =
      dir && *dir ? std::filesystem::path(dir)
                  : std::filesystem::path(platform::testing::BuildDir()) / "artefacts" / "controls";
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// The window's pixels after a paint, as 0xRRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  int Count(const RECT& r, std::uint32_t colour) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (At(x, y) == colour) ++n;
    return n;
  }
};
inline Pixels Render(HWND hwnd) {
  Pixels out;
  RECT client{};
  GetClientRect(hwnd, &client);
  SendMessageA(hwnd, WM_PAINT, 0, 0);
  HDC dc = GetDC(hwnd);
  out.width = client.right;
  out.height = client.bottom;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      out.rgb.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    }
  ReleaseDC(hwnd, dc);
  return out;
}
inline std::uint32_t Rgb(COLORREF c) {
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

}  // namespace controls_test
