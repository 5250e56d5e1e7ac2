#include "clientcore/KrClientCore.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrErrorState.h"
#include "clientcore/KrRegisterWrapper.h"
#include "clientcore/KrRequests.h"
#include "countrycodes/KrCountryCodesWrapper.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Network/QInternet.h"
#include "legacy/qbase/System/QDynApi.h"

namespace clientcore {
namespace {

constexpr int kAll = ~0;
constexpr DWORD kConnectTimeoutMs = 15000;
constexpr size_t kMaxLogRead = 16u << 20;  // a previous run's log is read up to this size

std::string ThreadFieldOf(const std::string& line) {
  // level |time |thread |method |text
  size_t p = line.find('|');
  if (p == std::string::npos) return "";
  p = line.find('|', p + 1);
  if (p == std::string::npos) return "";
  const size_t e = line.find('|', p + 1);
  return line.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
}

bool IsErrorEntry(const std::string& line) {
  if (line.size() <= 3 || line[3] != '|') return false;
  const std::string level = line.substr(0, 3);
  size_t i = 0;
  while (i < level.size() && level[i] == ' ') ++i;
  return level.substr(i) == "1 " || level.substr(i) == "1";
}

// Reads a log of the private log folder without following links; a missing one is created empty
// (owner only). False, with the system's error code, when it cannot be opened or read.
bool ReadPrivateLog(const std::string& path, std::string& text, int& error) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return false;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      error = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxLogRead) {
      text.erase(0, text.size() - kMaxLogRead);
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

KrLogMasks LogMasksFor(DWORD level) {
  switch (level) {
    case 1:
      return {0, kAll, kAll, kAll, 0};
    case 2:
      return {0, kAll, kAll, kAll, kAll};
    case 3:
    case 5:
      return {kAll, kAll, kAll, kAll, kAll};
    case 4:
      return {0, 0, 0, 0, kAll};
    default:
      return {};
  }
}

std::string PopLastLine(std::string& text) {
  if (text.empty()) return "";
  size_t end = text.size();
  if (text.back() == '\n') --end;
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  if (start == std::string::npos || end == 0) {
    std::string all;
    all.swap(text);
    return all;
  }
  std::string line = text.substr(start + 1);
  text.erase(start + 1);
  return line;
}

std::string ExtractLastError(std::string text) {
  std::string excerpt;
  while (!text.empty()) {
    std::string line = PopLastLine(text);
    if (!IsErrorEntry(line)) continue;
    excerpt += line;
    const std::string thread = ThreadFieldOf(line);
    int taken = 1;
    size_t chars = line.size();
    // Error entries of other threads met on the way are kept for their own turn, never dropped.
    std::string others;
    while (!text.empty() && taken < 20 && chars < 4000) {
      std::string earlier = PopLastLine(text);
      if (ThreadFieldOf(earlier) != thread) {
        if (IsErrorEntry(earlier)) others.insert(0, earlier);
        continue;
      }
      excerpt.insert(0, earlier);
      ++taken;
      chars += earlier.size();
    }
    if (!others.empty()) {
      if (!text.empty() && text.back() != '\n') text += '\n';
      text += others;
    }
  }
  return excerpt;
}

bool IsBareLogName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

KrClientCore& KrClientCore::GetCore() {
  static KrClientCore core;
  return core;
}

KrClientCore::KrClientCore()
    : sink_(&main_log_, &dispatch_log_, &data_log_, &thread_log_, &status_log_, &test_log_) {
  SetCoreLog(&sink_);
}

KrClientCore::~KrClientCore() {
  // A process that ends without the shutdown calls still stops its threads cleanly.
  StopThreads(false);
  try {
    Uninitialize();
  } catch (...) {
    // The process is unloading the library; the log has the reason.
  }
  SetCoreLog(nullptr);
}

KrRegistry* KrClientCore::Registry() {
  return registry_.get();
}

KrRegistry& KrClientCore::RegistryFor(const std::string& application_key) {
  std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  if (!registry_ || registry_->application_key() != application_key) {
    if (started_) return *registry_;
    registry_ = std::make_unique<KrRegistry>(application_key);
    identity_ = std::make_unique<KrClientIdentity>(*registry_);
    identity_->ComputeMachineId();
  }
  return *registry_;
}

std::string KrClientCore::MachineIdentifier() {
  return identity_ ? identity_->MachineIdentifier() : std::string();
}
std::string KrClientCore::GetSPID() {
  return registry_->GetSPID();
}
std::string KrClientCore::GetUniqueString() {
  return identity_->GetUniqueString();
}
std::string KrClientCore::GetAccountAuth(const std::string& account_id) {
  return identity_->GetAccountAuth(account_id);
}
KrRerequestHooks* KrClientCore::Rerequest() {
  return status_ ? &status_->rerequest() : nullptr;
}

void KrClientCore::OpenLogs() {
  std::string folder;
  try {
    folder = registry_->GetLogFolder();
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    CollectErrorLogs(folder);
    const KrLogMasks masks = LogMasksFor(registry_->GetLogLevel());
    thread_log_.CloseFile();
    thread_log_.Open(folder + kThreadLogName, false);
    thread_log_.FindLogWindow(0, "DLMainWindow", "Debug Logger");
    thread_log_.TimeFlag() = true;
    thread_log_.ThreadIdFlag() = true;
    thread_log_.SetLevelMask(masks.thread);
    thread_log_.SetOutput(3);
    struct {
      QLog* log;
      const char* name;
      int mask;
    } logs[] = {{&main_log_, kMainLogName, masks.main},
                {&dispatch_log_, kDispatchLogName, masks.dispatch},
                {&status_log_, kStatusLogName, masks.status},
                {&data_log_, kDataLogName, masks.data}};
    for (auto& l : logs) {
      l.log->CloseFile();
      l.log->Open(folder + l.name, false);
      l.log->TimeFlag() = true;
      l.log->ThreadIdFlag() = true;
      l.log->SetLevelMask(l.mask);
      l.log->SetOutput(1);
    }
  } catch (...) {
    // The core starts with whatever logs could be opened; a previous log that could not be read
    // stops the uploads and leaves every log closed.
  }
}

void KrClientCore::CollectErrorLogs(const std::string& folder) {
  std::string names;
  try {
    names = registry_->GetLogNames();
  } catch (...) {
    names.clear();  // no "LogNames": nothing to upload
  }
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (!IsBareLogName(name)) {
      CoreLog(KrLogTarget::Main, 1, "KrClientCore::CollectErrorLogs",
              "Log name refused (not a plain file name): " + name);
      continue;
    }
    std::string text;
    int error = 0;
    if (!ReadPrivateLog(folder + name, text, error)) {
      // The logs are not opened either, so this run keeps the previous run's files as they are.
      throw QFileException(__FILE__, "KrClientCore::CollectErrorLogs", __LINE__, 3000, error,
                           name.c_str());
    }
    if (text.empty()) continue;
    const std::string excerpt = ExtractLastError(text);
    if (excerpt.empty()) continue;
    try {
      pending_.push_back(std::make_unique<KrRequestErrorLog>(*this, application_key_, "2.0",
                                                             name + "\n" + excerpt));
    } catch (...) {
      // Without the settings a request cannot be built; the upload is left out.
    }
  }
}

int KrClientCore::Initialize(const std::string& application_key, HWND notify_window,
                             HWND dialog_parent) {
  std::lock_guard<std::mutex> life(life_lock_);
  if (running_.load()) {
    KrSetError(1000019, "Dll is already running", 0);
    return 0;
  }
  if (started_ && stopped_) {
    // KrStartShutdown stopped the threads, but their objects still exist until KrShutdown.
    KrSetError(1000019, "Dll is still stopping; KrShutdown must come first.", 0);
    return 0;
  }
  if (started_) {
    // The threads ended by themselves; this start is still the current one.
    KrSetError(1000011, "Multiple calls to KrClientCore::Initialize is not allowed.", 0);
    return 0;
  }
  if (!QDynApi::Load()) {
    KrSetError(1000026, "Failed to load Dyn API.", 0);
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(objects_lock_);
    application_key_ = application_key;
    notify_window_ = notify_window;
    dialog_parent_ = dialog_parent;
    registry_ = std::make_unique<KrRegistry>(application_key);
    identity_ = std::make_unique<KrClientIdentity>(*registry_);
    started_ = true;
    stopped_ = false;
  }
  // The libraries are found through the install root; without one the core cannot register
  // accounts, so a start without it is refused as a whole rather than left half-working. This
  // comes before the logs are opened, so a refused start leaves the previous run's logs (and their
  // error entries, uploaded at the next start) as they are.
  const std::string key = "Software\\Korvanta\\" + application_key + "\\2.0\\";
  int bound = 0;
  {
    std::lock_guard<std::mutex> hold(convert_lock_);
    bound = KrCountryCodesWrapper::GetInstance().Initialize(key);
  }
  if (bound == 0) bound = KrRegisterWrapper::GetInstance().Initialize(key);
  if (bound != 0) {
    KrSetError(1000027, "InstallRoot is missing or not absolute; libraries cannot be bound.", 0);
    Uninitialize();
    return 0;
  }
  const int result = StartCore(application_key, notify_window, dialog_parent);
  CoreLog(KrLogTarget::Thread, 16, "KrInitialize", "Initialize finished. Leaving.");
  return result;
}

int KrClientCore::StartCore(const std::string& application_key, HWND notify_window,
                            HWND dialog_parent) {
  OpenLogs();
  CoreLog(KrLogTarget::Thread, 16, "KrClientCore::Initialize", "Logfiles opened");
  identity_->ComputeMachineId();
  identity_->ComputeForRun();

  try {
    QInternet::Open(application_key.c_str(), INTERNET_OPEN_TYPE_PRECONFIG);
    QInternet::SetConnectTimeout(kConnectTimeoutMs);
    // The transfer bound is a setting with the same default, so a slow link can be given more.
    const DWORD transfer = registry_->GetTransferTimeout();
    QInternet::SetReciveTimeout(transfer);
    QInternet::SetSendTimeout(transfer);
    std::lock_guard<std::recursive_mutex> hold(objects_lock_);
    status_ = std::make_unique<KrStatusHandler>(
        *registry_, *this, notify_window,
        [this](std::unique_ptr<KrRequest> request) {
          if (KrDispatcher* d = dispatcher_ptr_.load()) d->Write(std::move(request));
        },
        [this] { ReportShutdown(); });
    dispatcher_ = std::make_unique<KrDispatcher>(*registry_, status_->parser(), dialog_parent,
                                                 [this] { ReportShutdown(); });
    dispatcher_ptr_.store(dispatcher_.get());
  } catch (const QException&) {
    // The caller's frame reports it; nothing of this start is left behind.
    Uninitialize();
    throw;
  } catch (const std::exception& e) {
    // Anything else that fails while the objects are made (memory, system resources).
    CoreLog(KrLogTarget::Main, 1, "KrClientCore::Initialize", e.what());
    KrSetError(1000014, "Status handler could not start.", 0);
    Uninitialize();
    return 0;
  }
  bool ok = false;
  int error = 1000014;
  try {
    ok = status_->Start();
    if (ok) {
      error = 1000012;
      ok = dispatcher_->Start();
    }
    if (!ok) {
      KrSetError(
          error,
          error == 1000014 ? "Status handler could not start." : "Dispatcher could not start.", 0);
    }
  } catch (QException& e) {
    // Passed on to the caller's frame, which reports it; the threads that started are stopped.
    e.AddInfo(__FILE__, "StartThreadHandlers", __LINE__, "", 0, 0);
    StopThreads(false);
    Uninitialize();
    throw;
  } catch (const std::exception& e) {
    ok = false;
    CoreLog(KrLogTarget::Main, 1, "StartThreadHandlers", e.what());
    KrSetError(error,
               error == 1000014 ? "Status handler could not start." : "Dispatcher could not start.",
               0);
  }
  if (!ok) {
    StopThreads(false);  // a failed start announces no shutdown
    Uninitialize();
    return 0;
  }
  running_.store(true);
  for (auto& request : pending_) dispatcher_->Write(std::move(request));
  pending_.clear();
  return 1;
}

bool KrClientCore::Queue(std::unique_ptr<KrRequest> request) {
  if (!running_.load()) return false;
  KrDispatcher* d = dispatcher_ptr_.load();
  if (d == nullptr) return false;
  d->Write(std::move(request));
  return true;
}

void KrClientCore::ReportShutdown() {
  CoreLog(KrLogTarget::Thread, 16, "KrClientCore::ReportShutdown", "ReportShutdown");
  if (running_.exchange(false)) {
    if (KrDispatcher* d = dispatcher_ptr_.load()) d->Shutdown();
    if (status_) status_->Shutdown();
  }
}

void KrClientCore::StopThreads(bool announce) {
  running_.store(false);
  if (stopped_) return;
  stopped_ = true;
  if (dispatcher_) {
    CoreLog(KrLogTarget::Thread, 16, "KrClientCore::Shutdown", "Shuting down Dispatcher.");
    dispatcher_->Shutdown();
    dispatcher_->Wait();
  }
  if (status_) {
    CoreLog(KrLogTarget::Thread, 16, "KrClientCore::Shutdown", "Shuting down Status handler.");
    status_->Shutdown();
    status_->Wait(announce);
  }
}

int KrClientCore::StartShutdown() {
  std::lock_guard<std::mutex> life(life_lock_);
  const bool was_running = running_.load();
  if (!was_running) KrSetError(1000005, "Dll is not running", 0);
  CoreLog(KrLogTarget::Thread, 16, "KrStartShutdown", "Enter");
  StopThreads();
  // With nothing stored the caller hears 99 at once (again on a repeated call); otherwise when it
  // takes the last reply.
  if (status_) status_->storage().CheckEmpty();
  CoreLog(KrLogTarget::Thread, 16, "KrStartShutdown", "Leave");
  return was_running ? 1 : 0;
}

void KrClientCore::Uninitialize() {
  std::lock_guard<std::recursive_mutex> hold(objects_lock_);
  dispatcher_ptr_.store(nullptr);
  dispatcher_.reset();
  status_.reset();
  pending_.clear();
  started_ = false;
  try {
    QInternet::Close();
  } catch (QException& e) {
    CoreLog(KrLogTarget::Main, 1, "KrClientCore::Uninitialize", "LogNr: 1 | Unknown error.");
    CoreLogException(KrLogTarget::Main, e);
    e.AddInfo(__FILE__, "Uninitialize", __LINE__, "", 0, 0);
    throw;
  }
}

int KrClientCore::Shutdown() {
  std::lock_guard<std::mutex> life(life_lock_);
  if (running_.load()) {
    KrSetError(1000019, "Dll is already running", 0);
    return 0;
  }
  CoreLog(KrLogTarget::Thread, 16, "KrShutdown", "Enter");
  StopThreads(false);  // threads that ended by themselves are joined here, without a 99
  Uninitialize();
  CoreLog(KrLogTarget::Thread, 16, "KrShutdown", "Leave");
  return 1;
}

bool KrClientCore::SetTestLog(const std::string& path) {
  try {
    test_log_.CloseFile();
    test_log_.Open(path, false);
    test_log_.TimeFlag() = false;
    test_log_.ThreadIdFlag() = false;
    test_log_.SetLevelMask(kAll);
    test_log_.SetOutput(1);
    return true;
  } catch (...) {
    return false;
  }
}

std::string KrClientCore::ConvertToMsisdn(const std::string& number) {
  std::lock_guard<std::mutex> hold(convert_lock_);
  return KrCountryCodesWrapper::GetInstance().ConvertToMsisdn(number, "", "");
}

}  // namespace clientcore
