/*
 * Reads queued address book folders through MAPI on a window thread and fills their records with
 * recipients. Posted requests set timer 100, whose tick copies the queue and takes the entries
 * through ProcessCache, ReadContents and ReadRows, where OpenABEntry turns a table row into a
 * recipient. A folder is read first; its address book container follows only if the folder held a
 * distribution list. The thread pumps its messages during a pass, so m_passRunning keeps handlers
 * from starting another inside it. Requests need the window that Create brings up, and
 * UnInitialize ends the cycle through a stop that the loops poll.
 */
#include "addressbook/CABTrawler.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "addressbook/KrABSettings.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrFormSettings.h"
#include "platform/base/special_folders.h"
#include "platform/sync/events.h"
#include "platform/sync/waits.h"
#include "platform/window/message.h"

namespace {

constexpr const char* kWindowName = "KrABTrawelerWindow";
constexpr UINT kControlId = 668;
constexpr DWORD kShutdownWaitMs = 10000;
constexpr UINT kFirstPassMs = 10;
constexpr UINT kEmptyQueueMs = 100;
constexpr UINT kStartNowMs = 1;
// The owner's request to set (wParam ms) or kill (wParam 0) timer 100 on the trawler thread.
constexpr UINT kMsgTimerRequest = WM_APP + 0x29;

constexpr ULONG PR_KR_AB_CONTACT_EID = 0x66700102;
constexpr ULONG PR_KR_PARENT_EID = 0x0E090102;

// The columns of every contents table the trawler reads, in this order.
enum Column {
  kColEntryId,
  kColContactEntryId,
  kColDisplayName,
  kColNormalizedSubject,
  kColStoreEntryId,
  kColParentEntryId,
  kColDisplayType,
  kColObjectType,
  kColMessageClass,
  kColMobile,
  kColMobile2,
  kColCar,
  kColHome,
  kColHome2,
  kColBusiness,
  kColBusiness2,
  kColBusinessAlt,
  kColBusiness2Alt,
  kColumnCount
};

// MAPI returns a row's properties in the order of this set, and the code finds them by position.
// The enum and this list must therefore change together: a tag added to only one of them would
// shift the columns behind it.
SizedSPropTagArray(kColumnCount, kColumns) = {
    kColumnCount,
    {PR_ENTRYID, PR_KR_AB_CONTACT_EID, PR_DISPLAY_NAME, PR_NORMALIZED_SUBJECT, PR_STORE_ENTRYID,
     PR_KR_PARENT_EID, PR_DISPLAY_TYPE, PR_OBJECT_TYPE, PR_MESSAGE_CLASS,
     PR_MOBILE_TELEPHONE_NUMBER, PR_MOBILE_TELEPHONE_NUMBER, PR_CAR_TELEPHONE_NUMBER,
     PR_HOME_TELEPHONE_NUMBER, PR_HOME2_TELEPHONE_NUMBER, PR_BUSINESS_TELEPHONE_NUMBER,
     PR_BUSINESS2_TELEPHONE_NUMBER, PR_BUSINESS_TELEPHONE_NUMBER, PR_BUSINESS2_TELEPHONE_NUMBER}};

// Null means the row has no such value. MAPI keeps the slot of a property it cannot deliver and
// marks it with the type PT_ERROR, so the position stays right but the value must not be read.
const SPropValue* Column(const SRow& row, int column) {
  if (row.lpProps == nullptr || static_cast<ULONG>(column) >= row.cValues) return nullptr;
  const SPropValue* value = &row.lpProps[column];
  return PROP_TYPE(value->ulPropTag) == PT_ERROR ? nullptr : value;
}

std::string TextColumn(const SRow& row, int column) {
  const SPropValue* value = Column(row, column);
  if (value == nullptr || PROP_TYPE(value->ulPropTag) != PT_STRING8 || !value->Value.lpszA)
    return std::string();
  return value->Value.lpszA;
}

// The first column's text, or the second's when the first is empty.
std::string NumberColumn(const SRow& row, int first, int second) {
  std::string number = TextColumn(row, first);
  return number.empty() && second >= 0 ? TextColumn(row, second) : number;
}

// Rows per QueryRows: the setting, or the default where the setting would ask for no rows or,
// as a signed count, for rows backwards.
LONG EffectiveChunkSize(DWORD setting) {
  // A setting of 500 is used as it is; 0xFFFFFFFF would become -1 as a LONG, so the default of 255
  // is taken instead.
  if (setting == 0 || setting > 0x7FFFFFFFu) return CABTrawler::kDefaultChunkSize;
  return static_cast<LONG>(setting);
}

// One matching mark is enough. OpenABEntry sets object type 8 itself when the message class
// contains "DistList", so such a row is recognised even if its two type columns are missing.
bool IsDistList(const CRecipient& recipient) {
  return recipient.GetDisplayType() == 1 || recipient.GetDisplayType() == 5 ||
         recipient.GetObjectType() == 8;
}

void TraceFailure(int level, const char* method, const char* format, HRESULT hr) {
  auto record = KR_TRACE_RECORD(level, method);
  WriteTrace(&record, format, GetKrErrorName(hr).c_str());
}

}  // namespace

