// The SMS view's Check Names over a To field of n typed numbers (n = 100 and 1,000), in the test
// frame over a fresh test profile:
//  - first run: every entry is new, so each is converted and becomes a typed-number recipient;
//  - re-run: the field as the first run wrote it, every entry found again in the To list;
// each against n number conversions alone in the same run. Prints each run's ratio to the
// conversions and its 1,000/100 time ratio (goal at most 12: the field is not rebuilt
// quadratically); nothing is asserted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "formserver/resources/resource.h"
#include "formserver/views/names/RecipientNames.h"
#include "formserver/views/sms/CSMSForm.h"
#include "formserver/views/tests/MmsFormTestSupport.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/control_base.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_app.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"

namespace {

// Sets up one live SMS view and times its name check under a benchmark library, with bare number
// conversions as the yardstick. main points g_rig at its Rig, and SetUp fills it in a fixed order:
// temporary root and registry values, MAPI profile and session, control classes, then the frame
// that creates the view. The two check benchmarks share that view and its document, so each resets
// the To list and the field itself before its first check. main then finds the times by benchmark
// name, prints the ratios and takes everything down in reverse.
class CBenchApp : public CWinApp {
 public:
  CBenchApp() : CWinApp("kr_names_bench") {}
};

// Members are destroyed in reverse order, so the document goes before the form object it was
// given. frame and view are plain pointers that own nothing.
struct Rig {
  CBenchApp app;
  CComPtr<IMAPISession> session;
  composer_test::FormObjectDouble form;
  composer_test::DialogDoubles dialogs;
  CKrDoc doc;
  composer_test::CComposerTestFrame* frame = nullptr;
  CSMSForm* view = nullptr;
  std::string root;
};

// Benchmark functions receive only their State, so they reach the view through this pointer; it is
// null until main sets it.
Rig* g_rig = nullptr;

// Swedish mobile numbers as a user types them, each one different.
std::vector<std::string> Numbers(int count) {
  std::vector<std::string> numbers;
  for (int i = 0; i < count; ++i) {
    // The index is split into digit groups: 1234 gives "070 000 12 34". Numbers repeat only from
    // index 10,000,000 on.
    char text[32];
    std::snprintf(text, sizeof text, "070 %03d %02d %02d", i / 10000 % 1000, i / 100 % 100,
                  i % 100);
    numbers.push_back(text);
  }
  return numbers;
}

std::string FieldText(int count) {
  std::string text;
  for (const std::string& n : Numbers(count)) text += n + "; ";
  return text;
}

// The peek leaves the message in the queue for PumpMessage to take, so the loop ends on an empty
// queue instead of blocking there.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) g_rig->app.PumpMessage();
}

bool SetUp(Rig& rig) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/kr-names-bench-XXXXXX";
  rig.root = mkdtemp(pattern);
  // Set ahead of the registry, settings and MAPI calls below, so that they work under the
  // temporary root.
  setenv("KR_ROOT", rig.root.c_str(), 1);
  const std::string install = rig.root + "/install";
  std::filesystem::create_directories(install);
  for (const auto& file : std::filesystem::directory_iterator(KR_DATA_SOURCE_DIR))
    if (file.is_regular_file())
      std::filesystem::copy_file(file.path(), install + "/" + file.path().filename().string());
  std::filesystem::copy_file(KR_COUNTRYCODES_SO, install + "/KrCountryCodes.so");
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size passed for REG_SZ includes the terminating null: "SE" is stored as 3 bytes.
  for (const auto& [name, value] :
       {std::pair<const char*, std::string>{"InstallRoot", install}, {"Country", "SE"}})
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  KrSettings::SetMsisdnOriginator("+46701234567");
  std::string error;
  platform::mapi::SetDefaultProfile("Default");
  if (!platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error))
    return false;
  if (MAPIInitialize(nullptr) != S_OK) return false;
  // With no profile name given, MAPI_USE_DEFAULT picks the default profile set above, so that must
  // be named and loaded first.
  if (MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &rig.session) != S_OK)
    return false;
  // The window classes must exist before LoadFrame creates the view and its controls.
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  platform::controls::RegisterRichEditClass();
  rig.form.session = rig.session;
  rig.doc.SetFormServer(&rig.form);
  rig.frame = new composer_test::CComposerTestFrame;
  rig.frame->document = &rig.doc;
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CSMSForm);
  if (!rig.frame->LoadFrame(IDR_SMS_FRAME, WS_OVERLAPPEDWINDOW, nullptr, &context)) return false;
  rig.frame->InitialUpdateFrame(nullptr, TRUE);
  // The cast gives null when there is no active view or it is of another class, and SetUp then
  // fails.
  rig.view = dynamic_cast<CSMSForm*>(rig.frame->GetActiveView());
  return rig.view != nullptr;
}

