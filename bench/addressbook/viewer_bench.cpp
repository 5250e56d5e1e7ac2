// The viewer's owner-data list on a 50,000-contact folder, headless: a page paint and a page-down
// scroll with its paint, p50 and p99, first while the trawler's first pass fills the folder (up to
// 500 of each), then with the trawler idle, in the same run. Prints both, the busy/idle p99 ratio
// (the goal is at most 2) and the time of a quick search for the last contact's name.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addressbook/COutlookAddressBook.h"
#include "addressbook/resources/resource.h"
#include "addressbook/testing/ContactFixture.h"
#include "bench/addressbook/BenchAddressBook.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/list_view.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kContacts = 50000;
constexpr int kSamples = 500;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void PumpAll() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

struct Samples {
  std::vector<double> paint, scroll;
};

// One page paint, then one page down with its paint (painted at once, as the window layer's
// renderer does).
void Measure(HWND list, Samples& out) {
  auto start = Clock::now();
  InvalidateRect(list, nullptr, FALSE);
  SendMessageA(list, WM_PAINT, 0, 0);
  out.paint.push_back(Ms(Clock::now() - start));
  start = Clock::now();
  SendMessageA(list, WM_KEYDOWN, VK_NEXT, 0);
  SendMessageA(list, WM_PAINT, 0, 0);
  out.scroll.push_back(Ms(Clock::now() - start));
}

void Print(const char* phase, const Samples& s) {
  std::printf(
      "%-5s paints %3zu  paint p50 %7.3f ms p99 %7.3f ms  page-down p50 %7.3f ms p99 %7.3f ms\n",
      phase, s.paint.size(), Percentile(s.paint, 0.5), Percentile(s.paint, 0.99),
      Percentile(s.scroll, 0.5), Percentile(s.scroll, 0.99));
}

}  // namespace

int main() {
  BenchAddressBook bench("kr-viewer-bench");
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.3.6");
  KrSettings::WriteDword(1, KrSettings::GetAddressBookKey(), "SortDisabled");
  if (!bench.Open(kContacts)) return 1;
  CAddressBook& book = bench.Book();
  COutlookAddressBook viewer;
  viewer.SetAddressBook(&book);
  if (!viewer.Create(IDD_AB_VIEWER, nullptr)) {
    std::fprintf(stderr, "the viewer did not open\n");
    return 1;
  }
  HWND combo = GetDlgItem(viewer.m_hWnd, IDC_AB_FOLDERS);
  HWND list = GetDlgItem(viewer.m_hWnd, IDC_AB_CONTENTS);
  const LRESULT contacts = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>("Contacts"));
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(contacts), 0);
  SendMessageA(viewer.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_AB_FOLDERS, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  CABFolder* folder = viewer.GetCurrentFolder();
  if (folder == nullptr) {
    std::fprintf(stderr, "no contacts folder\n");
    return 1;
  }
  auto loaded = [&] {
    return folder->GetItemCount() > 0 && folder->GetProcessedCount() >= folder->GetItemCount() &&
           !folder->IsLoading();
  };
  Samples busy, idle;
  while (!loaded() && static_cast<int>(busy.paint.size()) < kSamples) {
    PumpAll();
    if (viewer.GetShownCount() > 0) Measure(list, busy);
  }
  const auto wait_end = Clock::now() + std::chrono::minutes(5);
  while (!loaded() && Clock::now() < wait_end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    PumpAll();
  }
  // Two refresh ticks so the list announces the whole folder.
  for (int i = 0; i < 3; ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 600, QS_ALLINPUT);
    PumpAll();
  }
  SendMessageA(list, WM_KEYDOWN, VK_HOME, 0);
  for (int i = 0; i < kSamples; ++i) Measure(list, idle);

  Print("busy", busy);
  Print("idle", idle);
  const double idle_p99 = std::max(Percentile(idle.paint, 0.99), 1e-6);
  std::printf("busy/idle paint p99 ratio %.2f (goal <= 2)\n",
              Percentile(busy.paint, 0.99) / idle_p99);
  const std::string last = abtesting::ContactName(kContacts - 1);
  LVFINDINFOA find{};
  find.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
  find.psz = last.c_str();
  const auto start = Clock::now();
  const LRESULT row =
      SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find));
  std::printf("quick search for \"%s\": row %ld of %d in %.3f ms\n", last.c_str(),
              static_cast<long>(row), viewer.GetShownCount(), Ms(Clock::now() - start));

  viewer.DestroyWindow();
  bench.Close();
  return 0;
}