CABTrawler::CABTrawler() {
  m_windowName = kWindowName;
  m_className = kWindowName;
  m_controlId = kControlId;
}

// The thread has to end here, before the members it works with are destroyed. UnInitialize does
// nothing when the thread is not running, so events left over from a Create whose start failed are
// closed below.
CABTrawler::~CABTrawler() {
  UnInitialize();
  EmptyQueue();
  if (m_stopEvent != nullptr) CloseHandle(m_stopEvent);
  if (m_doneEvent != nullptr) CloseHandle(m_doneEvent);
}

// Calling this on a running trawler changes nothing, not even the period. The flags are reset
// before Start so that a trawler stopped earlier can run again without seeing the old stop. A
// period of 0 is replaced only on the trawler thread, in InitializeThread.
HRESULT CABTrawler::Create(DWORD refreshMs) {
  try {
    if (IsStarted()) return S_OK;
    // Both events reset themselves when a wait succeeds. One successful check therefore consumes
    // the stop event, which is why m_stopRequested has to remember it.
    if (m_stopEvent == nullptr) m_stopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (m_doneEvent == nullptr) m_doneEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (m_stopEvent == nullptr || m_doneEvent == nullptr) return E_FAIL;
    m_stopRequested = false;
    m_done = 0;
    m_idle = 1;
    m_refreshMs = refreshMs;
    return Start();
  } catch (...) {
    return E_FAIL;
  }
}

// Only a failure of the base class gives false. MAPI trouble is traced and the thread runs on, so
// true does not mean that there is a session or a store. The early returns also leave timer 100
// unset.
bool CABTrawler::InitializeThread() {
  constexpr const char* kMethod = "CABTrawler::InitializeThread";
  if (!CThreadWindow::InitializeThread()) return false;
  try {
    // Folders queued before the thread reaches this point are dropped, so they have to be queued
    // after the start.
    EmptyQueue();
    MAPIINIT_0 init{0, MAPI_MULTITHREAD_NOTIFICATIONS};
    HRESULT hr = MAPIInitialize(&init);
    m_mapiInitialized = SUCCEEDED(hr);
    if (m_mapiInitialized) {
      hr = MAPILogonEx(0, const_cast<char*>(""), const_cast<char*>(""),
                       MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_ALLOW_OTHERS, &m_session);
    }
    if (FAILED(hr)) TraceFailure(7, kMethod, "MAPI logon failed: %s", hr);

    m_storeWrapper = std::make_unique<CMsgStoreWrapper>();
    hr = m_storeWrapper->Initialize(m_session);
    if (FAILED(hr)) {
      TraceFailure(7, kMethod, "Failed to initialize the store-wrapper : %s", hr);
      return true;
    }
    hr = m_storeWrapper->OpenDefaultStore(&m_store);
    if (FAILED(hr)) {
      TraceFailure(7, kMethod, "Failed to open the default store: %s", hr);
      return true;
    }
    // A failure here does not keep the timer from being set: folders are opened through the
    // session, and ProcessCache checks m_addrBook for null before it opens a container.
    hr = m_session->OpenAddressBook(0, nullptr, 0, &m_addrBook);
    if (FAILED(hr)) TraceFailure(7, kMethod, "Failed to open the native addressbook: %s", hr);

    char appData[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) {
      std::string folder = std::string(appData) + "/OutlookAddin";
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      m_cacheFolder = folder + "/";
    }

    if (m_refreshMs == 0) m_refreshMs = kDefaultRefreshMs;
    auto record = KR_TRACE_RECORD(6, kMethod);
    WriteTrace(&record, "Refresh is set to occur every %d ms", static_cast<int>(m_refreshMs));
    SetPassTimer(kFirstPassMs);
  } catch (...) {
  }
  return true;
}

