// The recipient field's completion with histories of 1,000 and 10,000 generated names, many
// sharing their first letters:
//  - loading the history file;
//  - adding every entry as a keyword to three fields, as the composers do at open (the ratio of
//    10,000 to 1,000 shows whether that grows faster than the list);
//  - names typed letter by letter into a field holding the 10,000 keywords, each keystroke timed
//    (suggestions, list fill and placement) by prefix length 1 to 6, against a plain linear
//    case-insensitive prefix scan of the same texts per keystroke in the same run.
// Prints the ratios and the slowest keystroke; nothing is asserted.
//
// The machine may be busy: a keystroke that the scheduler interrupted measures the machine, not
// the field. So the benchmarks are repeated and their medians compared, and the same typing is
// repeated in fresh fields (each with its keywords added anew, so the first keystroke pays what
// a freshly opened composer pays), each keystroke taking the median of its repetitions. The
// slowest keystroke is the slowest of those medians: the keystroke a user meets as slow every
// time it is typed, not one that a busy machine delayed once.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The names of a history of `count` entries (at most 10,000): the first of one shuffled
// population of 10,000, so that both sizes hold names of the same kinds and lengths (a name past
// the first 960 carries a number); ten times the entries, not also longer ones.
std::vector<std::string> Names(int count) {
  constexpr int kPopulation = 10000;
  constexpr int kShuffle = 7919;  // prime to the population: n -> n * kShuffle is a permutation
  const int f = static_cast<int>(std::size(kFirst)), l = static_cast<int>(std::size(kLast));
  std::vector<std::string> names;
  for (int n = 0; n < std::min(count, kPopulation); ++n) {
    const int i = static_cast<int>(static_cast<long>(n) * kShuffle % kPopulation);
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
constexpr int kRepetitions = 7;
BENCHMARK(BM_Load)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_AddKeywordsToThreeFields(benchmark::State& state) {
  // The composers hand over the history's own texts.
  CStringArray history;
  for (const std::string& name : Names(static_cast<int>(state.range(0)))) history.Add(name.c_str());
  for (auto _ : state) {
    CAutoCompleteEdit to, cc, bcc;
    for (CAutoCompleteEdit* field : {&to, &cc, &bcc})
      for (INT_PTR i = 0; i < history.GetSize(); ++i) field->AddKeyword(history.GetAt(i));
    benchmark::DoNotOptimize(to.GetKeywordCount());
  }
}
BENCHMARK(BM_AddKeywordsToThreeFields)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The floor under AddKeyword: the same texts hashed without case and placed in a flat table per
// field, nothing kept. A list ten times as long no longer fits the processor's nearer caches, so
// even this pass may grow by more than ten; the field is measured against it in the same run.
void BM_HashIntoThreeTables(benchmark::State& state) {
  CStringArray history;
  for (const std::string& name : Names(static_cast<int>(state.range(0)))) history.Add(name.c_str());
  size_t slots = 16;
  while (slots * 7 < static_cast<size_t>(history.GetSize() + 1) * 10) slots *= 2;
  std::array<unsigned char, 256> lower{};
  for (int c = 0; c < 256; ++c)
    lower[static_cast<size_t>(c)] = static_cast<unsigned char>(tolower(c));
  for (auto _ : state) {
    for (int field = 0; field < 3; ++field) {
      std::vector<std::uint32_t> table(slots);
      for (INT_PTR i = 0; i < history.GetSize(); ++i) {
        std::uint32_t hash = 2166136261u;
        for (const char c : history.GetAt(i).str())
          hash = (hash ^ lower[static_cast<unsigned char>(c)]) * 16777619u;
        hash ^= hash >> 16;
        hash *= 0x85EBCA6Bu;
        hash ^= hash >> 13;
        size_t slot = hash & (slots - 1);
        while (table[slot] != 0) slot = (slot + 1) & (slots - 1);
        table[slot] = hash | 1;
      }
      benchmark::DoNotOptimize(table.data());
    }
  }
}
BENCHMARK(BM_HashIntoThreeTables)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Keeps each benchmark's median real and CPU time over its repetitions, by name and argument.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred) {
        const std::string name = run.run_name.function_name + "/" + run.run_name.args;
        real[name] = run.GetAdjustedRealTime();
        cpu[name] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> real, cpu;
};

// One typing of the names, keystroke by keystroke in order.
struct Typing {
  std::vector<int> length;  // the prefix length after the keystroke
  std::vector<long> rows;   // the matches the scan found
  std::vector<double> field_us, scan_us;
};

Typing TypeNames(const std::vector<std::string>& names) {
  using Clock = std::chrono::steady_clock;
  CWnd host;
  host.CreateEx(0, nullptr, "Composer", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
  HWND raw = CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 10, 600, 24,
                             host.m_hWnd, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  Typing typing;
  {
    CAutoCompleteEdit field;
    field.SubclassWindow(raw);
    for (const std::string& name : names) field.AddKeyword(name.c_str());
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
        typing.length.push_back(length);
        typing.rows.push_back(static_cast<long>(hits.size()));
        typing.field_us.push_back(field_us);
        typing.scan_us.push_back(scan_us);
        const long end = field.GetWindowTextLength();
        field.SetSel(end, end);
        field.ReplaceSel(std::string(1, ch).c_str());
      }
    }
    field.DestroyWindow();
  }
  host.DestroyWindow();
  return typing;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void ReportKeystrokes() {
  platform::ConnectWindowSurfaces();
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  const std::vector<std::string> names = Names(10000);
  std::vector<Typing> typings;
  for (int r = 0; r < kRepetitions; ++r) typings.push_back(TypeNames(names));

  // Per keystroke: the median of its repetitions, field and scan alike.
  const Typing& first = typings.front();
  const size_t keystrokes = first.length.size();
  std::map<int, double> field_us, scan_us;  // by prefix length, summed
  std::map<int, long> rows;
  std::map<int, int> count;
  double slowest_ms = 0, slowest_once_ms = 0;
  size_t slowest_at = 0;
  for (size_t k = 0; k < keystrokes; ++k) {
    std::vector<double> field, scan;
    for (const Typing& t : typings) {
      field.push_back(t.field_us[k]);
      scan.push_back(t.scan_us[k]);
      slowest_once_ms = std::max(slowest_once_ms, t.field_us[k] / 1000.0);
    }
    const int length = first.length[k];
    const double median = Median(field);
    field_us[length] += median;
    scan_us[length] += Median(scan);
    rows[length] += first.rows[k];
    ++count[length];
    if (median / 1000.0 > slowest_ms) {
      slowest_ms = median / 1000.0;
      slowest_at = k;
    }
  }
  std::printf(
      "Keystrokes into a field of 10000 keywords against a linear prefix scan (medians of %d "
      "typings):\n",
      kRepetitions);
  for (const auto& [length, total] : field_us) {
    const int n = count.at(length);
    const double field = total / n, scan = scan_us.at(length) / n;
    std::printf("  prefix %d: %ld rows, keystroke %.1f us, scan %.1f us, ratio %.2f%s\n", length,
                rows.at(length) / n, field, scan, field / scan, length >= 3 ? " (goal <= 3)" : "");
  }
  std::printf(
      "Slowest keystroke: %.2f ms (goal under 16 ms; keystroke %zu of %zu, prefix %d, %ld rows; "
      "slowest single measurement %.2f ms)\n",
      slowest_ms, slowest_at + 1, keystrokes, first.length[slowest_at], first.rows[slowest_at],
      slowest_once_ms);
}

}  // namespace

int main(int argc, char** argv) {
  Root();
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Medians of the repetitions; the CPU-time ratio beside it shows how much the machine's load
  // moved the real-time one.
  const auto ratio = [&](const char* what, const char* name, const char* goal) {
    const std::string small = std::string(name) + "/1000", large = std::string(name) + "/10000";
    if (reporter.real[small] <= 0 || reporter.real[large] <= 0) return;
    std::printf("%s: 1000 %.0f us, 10000 %.0f us, ratio %.2f%s (CPU time ratio %.2f)\n", what,
                reporter.real[small], reporter.real[large],
                reporter.real[large] / reporter.real[small], goal,
                reporter.cpu[large] / reporter.cpu[small]);
  };
  ratio("AddKeyword into three fields", "BM_AddKeywordsToThreeFields", " (goal <= 12)");
  ratio("Floor: hashing the texts into three tables", "BM_HashIntoThreeTables", "");
  ratio("History load", "BM_Load", "");
  ReportKeystrokes();
  benchmark::Shutdown();
  return 0;
}
