/*
 * Builds the engine's workers from the bottom up and deletes them in the reverse order, since the
 * core and the scheduler use the cache and the cache uses the country-code binding. The
 * application context holds plain pointers; ownership passes to it in Start and ends in TearDown.
 * A count of open dialogs and a pending flag decide whether a requested tear-down runs at once or
 * from the destructor of the last DialogScope.
 */
#include "common/krserver/app/EngineLifetime.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/krserver/CCountryCodesLoader.h"
#include "common/krserver/app/CAppContext.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/scheduling/CServerScheduler.h"
#include "common/krserver/ui/CGuiManagement.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/window/message.h"

namespace KrEngine {
namespace {

int g_dialogs = 0;
bool g_tearDownPending = false;

void Trace(int level, const char* method, const char* text) {
  auto record = KR_TRACE_RECORD(level, method);
  WriteTrace(&record, "%s", text);
}

}  // namespace

HRESULT Start(const std::string& appName, const std::string& appVersion) {
  static constexpr const char* kMethod = "CCKrApplication::Initialize";
  CAppContext& context = CAppContext::Get();
  try {
    context.SetApplication(appName, appVersion);
    context.SetRegistryRoot(kRegistryRoot);

    if (context.GetGuiManagement() == nullptr) {
      // Held locally until Create succeeds; on failure the object is freed and the context stays
      // empty, so the next Start tries again.
      auto gui = std::make_unique<CGuiManagement>();
      gui->SetUpdateInfo(context.GetUpdateInfo());
      if (FAILED(gui->Create())) {
        Trace(1, kMethod, "Failed to create gui-management.");
        // This is 8, which FAILED does not catch; a caller has to compare with S_OK.
        return kWorkerNotCreated;
      }
      context.SetGuiManagement(gui.release());
    }

    // The binding comes before the cache: loading converts the stored recipients' numbers
    // through it, and the cache keeps using it.
    if (context.GetCountryCodes() == nullptr) context.SetCountryCodes(new CCountryCodesLoader());
    CCountryCodesLoader* countryCodes = context.GetCountryCodes();
    if (!countryCodes->IsLoaded() && countryCodes->Load() == 0)
      countryCodes->Init(context.GetRegistryRoot());

    // Published after loading, so an exception on the way leaves no half-loaded cache in the
    // context. Serialize takes 0 to load and 1, in TearDown, to save.
    if (context.GetMsgCache() == nullptr) {
      auto cache = std::make_unique<CMsgCache>(countryCodes);
      cache->Reset();
      cache->FindOutlookWindow();
      cache->Serialize(0);
      context.SetMsgCache(cache.release());
    }
    CMsgCache* cache = context.GetMsgCache();

    auto core = std::make_unique<CMgmtCore>(*cache, *context.GetUpdateInfo(), appName, appVersion);
    if (!core->IsInitialized()) {
      Trace(1, kMethod, "Failed to start the core-management.");
      return kCoreNotStarted;
    }
    context.SetCore(core.release());

    auto scheduler = std::make_unique<CServerScheduler>(*cache, *context.GetCore());
    // The context takes the pointer before Create runs. If Create throws, the scheduler is then
    // still there for TearDown to stop and delete.
    context.SetServerScheduler(scheduler.get());
    scheduler.release()->Create();
    // Messages handed over while the engine was down were loaded above; send them.
    PostMessageA(context.GetCore()->GetSafeHwnd(), WM_INTERNAL_COM, 0, 0);
    return S_OK;
  } catch (...) {
    Trace(5, kMethod, "Ooops, Failed to Initialize KrServer.");
    return E_FAIL;
  }
}

// Each step skips a missing object, so a second call, such as the one at process end, finds
// nothing left to do.
void TearDown() {
  CAppContext& context = CAppContext::Get();
  try {
    if (CServerScheduler* scheduler = context.GetServerScheduler()) {
      scheduler->Stop();
      context.SetServerScheduler(nullptr);
      delete scheduler;
    }
    if (CMgmtCore* core = context.GetCore()) {
      context.SetCore(nullptr);
      delete core;
    }
    if (CMsgCache* cache = context.GetMsgCache()) {
      // Saved once scheduler and core are gone, so their last changes are included; the statistics
      // below are read afterwards and so cover this save too.
      cache->Serialize(1);
      // What the message files cost the disk this run: one line for whoever tunes it.
      const CMsgFileJournal::Stats stats = cache->GetFileStats();
      Trace(3, "CCKrApplication::UnInitialize",
            ("Cache files: " + std::to_string(stats.filesWritten) + " written, " +
             std::to_string(stats.filesRemoved) + " removed, " + std::to_string(stats.batches) +
             " batches, " + std::to_string(stats.fileSyncs) + " file flushes, " +
             std::to_string(stats.folderSyncs) + " folder flushes, " +
             std::to_string(stats.fileFlushMicros) + " us flushing files, " +
             std::to_string(stats.folderFlushMicros) + " us flushing folders")
                .c_str());
      cache->Reset();
      context.SetMsgCache(nullptr);
      delete cache;
    }
    if (CCountryCodesLoader* countryCodes = context.GetCountryCodes()) {
      countryCodes->Unload();
      context.SetCountryCodes(nullptr);
      delete countryCodes;
    }
    if (CGuiManagement* gui = context.GetGuiManagement()) {
      gui->Stop();
      context.SetGuiManagement(nullptr);
      delete gui;
    }
  } catch (...) {
    Trace(5, "CCKrApplication::UnInitialize", "Ooops, Failed to UnInitialize KrServer.");
  }
}

bool RequestTearDown() {
  if (g_dialogs > 0) {
    Trace(2, "CCKrApplication::UnInitialize",
          "An engine dialog is open; shut down when it closes.");
    g_tearDownPending = true;
    return false;
  }
  g_tearDownPending = false;
  TearDown();
  return true;
}

bool IsTearDownPending() {
  return g_tearDownPending;
}

void WithdrawTearDown() {
  g_tearDownPending = false;
}

DialogScope::DialogScope() {
  ++g_dialogs;
}

DialogScope::~DialogScope() {
  // With two nested dialogs the count goes 2, 1, 0, and the tear-down waits for 0. The flag is
  // cleared first so that a dialog scope ending during TearDown cannot start it again.
  if (--g_dialogs == 0 && g_tearDownPending) {
    g_tearDownPending = false;
    TearDown();
  }
}

int RunningDialogs() {
  return g_dialogs;
}

HRESULT StoreForNextStart(const std::string& xml) {
  // A temporary cache without a binding does the writing; the context still has none, so the next
  // Start builds its own and loads the stored file.
  return CMsgCache().StoreMessage(xml);
}

HRESULT StoreRemovalForNextStart(const std::string& text, DWORD mask) {
  return CMsgCache().StoreRemoval(text, mask);
}

}  // namespace KrEngine