// Runs in the reverse order of the set-up: the objects obtained through the session go before the
// session, and MAPI itself goes last. MAPIUninitialize is called only if MAPIInitialize succeeded,
// so the two calls stay balanced.
void CABTrawler::UnInitializeThread() {
  EmptyQueue();
  if (m_addrBook != nullptr) {
    m_addrBook->Release();
    m_addrBook = nullptr;
  }
  if (m_store != nullptr) {
    m_store->Release();
    m_store = nullptr;
  }
  m_storeWrapper.reset();
  if (m_session != nullptr) {
    m_session->Logoff(0, 0, 0);
    m_session->Release();
    m_session = nullptr;
  }
  if (m_mapiInitialized) {
    MAPIUninitialize();
    m_mapiInitialized = false;
  }
  CThreadWindow::UnInitializeThread();
}

bool CABTrawler::UnInitialize() {
  constexpr const char* kMethod = "CABTrawler::UnInitialize";
  if (!IsStarted()) return false;
  // Posted, not sent, so the caller does not wait here for a thread that may be busy inside a MAPI
  // call.
  if (HWND window = GetSafeHwnd()) PostMessageA(window, kMsgTimerRequest, 0, 0);
  if (m_stopEvent != nullptr) {
    // Sticky: every later check sees the stop, whoever consumed the event.
    m_stopRequested = true;
    SetEvent(m_stopEvent);
    // When no pass is running, nobody needs to report an end, so the wait is skipped. Running into
    // the time-out is only traced, because Stop below waits for the thread anyway.
    if (m_idle == 0) {
      const DWORD wait = WaitForSingleObject(m_doneEvent, kShutdownWaitMs);
      if (wait != WAIT_OBJECT_0) {
        auto record = KR_TRACE_RECORD(7, kMethod);
        WriteTrace(&record, "Failed to shutdown the trawler-thread. (%d)", static_cast<int>(wait));
      }
    }
  }
  // Joins the thread however long it takes; the events go only after it has ended.
  const bool stopped = CThreadWindow::Stop();
  if (m_stopEvent != nullptr) {
    CloseHandle(m_stopEvent);
    m_stopEvent = nullptr;
  }
  if (m_doneEvent != nullptr) {
    CloseHandle(m_doneEvent);
    m_doneEvent = nullptr;
  }
  return stopped;
}

// Entries stay in the queue after they were read, so each refresh reads them again. The record
// must outlive its entry, since only the pointer is kept. Nothing checks for duplicates: a record
// queued twice is read twice per pass.
void CABTrawler::QueueFolder(CABFolder* folder) {
  if (folder == nullptr) return;
  try {
    auto entry = std::make_unique<QueueEntry>();
    entry->folder = folder;
    CCheckedLock lock(m_queueLock);
    // With A and B queued, a default folder D first sends A to the end and then takes its place,
    // which gives D, B, A. In an empty queue a default folder is simply appended.
    if (folder->IsDefault() && !m_queue.empty()) {
      // The default folder is read first; the one that was first moves to the end.
      m_queue.push_back(std::move(m_queue.front()));
      m_queue.front() = std::move(entry);
    } else {
      m_queue.push_back(std::move(entry));
    }
    // Raised under the same lock as the insertion, so a pass that copies the queue also gets the
    // number that belongs to exactly that content.
    ++m_queueGeneration;
  } catch (...) {
  }
}

// Does nothing while there is no window. The request carries a delay of 1 ms, so the pass begins
// from a timer tick on the trawler thread and not inside this call.
void CABTrawler::StartProcessing() {
  if (HWND window = GetSafeHwnd()) PostMessageA(window, kMsgTimerRequest, kStartNowMs, 0);
}

// Callable from both threads. The flag is looked at first because the event may have been consumed
// by an earlier check. m_done only affects the trace, not the result.
bool CABTrawler::ShutdownSignaled() {
  if (m_stopEvent == nullptr) {
    auto record = KR_TRACE_RECORD(7, "CABTrawler::ShutdownSignaled");
    WriteTrace(&record, "Trawler-thread is unreachable.");
    return true;
  }
  bool signalled = m_stopRequested.load();
  if (!signalled && WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0) {
    m_stopRequested = true;
    signalled = true;
  }
  if (signalled || m_done != 0) {
    auto record = KR_TRACE_RECORD(6, "CABTrawler::ShutdownSignaled");
    WriteTrace(&record, "Trawler-thread is to be shutdown. Stop signaled.");
  }
  return signalled;
}

