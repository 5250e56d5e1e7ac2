// A full repaint of an owner-data report list of 10,000 rows against the same list holding 100
// rows (same window, columns and LVN_GETDISPINFO handler), measured in the same run. Prints both
// times, the LVN_GETDISPINFO requests of one paint for each, and the ratio of the times: a list
// that asks only for the rows it shows costs the same whatever its length.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/common/ratio_reporter.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/window_link.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Counts the LVN_GETDISPINFOA notifications reaching HostProc. BM_Repaint zeroes it just before
// one untimed paint and reads it right after; the timed loop keeps raising it, but that part is
// not reported.
long g_requests = 0;

// Plays the data owner for the list. The text is computed from the row and column indices alone,
// so answering a request costs about the same with 100 rows as with 10,000.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(l);
    if (header->code == LVN_GETDISPINFOA) {
      ++g_requests;
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(l);
      // A request may ask for something other than text, and then pszText must be left alone.
      if (info->item.mask & LVIF_TEXT)
        std::snprintf(info->item.pszText, static_cast<std::size_t>(info->item.cchTextMax),
                      "Row %d column %d", info->item.iItem, info->item.iSubItem);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, msg, w, l);
}

struct Fixture {
  HWND host = nullptr;
  HWND list = nullptr;
};

// The static initializer builds the windows on the first call, so both row counts are measured on
// the same list.
Fixture& Setup() {
  static Fixture f = [] {
    char pattern[] = "/tmp/kr-bench-XXXXXX";
    // Static so that the captureless exit handler can use it. The handler is registered after the
    // string is constructed, so it runs before the string is destroyed.
    static std::string root = mkdtemp(pattern);
    setenv("KR_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    platform::ConnectWindowSurfaces();
    InitCommonControls();
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "ListBenchHost";
    RegisterClassA(&wc);
    Fixture out;
    out.host = CreateWindowExA(0, "ListBenchHost", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 640, 480,
                               nullptr, nullptr, nullptr, nullptr);
    out.list =
        CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 0,
                        0, 640, 480, out.host, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    const char* titles[] = {"Recipient", "Number", "Status"};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNA col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.pszText = const_cast<char*>(titles[c]);
      col.cx = 200;
      SendMessageA(out.list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                   reinterpret_cast<LPARAM>(&col));
    }
    return out;
  }();
  return f;
}

// Keyed by row count; main reads it after the run.
std::map<int, long> g_requests_per_paint;

// InvalidateRect only marks the area; UpdateWindow then sends WM_PAINT directly, so the painting
// falls inside the caller's timing and counting.
void Repaint(HWND list) {
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
}

void BM_Repaint(benchmark::State& state) {
  Fixture& f = Setup();
  const int rows = static_cast<int>(state.range(0));
  SendMessageA(f.list, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
  // Absorbs work left over from the new item count, so the next paint counts a settled list.
  Repaint(f.list);
  g_requests = 0;
  Repaint(f.list);
  g_requests_per_paint[rows] = g_requests;
  for (auto _ : state) Repaint(f.list);
  state.counters["requests_per_paint"] = static_cast<double>(g_requests_per_paint[rows]);
}
BENCHMARK(BM_Repaint)->Arg(10000)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double large = reporter.times_["BM_Repaint/10000"];
  const double small = reporter.times_["BM_Repaint/100"];
  // A benchmark excluded by a filter leaves 0 here through operator[], so no ratio is printed.
  // With 50 us and 40 us it would be 1.25.
  if (large > 0 && small > 0)
    std::printf(
        "10000 rows: %.1f us per paint, %ld requests; 100 rows: %.1f us per paint, %ld requests; "
        "ratio %.2f\n",
        large, g_requests_per_paint[10000], small, g_requests_per_paint[100], large / small);
  benchmark::Shutdown();
  return 0;
}