void BM_CheckFirst(benchmark::State& state) {
  const std::string text = FieldText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the list and retyping the field makes every entry new again in each iteration. Pump
    // then handles the messages this caused while the clock is still stopped.
    g_rig->doc.GetToList().RemoveAll();
    g_rig->view->m_edTo.SetWindowText(text.c_str());
    Pump();
    state.ResumeTiming();
    g_rig->view->OnCheckName();
  }
  state.counters["recipients"] = g_rig->doc.GetToList().GetCount();
}

void BM_CheckAgain(benchmark::State& state) {
  const std::string text = FieldText(static_cast<int>(state.range(0)));
  g_rig->doc.GetToList().RemoveAll();
  g_rig->view->m_edTo.SetWindowText(text.c_str());
  // This untimed check fills the list and rewrites the field, which gives the loop its starting
  // state.
  g_rig->view->OnCheckName();
  for (auto _ : state) {
    g_rig->view->OnCheckName();
    state.PauseTiming();
    Pump();
    state.ResumeTiming();
  }
  state.counters["recipients"] = g_rig->doc.GetToList().GetCount();
}

void BM_Convert(benchmark::State& state) {
  const std::vector<std::string> numbers = Numbers(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the compiler from dropping conversions whose results are unused.
  for (auto _ : state)
    for (const std::string& n : numbers) benchmark::DoNotOptimize(recipient_names::Convert(n));
}

// The arguments become part of the names main looks up, such as "BM_CheckFirst/100"; changing them
// here means changing them there.
BENCHMARK(BM_CheckFirst)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAgain)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Rig rig;
  g_rig = &rig;
  if (!SetUp(rig)) {
    std::fprintf(stderr, "kr_names_bench: the view could not be set up\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times_;
  for (const char* run : {"BM_CheckFirst", "BM_CheckAgain"}) {
    const std::string name = run;
    const double small = t[name + "/100"], large = t[name + "/1000"];
    const double convert_small = t["BM_Convert/100"], convert_large = t["BM_Convert/1000"];
    // A benchmark left out by a filter has no time and reads as zero, so its line is skipped
    // rather than divided by zero.
    if (small <= 0 || large <= 0 || convert_small <= 0 || convert_large <= 0) continue;
    // As an example, 2 ms for 100 and 22 ms for 1,000 print 11.00, within the goal; quadratic
    // growth would come near 100.
    std::printf("%s: against the conversions %.1f (100), %.1f (1000); 1000/100 %.2f (goal <= 12)\n",
                name == "BM_CheckFirst" ? "Check Names, first run" : "Check Names, re-run",
                small / convert_small, large / convert_large, large / small);
  }
  // The window goes first, while its document and session still exist. The MAPI references are
  // released before MAPIUninitialize, not left to Rig's destructor, which runs after it.
  rig.frame->DestroyWindow();
  rig.form.item.Release();
  rig.session.Release();
  MAPIUninitialize();
  std::error_code ignored;
  std::filesystem::remove_all(rig.root, ignored);
  return 0;
}