// The address stays valid after the lock is released until the queue is emptied: the vector holds
// pointers, so its growth moves those and not the entries.
const CABTrawler::QueueEntry* CABTrawler::GetQueueEntry(int index) {
  CCheckedLock lock(m_queueLock);
  if (index < 0 || static_cast<size_t>(index) >= m_queue.size()) return nullptr;
  return m_queue[static_cast<size_t>(index)].get();
}

LRESULT CABTrawler::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerId) {
        OnTimer();
        return 0;
      }
      break;
    case kMsgInternalCom: {
      auto record = KR_TRACE_RECORD(4, "CABTrawler::OnInternalCom");
      WriteTrace(&record, "CABTrawler::OnInternalCom");
      return 0;
    }
    case kMsgProcessCache:
      OnProcessCacheRequest(lParam);
      return 0;
    // A request from another process is dropped without a trace, but still answered with 0 and not
    // passed on to the base class.
    case kMsgTimerRequest:
      if (IsFromThisProcess()) OnTimerRequest(wParam);
      return 0;
    default:
      break;
  }
  return CThreadWindow::WindowProc(message, wParam, lParam);
}

void CABTrawler::OnTimer() {
  // The pass pumps the thread's messages; a timer met there must not start a pass inside it.
  if (m_passRunning) return;
  // A window timer keeps repeating, so it is stopped before the pass. ProcessFolderList sets it
  // again at its end, which makes the refresh period run from the end of one pass and not from its
  // start.
  KillTimer(GetSafeHwnd(), kTimerId);
  if (ShutdownSignaled()) {
    SignalDone();
    return;
  }
  m_passRunning = true;
  m_idle = 0;
  const bool read = ProcessFolderList();
  m_idle = 1;
  m_passRunning = false;
  // UnInitialize may have seen m_idle at 0 and be waiting for the done event, so a stop that
  // arrived late in the pass has to be answered here too.
  if (ShutdownSignaled()) SignalDone();
  // An empty queue does not count as a pass. A pass cut short by a stop does, so a waiting caller
  // is woken in that case as well.
  if (read) {
    {
      std::lock_guard<std::mutex> guard(m_passLock);
      ++m_passes;
    }
    m_passEnded.notify_all();
  }
}

// The count runs from the trawler's construction, not from this call, and is not reset by a
// restart. After two passes, a count of 2 returns at once and a count of 3 waits for one more.
bool CABTrawler::WaitForPasses(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_passLock);
  return m_passEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_passes >= count; });
}

void CABTrawler::OnTimerRequest(WPARAM elapseMs) {
  // During a pass this does not prevent the next one, because a pass that ends normally sets the
  // timer again. What ends the cycle is the stop flag.
  if (elapseMs == 0) {
    KillTimer(GetSafeHwnd(), kTimerId);
    return;
  }
  if (m_passRunning) {
    // Folders queued since the running pass copied the queue are not in its copy: start again
    // right after it. Without new folders the running pass already reads everything.
    if (m_queueGeneration != m_passGeneration) m_restartRequested = true;
    return;
  }
  KillTimer(GetSafeHwnd(), kTimerId);
  SetPassTimer(static_cast<UINT>(elapseMs));
}

// The value from the message is only compared with the queue's addresses until IsQueued has
// confirmed it; reading through it earlier could touch memory that is no entry.
void CABTrawler::OnProcessCacheRequest(LPARAM lParam) {
  auto* entry = reinterpret_cast<QueueEntry*>(lParam);
  if (entry == nullptr) return;
  // The window can be reached by other processes; only this process's own requests naming an
  // entry of the queue are carried out.
  if (!IsFromThisProcess() || !IsQueued(entry)) {
    auto record = KR_TRACE_RECORD(7, "CABTrawler::ProcessCache");
    WriteTrace(&record, "Request to read an unknown folder entry ignored");
    return;
  }
  if (m_passRunning) return;  // the running pass reads every queued folder
  // Reads this one entry under the same flags as a full pass, so that timer ticks met while
  // pumping are ignored and UnInitialize knows it must wait. The timer and the count of passes are
  // left alone.
  m_passRunning = true;
  m_idle = 0;
  ProcessCache(entry);
  m_idle = 1;
  m_passRunning = false;
  if (ShutdownSignaled()) SignalDone();
}

