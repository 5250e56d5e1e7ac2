// The cache trawler's throughput: contacts per second read into a folder record in one pass
// (SortDisabled 1, default chunk size) over generated folders of 1k, 10k and 50k contacts, against
// one HrQueryAllRows of the same contents table with the same 18 columns, in the same run. Prints
// both rates and their ratio (the query's rate over the trawler's) for each size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "addressbook/CABTrawler.h"
#include "addressbook/testing/ContactFixture.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/debug_output.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi_testing.h"

namespace {

// main looks results up by these sizes, so they have to match the Arg values registered for both
// benchmarks. A size without a result on either side is left out of the comparison.
const int kSizes[] = {1000, 10000, 50000};

// The columns the trawler asks of every contents table.
SizedSPropTagArray(18, kColumns) = {
    18,
    {PR_ENTRYID, 0x66700102, PR_DISPLAY_NAME, PR_NORMALIZED_SUBJECT, PR_STORE_ENTRYID, 0x0E090102,
     PR_DISPLAY_TYPE, PR_OBJECT_TYPE, PR_MESSAGE_CLASS, PR_MOBILE_TELEPHONE_NUMBER,
     PR_MOBILE_TELEPHONE_NUMBER, PR_CAR_TELEPHONE_NUMBER, PR_HOME_TELEPHONE_NUMBER,
     PR_HOME2_TELEPHONE_NUMBER, PR_BUSINESS_TELEPHONE_NUMBER, PR_BUSINESS2_TELEPHONE_NUMBER,
     PR_BUSINESS_TELEPHONE_NUMBER, PR_BUSINESS2_TELEPHONE_NUMBER}};

std::string ProfileName(int size) {
  return "Ab" + std::to_string(size);
}

// One sandbox root for the run, one profile per size, and the contact folder's entry id (hex).
std::string FolderIdOf(int size) {
  // The library may call a benchmark function several times while it settles the iteration count,
  // and both benchmarks use the same sizes. Each profile is therefore loaded once and later calls
  // answer from this map.
  static std::map<int, std::string> ids;
  // Runs once, before the first profile is loaded: the root has to be in the environment before
  // the settings write and the MAPI calls that follow.
  static const bool rooted = [] {
    char pattern[] = "/tmp/kr-bench-XXXXXX";
    // Static, so the captureless exit handler can reach it. It is constructed before the handler
    // is registered, and exit works in reverse order, so the string is still alive when the
    // handler runs.
    static std::string root = mkdtemp(pattern);
    setenv("KR_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    platform::SetDebugOutputSink([](const std::string&) {});
    KrSettings::WriteDword(1, KrSettings::GetAddressBookKey(), "SortDisabled");
    MAPIInitialize(nullptr);
    return true;
  }();
  (void)rooted;
  if (auto found = ids.find(size); found != ids.end()) return found->second;

  abtesting::ContactFixtureOptions options;
  options.contacts = size;
  std::string error;
  // Without the fixture there is nothing to measure, so the whole run ends. std::exit still runs
  // the handler above, which removes the sandbox.
  if (!platform::mapi::LoadFixture(ProfileName(size), abtesting::MakeContactFixture(options),
                                   &error)) {
    std::fprintf(stderr, "fixture: %s\n", error.c_str());
    std::exit(1);
  }
  IMAPISession* session = nullptr;
  MAPILogonEx(0, ProfileName(size).data(), nullptr, MAPI_EXTENDED, &session);
  IAddrBook* ab = nullptr;
  session->OpenAddressBook(0, nullptr, 0, &ab);
  TidyRowSet path;
  ab->GetSearchPath(0, &path);
  // Stays empty when the search path has no rows, the container does not open or the property
  // cannot be read; the check further down ends the run in each of these cases.
  std::string hex;
  if (path.Get() && path->cRows > 0) {
    // Relies on the first column of the search path being the container's entry id.
    const SBinary& id = path->aRow[0].lpProps[0].Value.bin;
    IUnknown* container = nullptr;
    ULONG type = 0;
    ab->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type, &container);
    TidyPropValueArray folder;
    // The id kept is a property of the address book container, not the container's own entry id.
    // BM_HrQueryAllRows opens the message folder with it.
    if (container &&
        SUCCEEDED(HrGetOneProp(static_cast<IMAPIProp*>(container), 0x66100102, &folder)))
      MapiUtils::BinToHex(folder->Value.bin.cb, folder->Value.bin.lpb, hex);
    if (container) container->Release();
  }
  ab->Release();
  session->Release();
  if (hex.empty()) {
    std::fprintf(stderr, "no contact folder in profile %s\n", ProfileName(size).c_str());
    std::exit(1);
  }
  return ids[size] = hex;
}

// Times one full pass per iteration by hand, so that setting up and stopping the trawler stay out
// of the figure.
void BM_TrawlerPass(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string folderId = FolderIdOf(size);
  platform::mapi::SetDefaultProfile(ProfileName(size));
  for (auto _ : state) {
    // A new record for every iteration, so no pass finds contacts left by the one before. It is
    // declared before the trawler and so outlives it.
    CABFolder folder("Contacts", folderId, CABFolder::kContactFolder, "", 1, 0, KrFileTime(), 0);
    CABTrawler trawler;
    if (FAILED(trawler.Create(CABTrawler::kDefaultRefreshMs))) {
      state.SkipWithError("trawler did not start");
      break;
    }
    trawler.QueueFolder(&folder);
    const auto start = std::chrono::steady_clock::now();
    trawler.StartProcessing();
    const bool ended = trawler.WaitForPasses(1, 600000);
    // Read before UnInitialize, which would otherwise count as part of the pass.
    const auto end = std::chrono::steady_clock::now();
    trawler.UnInitialize();
    // Both counts must reach the size, or a pass that stopped early would show up as a fast one.
    if (!ended || folder.GetItemCount() < size || folder.GetContactCount() < size) {
      state.SkipWithError("pass incomplete");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["contacts/s"] =
      benchmark::Counter(static_cast<double>(size) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
// UseManualTime makes the library use the SetIterationTime values and adds "/manual_time" to the
// reported name, which main's lookup depends on. The millisecond unit is what RatioReporter
// converts from.
BENCHMARK(BM_TrawlerPass)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Logon and opening the folder happen once, outside the timed loop. Each iteration times getting
// the table, reading its rows and letting both go.
void BM_HrQueryAllRows(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string folderId = FolderIdOf(size);
  IMAPISession* session = nullptr;
  MAPILogonEx(0, ProfileName(size).data(), nullptr, MAPI_EXTENDED, &session);
  SBinary id{0, nullptr};
  MapiUtils::HexToBin(folderId, &id);
  IUnknown* opened = nullptr;
  ULONG type = 0;
  session->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_MODIFY, &type,
                     &opened);
  MAPIFreeBuffer(id.lpb);
  auto* folder = static_cast<IMAPIContainer*>(opened);
  for (auto _ : state) {
    IMAPITable* table = nullptr;
    folder->GetContentsTable(0, &table);
    TidyRowSet rows;
    // No restriction, no sort order and a row limit of 0, which means all rows.
    HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&kColumns), nullptr, nullptr, 0, &rows);
    table->Release();
    if (!rows.Get() || rows->cRows < static_cast<ULONG>(size)) {
      state.SkipWithError("rows missing");
      break;
    }
  }
  state.counters["contacts/s"] =
      benchmark::Counter(static_cast<double>(size) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  folder->Release();
  session->Release();
}
BENCHMARK(BM_HrQueryAllRows)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the rates can be compared after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregates and failed runs are left out. The time is per iteration in the benchmark's unit, so
  // 25 ms is stored as 0.025.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / 1000.0;  // from ms
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int size : kSizes) {
    const std::string arg = "/" + std::to_string(size);
    // A name that was not run, for example because of a filter, reads as 0 here and the size is
    // skipped. For 1000 the key is "BM_TrawlerPass/1000/manual_time".
    const double pass = reporter.seconds_["BM_TrawlerPass" + arg + "/manual_time"];
    const double query = reporter.seconds_["BM_HrQueryAllRows" + arg];
    if (pass <= 0 || query <= 0) continue;
    const double passRate = size / pass;
    const double queryRate = size / query;
    // With 1000 contacts, a pass of 25 ms and a query of 10 ms give 40000 and 100000 contacts/s, a
    // ratio of 2.50.
    std::printf(
        "%6d contacts: trawler %.0f contacts/s, HrQueryAllRows %.0f contacts/s, ratio %.2f\n", size,
        passRate, queryRate, queryRate / passRate);
  }
  benchmark::Shutdown();
  return 0;
}
