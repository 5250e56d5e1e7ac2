// Expanding a distribution list of 500 contacts with RecurseDistList (a seek and a one-row query
// per member, then opening each member) against one HrQueryAllRows of the same contents table
// with the same columns. Prints both times and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/common/ratio_reporter.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/recipient/CRecipient.h"
#include "platform/base/debug_output.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi_testing.h"

namespace {

// Both benchmarks work on one profile, built by the first call to Setup: it loads a text fixture
// under a temporary root, logs on, finds the list's entry ID by name and opens it. Session,
// address book and list stay open from then on, so neither loop times the logon or the opening of
// the list. Each loop checks that it saw kContacts members, and main takes the two times from the
// reporter after the run.
constexpr int kContacts = 500;

struct Profile {
  CComPtr<IMAPISession> session;
  CComPtr<IAddrBook> addrBook;
  CComPtr<IDistList> list;
};

// Searches the containers of the search path in order and returns the first match's entry ID as
// raw bytes, or an empty string if no row has that name. A container that does not open is
// skipped.
std::string FindListId(IAddrBook* ab, const char* name) {
  TidyRowSet path;
  ab->GetSearchPath(0, &path);
  for (ULONG i = 0; path.Get() && i < path->cRows; ++i) {
    const SBinary& id = path->aRow[i].lpProps[0].Value.bin;
    CComPtr<IUnknown> container;
    ULONG type = 0;
    if (FAILED(ab->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type,
                             &container)))
      continue;
    CComPtr<IMAPITable> table;
    static_cast<IABContainer*>(container.p)->GetContentsTable(0, &table);
    // The order here fixes the indexes below: lpProps[0] is the entry ID, lpProps[1] the name.
    SizedSPropTagArray(2, cols) = {2, {PR_ENTRYID, PR_DISPLAY_NAME}};
    TidyRowSet rows;
    HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, &rows);
    for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r)
      if (std::string(name) == rows->aRow[r].lpProps[1].Value.lpszA)
        return std::string(reinterpret_cast<char*>(rows->aRow[r].lpProps[0].Value.bin.lpb),
                           rows->aRow[r].lpProps[0].Value.bin.cb);
  }
  return "";
}

Profile& Setup() {
  static Profile profile = [] {
    Profile p;
    char pattern[] = "/tmp/kr-bench-XXXXXX";
    // Static, so that the exit handler can reach it without a capture. The profile's destructor is
    // registered later than the handler and so runs first: the MAPI objects go before their files.
    static std::string root = mkdtemp(pattern);
    setenv("KR_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    // Every member added is traced; the trace is not what is measured.
    platform::SetDebugOutputSink([](const std::string&) {});
    std::string text = "store Personal Folders | default\nfolder Contacts | contacts\n";
    std::string members;
    for (int i = 0; i < kContacts; ++i) {
      // The base of 1000000 keeps every number equally long: contact 0 gets +491701000000, contact
      // 499 gets +491701000499.
      text += "contact Contacts | Person " + std::to_string(i) + " | mobile=+49170" +
              std::to_string(1000000 + i) + "\n";
      members += (i ? ";" : "") + std::string("Person ") + std::to_string(i);
    }
    text += "distlist Contacts | All | members=" + members + "\n";
    std::string error;
    if (!platform::mapi::LoadFixture("Default", text, &error)) {
      std::fprintf(stderr, "fixture: %s\n", error.c_str());
      std::exit(1);
    }
    MAPIInitialize(nullptr);
    MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &p.session);
    p.session->OpenAddressBook(0, nullptr, 0, &p.addrBook);
    std::string id = FindListId(p.addrBook, "All");
    // bin only borrows the bytes of id, so id must outlive the call that opens the entry.
    SBinary bin{static_cast<ULONG>(id.size()), reinterpret_cast<LPBYTE>(id.data())};
    CComPtr<IUnknown> opened;
    if (FAILED(MapiUtils::OpenPABEntry(p.addrBook, bin, &IID_IDistList, &opened))) {
      std::fprintf(stderr, "the list does not open\n");
      std::exit(1);
    }
    // Detach and Attach pass the one reference on without counting it again.
    p.list.Attach(static_cast<IDistList*>(opened.Detach()));
    return p;
  }();
  return profile;
}

void BM_RecurseDistList(benchmark::State& state) {
  Profile& p = Setup();
  for (auto _ : state) {
    // A new parent each time, so the member count does not add up over iterations.
    CRecipient parent;
    MapiUtils::KrMapi::RecurseDistList(&parent, p.addrBook, p.session, p.list);
    if (parent.GetDLMemberCount() != kContacts) state.SkipWithError("members missing");
  }
}
BENCHMARK(BM_RecurseDistList)->Unit(benchmark::kMillisecond);

void BM_HrQueryAllRows(benchmark::State& state) {
  Profile& p = Setup();
  for (auto _ : state) {
    // Opening the table belongs to the measured work.
    CComPtr<IMAPITable> table;
    p.list->GetContentsTable(MAPI_DEFERRED_ERRORS, &table);
    SizedSPropTagArray(4, cols) = {4, {PR_DISPLAY_TYPE, PR_OBJECT_TYPE, PR_ADDRTYPE, PR_ENTRYID}};
    TidyRowSet rows;
    HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, &rows);
    if (!rows.Get() || rows->cRows != static_cast<ULONG>(kContacts))
      state.SkipWithError("rows missing");
  }
}
BENCHMARK(BM_HrQueryAllRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double recurse = reporter.times_["BM_RecurseDistList"];
  const double query = reporter.times_["BM_HrQueryAllRows"];
  // Without two positive times there is no ratio, and no division by zero.
  if (recurse > 0 && query > 0)
    std::printf("RecurseDistList %.3f ms, HrQueryAllRows %.3f ms, ratio %.1f\n", recurse, query,
                recurse / query);
  benchmark::Shutdown();
  return 0;
}