// Works on copied pointers so that the lock is free during the slow reads. A stop returns before
// the timer is set, so no further pass follows; a folder that merely fails does not keep the next
// one from being read.
bool CABTrawler::ProcessFolderList() {
  constexpr const char* kMethod = "CABTrawler::ProcessFolderList";
  try {
    std::vector<QueueEntry*> entries;
    {
      CCheckedLock lock(m_queueLock);
      for (const auto& entry : m_queue) entries.push_back(entry.get());
      // Taken under the lock together with the copy. If the copy holds 3 folders at generation 3
      // and a fourth is queued meanwhile, a start request finds 4 against 3 and asks for a
      // restart.
      m_passGeneration = m_queueGeneration.load();
    }
    if (entries.empty()) {
      auto record = KR_TRACE_RECORD(4, kMethod);
      WriteTrace(&record, "Folderlist is empty, resetting timer");
      // Looks again after 100 ms, so folders queued without a call to StartProcessing are picked
      // up too.
      SetPassTimer(kEmptyQueueMs);
      return false;
    }
    m_restartRequested = false;
    // Entries are deleted only on this thread, so the copied pointers stay valid for the pass.
    for (size_t ndx = 0; ndx < entries.size(); ++ndx) {
      QueueEntry* entry = entries[ndx];
      if (entry == nullptr || entry->folder == nullptr) continue;
      {
        auto record = KR_TRACE_RECORD(4, kMethod);
        WriteTrace(&record, "ndx:%d Name:%s", static_cast<int>(ndx),
                   entry->folder->GetName().c_str());
      }
      if (ShutdownSignaled()) return true;
      if (ProcessCache(entry) == MAPI_E_USER_CANCEL) return true;
    }
    // The exchange reads and clears the request in one step: a noted restart begins the next pass
    // after 1 ms, otherwise the refresh period applies.
    SetPassTimer(m_restartRequested.exchange(false) ? kStartNowMs : m_refreshMs);
  } catch (...) {
  }
  return true;
}

