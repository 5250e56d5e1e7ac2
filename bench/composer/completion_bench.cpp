// The recipient field's completion with histories of 1,000 and 10,000 generated names, many
// sharing their first letters:
//  - loading the history file;
//  - adding every entry as a keyword to three fields, as the composers do at open (the ratio of
//    10,000 to 1,000 shows whether that grows faster than the list);
//  - names typed letter by letter into a field holding the 10,000 keywords, each keystroke timed
//    (suggestions, list fill and placement) by prefix length 1 to 6, against a plain linear
//    case-insensitive prefix scan of the same texts per keystroke in the same run.
// Prints the ratios and the slowest keystroke; nothing is asserted.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "common/shared/controls/CAutoCompleteEdit.h"
#include "platform/controls/control_base.h"
#include "platform/gdi/window_link.h"

namespace {

const char* const kFirst[] = {
    "Anna",  "Anne",  "Annika", "Andreas", "Anton",  "Arne",  "Astrid", "Axel",  "Bo",    "Birgit",
    "Bernd", "Berit", "Carl",   "Carla",   "Carina", "Dora",  "Dirk",   "Elin",  "Elias", "Erik",
    "Erika", "Frida", "Fritz",  "Greta",   "Gustav", "Hanna", "Hans",   "Helga", "Ida",   "Ingrid",
    "Jan",   "Jana",  "Jonas",  "Karin",   "Karl",   "Klara", "Lars",   "Lena",  "Maria", "Marie"};
const char* const kLast[] = {"Berg",      "Berger",   "Bergman",  "Holm",     "Holmberg", "Lind",
                             "Lindqvist", "Lund",     "Lundgren", "Nilsson",  "Nyberg",   "Olsson",
                             "Persson",   "Sandberg", "Sjoberg",  "Strom",    "Svensson", "Wall",
                             "Wallin",    "Ek",       "Eklund",   "Engstrom", "Falk",     "Fors"};

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  const int f = static_cast<int>(std::size(kFirst)), l = static_cast<int>(std::size(kLast));
  for (int i = 0; i < count; ++i) {
    std::string name = std::string(kFirst[i % f]) + " " + kLast[(i / f) % l];
    if (i >= f * l) name += " " + std::to_string(i / (f * l));
    names.push_back(name);
  }
  return names;
}

std::string Root() {
  static const std::string root = [] {
    char pattern[] = "/tmp/kr-completion-bench-XXXXXX";
    std::string made = mkdtemp(pattern);
    setenv("KR_ROOT", made.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Root(), ignored);
    });
    return made;
  }();
  return root;
}

std::string HistoryFile(int count) {
  const std::string path = Root() + "/autocomplete" + std::to_string(count) + ".dat";
  if (!std::filesystem::exists(path)) {
    CAutoCompleteHistory history(path.c_str());
    for (const std::string& name : Names(count)) history.Add(name.c_str());
  }
  return path;
}

void BM_Load(benchmark::State& state) {
  const std::string path = HistoryFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto history = std::make_unique<CAutoCompleteHistory>(path.c_str());
    benchmark::DoNotOptimize(history->GetSize());
    state.PauseTiming();
    history.reset();  // the save at the end is not the load
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_AddKeywordsToThreeFields(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CAutoCompleteEdit to, cc, bcc;
    for (CAutoCompleteEdit* field : {&to, &cc, &bcc})
      for (const std::string& name : names) field->AddKeyword(name.c_str());
    benchmark::DoNotOptimize(to.GetKeywordCount());
  }
}
BENCHMARK(BM_AddKeywordsToThreeFields)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct KeystrokeTimes {
  std::map<int, double> field_us, scan_us;  // by prefix length, summed
  std::map<int, int> count;
  std::map<int, long> rows;  // suggestions offered, summed
  double slowest_ms = 0;
};

KeystrokeTimes TimeKeystrokes() {
  using Clock = std::chrono::steady_clock;
  platform::ConnectWindowSurfaces();
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  CWnd host;
  host.CreateEx(0, nullptr, "Composer", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
  HWND raw = CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 10, 600, 24,
                             host.m_hWnd, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  CAutoCompleteEdit field;
  field.SubclassWindow(raw);
  const std::vector<std::string> names = Names(10000);
  for (const std::string& name : names) field.AddKeyword(name.c_str());

  KeystrokeTimes times;
  for (size_t n = 0; n < names.size(); n += 97) {
    const std::string& name = names[n];
    field.SetWindowText("");
    for (int length = 1; length <= 6 && length <= static_cast<int>(name.size()); ++length) {
      const char ch = name[static_cast<size_t>(length - 1)];
      auto start = Clock::now();
      field.UpdateSuggestions(static_cast<unsigned char>(ch));
      const double field_us =
          std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      const std::string prefix = name.substr(0, static_cast<size_t>(length));
      start = Clock::now();
      std::vector<const std::string*> hits;
      for (const std::string& text : names)
        if (text.size() >= prefix.size() &&
            strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0)
          hits.push_back(&text);
      benchmark::DoNotOptimize(hits.data());
      const double scan_us =
          std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      times.rows[length] += static_cast<long>(hits.size());
      times.field_us[length] += field_us;
      times.scan_us[length] += scan_us;
      ++times.count[length];
      times.slowest_ms = std::max(times.slowest_ms, field_us / 1000.0);
      const long end = field.GetWindowTextLength();
      field.SetSel(end, end);
      field.ReplaceSel(std::string(1, ch).c_str());
    }
  }
  field.DestroyWindow();
  host.DestroyWindow();
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  Root();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double add_small = reporter.times_["BM_AddKeywordsToThreeFields/1000"];
  const double add_large = reporter.times_["BM_AddKeywordsToThreeFields/10000"];
  if (add_small > 0 && add_large > 0)
    std::printf(
        "AddKeyword into three fields: 1000 %.0f us, 10000 %.0f us, ratio %.2f (goal <= 12)\n",
        add_small, add_large, add_large / add_small);
  const double load_small = reporter.times_["BM_Load/1000"];
  const double load_large = reporter.times_["BM_Load/10000"];
  if (load_small > 0 && load_large > 0)
    std::printf("History load: 1000 %.0f us, 10000 %.0f us, ratio %.2f\n", load_small, load_large,
                load_large / load_small);

  const KeystrokeTimes times = TimeKeystrokes();
  std::printf("Keystrokes into a field of 10000 keywords against a linear prefix scan:\n");
  for (const auto& [length, total] : times.field_us) {
    const int n = times.count.at(length);
    const double field = total / n, scan = times.scan_us.at(length) / n;
    std::printf("  prefix %d: %ld rows, keystroke %.1f us, scan %.1f us, ratio %.2f%s\n", length,
                times.rows.at(length) / n, field, scan, field / scan,
                length >= 3 ? " (goal <= 3)" : "");
  }
  std::printf("Slowest keystroke: %.2f ms (goal under 16 ms)\n", times.slowest_ms);
  benchmark::Shutdown();
  return 0;
}
