// The mail-client stand-in's hold on the engine: registers the engine program, creates its
// application object over COM (which starts the program with "-Embedding" when it does not run),
// connects to its event source and initialises it, as the add-in does. After a release or a kill
// the next use creates and initialises it again.
//
// Used on the stand-in's main thread (its single-threaded apartment) only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/krserver/app/KrServerInterfaces.h"
#include "platform/framework/atl_base.h"
#include "platform/window/message.h"

namespace krhost {

struct EngineSettings {
  std::string enginePath;  // absolute path of the KrServer program
  std::string regRoot = "Software\\Korvanta\\OutlookAddin\\2.0";
  std::string appName = "BrevixOutlook";
  std::string appVersion = "4.6.0";
};

class EngineClient {
 public:
  explicit EngineClient(EngineSettings settings);
  ~EngineClient();
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  // Runs "KrServer -RegServer"; false (with the reason printed) when it does not exit with 0.
  bool Register();
  // The application object, created, connected and initialised on first use; null when that
  // failed (the reason is printed).
  ICKrApplication* App();
  bool IsConnected() const { return m_app != nullptr; }
  // False after the engine was torn down with UnInitialize (it stays created; the add-in does not
  // initialise it again).
  bool IsInitialized() const { return m_initialized; }
  void SetUninitialized() { m_initialized = false; }
  // Lets go of the application object (and of the event connection) without any other call.
  void Release();
  // Kills every process of this sandbox that runs the engine program, waits for their end and
  // drops the objects that lived there. Answers how many were killed.
  int Kill();
  // The engine's processes of this sandbox (by program, owned by us).
  std::vector<DWORD> EngineProcesses() const;
  // True when the sender is the engine: checked now through its program, or, for a process that
  // has ended since it sent (killed before its notice was taken), one that was checked to be the
  // engine while it ran.
  bool IsEngine(const platform::MessageSender& sender) const;

  const EngineSettings& Settings() const { return m_settings; }

 private:
  class EventSink;

  EngineSettings m_settings;
  CComPtr<ICKrApplication> m_app;
  CComPtr<IConnectionPoint> m_events;
  DWORD m_cookie = 0;
  bool m_initialized = false;
  std::set<DWORD> m_knownEngines;  // process ids seen running the engine program
  EventSink* m_sink = nullptr;
};

}  // namespace krhost