// MAPI_E_USER_CANCEL is the one result that makes ProcessFolderList give up the whole pass. The
// outcome of reading a table is kept in the entry's result, while S_OK here only says that the
// next entry may follow.
HRESULT CABTrawler::ProcessCache(QueueEntry* entry) {
  constexpr const char* kMethod = "CABTrawler::ProcessCache";
  if (entry == nullptr || entry->folder == nullptr) {
    auto record = KR_TRACE_RECORD(4, kMethod);
    WriteTrace(&record, "Passed cache is NULL");
    return E_INVALIDARG;
  }
  CABFolder* folder = entry->folder;
  try {
    bool distListFound = false;
    {
      TidyMAPIBuffer<BYTE*> bytes;
      SBinary id{0, nullptr};
      IUnknown* opened = nullptr;
      HRESULT hr = MapiUtils::HexToBin(folder->GetEntryId(), &id);
      if (SUCCEEDED(hr)) {
        *&bytes = id.lpb;  // freed with the holder
        hr = MapiUtils::OpenEntry(m_session, id, &IID_IMAPIContainer, &opened);
      }
      if (SUCCEEDED(hr) && opened != nullptr) {
        entry->result = ProcessFolder(static_cast<IMAPIContainer*>(opened), entry, &distListFound);
        opened->Release();
      } else if (FAILED(entry->result)) {
        auto record = KR_TRACE_RECORD(7, kMethod);
        WriteTrace(&record, "OpenSessionEntry for folder: %s failed with HRESULT: 0x%x / %s",
                   folder->GetName().c_str(), static_cast<unsigned>(entry->result),
                   GetKrErrorName(entry->result).c_str());
      }
    }
    if (entry->result == MAPI_E_USER_CANCEL) {
      SignalDone();
      return MAPI_E_USER_CANCEL;
    }
    if (FAILED(entry->result)) {
      auto record = KR_TRACE_RECORD(7, kMethod);
      WriteTrace(&record, "ProcessFolder (IMAPIFolder: %s) failed with HRESULT: 0x%x / %s",
                 folder->GetName().c_str(), static_cast<unsigned>(entry->result),
                 GetKrErrorName(entry->result).c_str());
    }

    // The second read is needed because the folder pass only notes that distribution lists exist
    // and adds none of them. Without a container id, or without a list in the folder, it would
    // bring nothing and is left out.
    if (!folder->GetContainerEntryId().empty() && distListFound) {
      if (ShutdownSignaled()) {
        SignalDone();
        return MAPI_E_USER_CANCEL;
      }
      TidyMAPIBuffer<BYTE*> bytes;
      SBinary id{0, nullptr};
      IUnknown* opened = nullptr;
      HRESULT hr = MapiUtils::HexToBin(folder->GetContainerEntryId(), &id);
      if (SUCCEEDED(hr)) {
        *&bytes = id.lpb;
        hr = m_addrBook != nullptr
                 ? MapiUtils::OpenABEntry(m_addrBook, id, &IID_IMAPIContainer, &opened)
                 : MAPI_E_NOT_INITIALIZED;
      }
      if (SUCCEEDED(hr) && opened != nullptr) {
        entry->result = ProcessContainer(static_cast<IMAPIContainer*>(opened), entry);
        opened->Release();
      } else if (FAILED(entry->result)) {
        auto record = KR_TRACE_RECORD(7, kMethod);
        WriteTrace(&record,
                   "OpenPABEntry (IABContainer: %s) for folder: %s failed with HRESULT: 0x%x / %s",
                   folder->GetName().c_str(), folder->GetName().c_str(),
                   static_cast<unsigned>(entry->result), GetKrErrorName(entry->result).c_str());
      }
      if (entry->result == MAPI_E_USER_CANCEL) {
        SignalDone();
        return MAPI_E_USER_CANCEL;
      }
      if (FAILED(entry->result)) {
        auto record = KR_TRACE_RECORD(7, kMethod);
        WriteTrace(&record, "ProcessFolder failed with HRESULT: 0x%x / %s",
                   static_cast<unsigned>(entry->result), GetKrErrorName(entry->result).c_str());
      }
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CABTrawler::ProcessFolder(IMAPIContainer* folder, QueueEntry* entry, bool* distListFound) {
  return ReadContents("CABTrawler::ProcessFolder", folder, entry, false, distListFound);
}

HRESULT CABTrawler::ProcessContainer(IMAPIContainer* container, QueueEntry* entry) {
  return ReadContents("CABTrawler::ProcessContainer", container, entry, true, nullptr);
}

// Both passes share this path and differ only in what they count and keep. Every way out after the
// table was obtained must release it, and loading must be back at 0 once it was set, or the record
// would look busy until the next read.
HRESULT CABTrawler::ReadContents(const char* method, IMAPIContainer* container, QueueEntry* entry,
                                 bool containerPass, bool* distListFound) {
  CABFolder* folder = entry->folder;
  IMAPITable* table = nullptr;
  try {
    {
      auto record = KR_TRACE_RECORD(4, method);
      WriteTrace(&record, "Folder: %s, Default:%d, Itemcount:%d", folder->GetName().c_str(),
                 static_cast<int>(folder->IsDefault()), folder->GetItemCount());
    }
    folder->SetStarted(1);
    if (ShutdownSignaled()) return MAPI_E_USER_CANCEL;
    HRESULT hr = container->GetContentsTable(0, &table);
    if (FAILED(hr)) return hr;
    if (ShutdownSignaled()) {
      table->Release();
      return MAPI_E_USER_CANCEL;
    }
    hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&kColumns), 0);
    ULONG rowCount = 0;
    if (SUCCEEDED(hr)) hr = table->GetRowCount(0, &rowCount);
    // The table's own count replaces the size given at construction. The container pass must not
    // do this, as its table describes the container and not the folder.
    if (SUCCEEDED(hr) && !containerPass) folder->SetItemCount(static_cast<int>(rowCount));
    if (SUCCEEDED(hr)) hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    int usable = 0;
    if (SUCCEEDED(hr) && rowCount > 0) {
      if (ShutdownSignaled()) {
        table->Release();
        return MAPI_E_USER_CANCEL;
      }
      folder->SetLoading(1);
      hr = ReadRows(method, table, rowCount, entry, containerPass, distListFound, &usable);
    }
    // A cancelled read has seen only part of the table, so its partial count is not stored.
    if (hr != MAPI_E_USER_CANCEL && rowCount > 0) {
      // The folder pass sets both counts afresh, so what the container pass adds does not pile up
      // over refreshes: a folder of 120 rows whose container holds 2 lists ends at an item count
      // of 122 each time.
      if (containerPass) {
        const int previous = folder->GetUsableCount();
        folder->SetUsableCount(previous + usable);
        folder->SetItemCount(folder->GetItemCount() + usable);
      } else {
        folder->SetUsableCount(usable);
      }
    }
    table->Release();
    folder->SetLoading(0);
    return hr;
  } catch (...) {
    if (table != nullptr) table->Release();
    folder->SetLoading(0);
    return E_FAIL;
  }
}

// Adds the table's rows to the record, a chunk at a time. Rows added before a failure or a stop
// stay in the lists; the next pass then finds them there and adds only what is missing.
HRESULT CABTrawler::ReadRows(const char* method, IMAPITable* table, ULONG rowCount,
                             QueueEntry* entry, bool containerPass, bool* distListFound,
                             int* usable) {
  CABFolder* folder = entry->folder;
  HRESULT hr = S_OK;
  if (KrSettings::GetSortDisabled(1) == 0) {
    SSortOrderSet sort{1, 0, 0, {{PR_DISPLAY_NAME, TABLE_SORT_ASCEND}}};
    hr = table->SortTable(&sort, 0);
    if (FAILED(hr)) return hr;
  }
  // The first pass over a folder adds every entry; later passes only what is new.
  const int firstLoad = folder->GetContactCount() == 0 ? 1 : 0;
  const LONG chunk = EffectiveChunkSize(KrSettings::GetChunkSize(kDefaultChunkSize));
  // The offered number types, read once per table rather than once per number.
  bool offered[NUMBER_TYPE_BUSINESS2 + 1] = {};
  for (int type = NUMBER_TYPE_MOBILE; type <= NUMBER_TYPE_BUSINESS2; ++type)
    offered[type] = KrSettings::IsValidNumberType(type);
  int index = 0;
  // Counts rows, not recipients. With 600 rows and a chunk of 255, three calls bring 255, 255 and
  // 90 rows, and the loop ends without a fourth.
  while (static_cast<ULONG>(index) < rowCount) {
    if (ShutdownSignaled()) return MAPI_E_USER_CANCEL;
    TidyRowSet rows;
    ++m_queryRowsCalls;
    hr = table->QueryRows(chunk, 0, &rows);
    if (FAILED(hr)) return hr;
    // A table that hands out nothing more ends the folder, whatever its count said.
    if (rows.Get() == nullptr || rows->cRows == 0) break;
    // Pumped once per chunk and again per row, so that the window keeps answering during a long
    // read. Handlers can therefore run between any two rows.
    PumpMessages();
    for (ULONG r = 0; r < rows->cRows; ++r, ++index) {
      PumpMessages();
      if (ShutdownSignaled()) return MAPI_E_USER_CANCEL;
      std::unique_ptr<CRecipient> recipient = OpenABEntry(rows->aRow[r]);
      // Rows read so far, so that a whole pass ends at the table's count (the viewer's
      // progress reaches 100%).
      folder->SetProcessedCount(index + 1);
      if (!recipient) continue;
      if (IsDistList(*recipient)) {
        if (containerPass) {
          ++*usable;
          auto copy = std::make_unique<CRecipient>(recipient.get());
          // The first copy now belongs to the contacts list and AddNumberContact makes another, so
          // each list owns its own object. Distribution lists go into both lists without a check
          // for a number.
          if (folder->AddContact(copy.get(), firstLoad)) {
            CRecipient* kept = copy.release();  // now the record's
            folder->AddNumberContact(kept, firstLoad);
          }
        } else if (distListFound != nullptr) {
          *distListFound = true;
        }
        continue;
      }
      if (containerPass) continue;
      // Each number becomes an entry of its own: a contact with a mobile and a home number is
      // listed twice, each time with that number selected. A type that is not offered still
      // reaches the contacts list, but not the one with numbers.
      bool anyNumber = false;
      for (int type = NUMBER_TYPE_MOBILE; type <= NUMBER_TYPE_BUSINESS2; ++type) {
        const std::string number = recipient->GetNumber(type);
        if (number.empty()) continue;
        anyNumber = true;
        if (ShutdownSignaled()) return MAPI_E_USER_CANCEL;
        auto copy = std::make_unique<CRecipient>(recipient.get());
        copy->SetNumberType(type);
        copy->SetSelectedNumber(number);
        if (!folder->AddContact(copy.get(), firstLoad)) continue;  // the copy goes
        CRecipient* kept = copy.release();
        if (offered[type]) {
          folder->AddNumberContact(kept, firstLoad);
          ++*usable;
        }
      }
      // Without this step a contact that has no number would be missing altogether, since the loop
      // above adds only per number.
      if (!anyNumber) {
        ++*usable;
        auto copy = std::make_unique<CRecipient>(recipient.get());
        if (folder->AddContact(copy.get(), firstLoad)) copy.release();
      }
    }
  }
  (void)method;
  return hr;
}

// Missing columns give empty texts or zeros, not a failure; null is returned only when an
// exception occurs. ReadRows skips a null row but still counts it as processed.
std::unique_ptr<CRecipient> CABTrawler::OpenABEntry(const SRow& row) {
  try {
    RecipientData data;
    data.displayName = TextColumn(row, kColDisplayName);
    if (Column(row, kColDisplayName) == nullptr) {
      auto record = KR_TRACE_RECORD(7, "CABTrawler::OpenABEntry");
      WriteTrace(&record, "Failed to get the displayname from the row");
    }
    // The contact's own entry id is preferred and the row's id is the fallback. The type is
    // checked before the bytes are read, because the value is a union.
    const SPropValue* id = Column(row, kColContactEntryId);
    if (id == nullptr || PROP_TYPE(id->ulPropTag) != PT_BINARY) id = Column(row, kColEntryId);
    if (id != nullptr && PROP_TYPE(id->ulPropTag) == PT_BINARY)
      MapiUtils::BinToHex(id->Value.bin.cb, id->Value.bin.lpb, data.entryId);
    // The position in this array is the number type, with an empty filler at 0. The order of the
    // lines must follow the NUMBER_TYPE values, or numbers would be stored under the wrong type.
    const std::string numbers[] = {
        std::string(),
        NumberColumn(row, kColMobile, kColMobile2),
        NumberColumn(row, kColCar, -1),
        NumberColumn(row, kColHome, -1),
        NumberColumn(row, kColHome2, -1),
        NumberColumn(row, kColBusiness, kColBusinessAlt),
        NumberColumn(row, kColBusiness2, kColBusiness2Alt),
    };
    // Only a starting choice: ReadRows replaces the selected number and its type in the copy it
    // makes for each number.
    data.selectedNumber = numbers[NUMBER_TYPE_MOBILE];
    auto recipient = std::make_unique<CRecipient>(data);
    recipient->SetNumberType(NUMBER_TYPE_MOBILE);
    for (int type = NUMBER_TYPE_MOBILE; type <= NUMBER_TYPE_BUSINESS2; ++type)
      recipient->SetNumber(type, numbers[type]);
    const SPropValue* displayType = Column(row, kColDisplayType);
    const SPropValue* objectType = Column(row, kColObjectType);
    recipient->SetDisplayType(displayType != nullptr && PROP_TYPE(displayType->ulPropTag) == PT_LONG
                                  ? displayType->Value.l
                                  : 0);
    recipient->SetObjectType(objectType != nullptr && PROP_TYPE(objectType->ulPropTag) == PT_LONG
                                 ? objectType->Value.l
                                 : 0);
    if (TextColumn(row, kColMessageClass).find("DistList") != std::string::npos)
      recipient->SetObjectType(8);
    return recipient;
  } catch (...) {
    return nullptr;
  }
}

// Empties the queue of the calling thread without waiting for new messages. It leads back into
// WindowProc, so the handlers for timers and requests have to check m_passRunning.
void CABTrawler::PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Setting a timer with an id already in use on the window replaces it, so there is at most one
// pending tick period. Failed attempts are not counted.
void CABTrawler::SetPassTimer(UINT elapseMs) {
  if (SetTimer(GetSafeHwnd(), kTimerId, elapseMs, nullptr) != 0) ++m_timerSets;
}

// Deletes the entries, not the folder records they point to.
void CABTrawler::EmptyQueue() {
  CCheckedLock lock(m_queueLock);
  m_queue.clear();
}

bool CABTrawler::IsFromThisProcess() const {
  platform::MessageSender sender;
  return platform::GetMessageSender(&sender) && !sender.other_process &&
         sender.process_id == GetCurrentProcessId();
}

// Compares addresses without reading through the pointer, so it can be asked about a value that
// points to nothing valid.
bool CABTrawler::IsQueued(const QueueEntry* entry) {
  CCheckedLock lock(m_queueLock);
  return std::any_of(m_queue.begin(), m_queue.end(),
                     [entry](const auto& queued) { return queued.get() == entry; });
}

// May run more than once for the same stop; setting an event that is already set changes nothing.
void CABTrawler::SignalDone() {
  m_done = 1;
  if (m_doneEvent != nullptr) SetEvent(m_doneEvent);
}
