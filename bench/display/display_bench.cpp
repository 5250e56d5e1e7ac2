// The display's cost under its own Xvfb, on the script child's dialog:
// - input to repaint: an XTEST click on a check box until its changed rectangle reached the X
//   window (everything painted is presented, then one X round trip), p50 and p99 over the clicks;
// - a full repaint on X (everything invalidated until presented) against the headless render of
//   the same dialog (paint and compose, no PNG encoding).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/button.h"
#include "platform/controls/dialog.h"
#include "platform/display/display.h"
#include "platform/display/testing/xvfb.h"
#include "platform/gdi/window_surface.h"
#include "platform/module/library.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "script_child_ids.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::display::testing::WaitFor;

std::atomic<HWND> g_dialog{nullptr};

INT_PTR DialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_dialog = dialog;
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

// Asked on the dialog's own thread, so no paint is half done: nothing waits to be painted and
// everything painted has been presented.
bool Settled(HWND dialog) {
  std::promise<bool> answer;
  auto result = answer.get_future();
  platform::wm::RunOnWindowThread(dialog, [&answer, dialog] {
    bool clean = !GetUpdateRect(dialog, nullptr, FALSE);
    for (HWND c = GetWindow(dialog, GW_CHILD); c && clean; c = GetWindow(c, GW_HWNDNEXT))
      clean = !GetUpdateRect(c, nullptr, FALSE);
    answer.set_value(clean && platform::display::UpToDate(dialog));
  });
  return result.get();
}

void RoundTrip(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  int clicks = 500, repaints = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--clicks") clicks = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--repaints") repaints = std::max(1, std::atoi(argv[i + 1]));
  }
  if (!platform::display::testing::XvfbInstalled()) {
    std::printf("%s\n", platform::display::testing::kXvfbMissing);
    return 0;
  }
  platform::display::testing::Xvfb server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "display_bench: %s\n", error.c_str());
    return 1;
  }
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("KR_DISPLAY", "x11", 1);

  std::thread ui([] {
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CHILD), nullptr, &DialogProc,
                    0);
  });
  if (!WaitFor([] { return g_dialog.load() && Settled(g_dialog); })) {
    std::fprintf(stderr, "display_bench: the dialog did not appear\n");
    return 1;
  }
  HWND dialog = g_dialog;
  xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
  if (xcb_connection_has_error(c)) return 1;

  // Input to repaint.
  RECT box{};
  GetWindowRect(GetDlgItem(dialog, IDC_LATE), &box);
  const auto x = static_cast<std::int16_t>(box.left + 8);
  const auto y = static_cast<std::int16_t>((box.top + box.bottom) / 2);
  std::vector<double> input_ms;
  for (int i = 0; i < clicks; ++i) {
    // Every other click 12 pixels along the box, so no two make a double click.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE,
                        static_cast<std::int16_t>(x + (i % 2) * 12), y, 0);
    RoundTrip(c);
    const UINT before = IsDlgButtonChecked(dialog, IDC_LATE);
    const auto start = Clock::now();
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    while (IsDlgButtonChecked(dialog, IDC_LATE) == before || !Settled(dialog)) {
    }
    RoundTrip(c);
    input_ms.push_back(Ms(Clock::now() - start));
  }

  // A full repaint on X against the headless render.
  std::vector<double> x_ms, headless_ms;
  platform::WindowImage image;
  for (int i = 0; i < repaints; ++i) {
    auto start = Clock::now();
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    while (!Settled(dialog)) {
    }
    RoundTrip(c);
    x_ms.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    platform::RenderWindowImage(dialog, &image);
    headless_ms.push_back(Ms(Clock::now() - start));
    while (!Settled(dialog)) {  // the render's paints are presented too: let them go first
    }
  }

  const double x50 = Percentile(x_ms, 0.5), h50 = Percentile(headless_ms, 0.5);
  std::printf("input to repaint (%d clicks): p50 %.2f ms, p99 %.2f ms (goal under 16 ms)\n", clicks,
              Percentile(input_ms, 0.5), Percentile(input_ms, 0.99));
  std::printf(
      "full repaint on X: p50 %.2f ms; headless render: p50 %.2f ms; ratio %.2f "
      "(goal at most 1.5)\n",
      x50, h50, h50 > 0 ? x50 / h50 : 0.0);
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  ui.join();
  xcb_disconnect(c);
  return 0;
}
