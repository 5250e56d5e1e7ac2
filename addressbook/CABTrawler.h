// The address book's cache trawler: reads the contents of the queued folders, in the background,
// into their records' recipient lists, so the viewer can show thousands of contacts without
// waiting for MAPI. It runs on a thread of its own with the hidden window "KrABTrawelerWindow"
// (id 668), its own MAPI session, a queue of folders under an owner-checked lock, and timer 100,
// which starts a pass over the queue: at once when processing is asked for, then again after the
// refresh period.
//
// Threads: the owner (the component's thread) calls Create, QueueFolder, StartProcessing and
// UnInitialize; everything else, every message handler included, runs on the trawler thread.
// The owner never touches the timer itself: it posts a request that the trawler thread carries
// out. The queue lock covers one insertion or one copy of the entries, never a folder read, so
// queueing never waits for MAPI. A stop is sticky: once asked for, every check along the read
// (between tables, chunks, rows and numbers) sees it and the pass ends with MAPI_E_USER_CANCEL;
// UnInitialize returns only after the thread has ended, and only then releases the events.
//
// Passes only add: an entry is new unless its display text ("name (number)") is listed already,
// so a changed number adds an entry beside the old one and a deleted contact stays until the
// component loads again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addressbook/CABFolder.h"
#include "common/krserver/base/CCheckedCritSec.h"
#include "common/krserver/base/CThreadWindow.h"
#include "common/shared/MapiUtils/CMsgStoreWrapper.h"
#include "platform/mapi/mapi.h"

class CABTrawler : public CThreadWindow {
 public:
  static constexpr UINT_PTR kTimerId = 100;
  static constexpr UINT kMsgInternalCom = 0x464;
  static constexpr UINT kMsgProcessCache = 0x824;
  static constexpr DWORD kDefaultRefreshMs = 600000;
  static constexpr int kDefaultChunkSize = 255;

  // One folder to read and the result of its last reading (0 when queued).
  struct QueueEntry {
    CABFolder* folder = nullptr;  // not owned
    HRESULT result = S_OK;
  };

  CABTrawler();
  ~CABTrawler() override;

  // Creates the stop and done events, keeps the period (0 becomes 600000 ms) and starts the
  // thread. S_OK when the thread runs with its window.
  HRESULT Create(DWORD refreshMs);
  // Asks the reading to stop, waits up to 10 s for a running pass to end, then ends the thread
  // and releases the events. False when the thread was not running.
  bool UnInitialize();
  bool Stop() override { return UnInitialize(); }

  // Queues the record (not owned); a default record goes first. Null adds nothing.
  void QueueFolder(CABFolder* folder);
  // Asks for a pass at once.
  void StartProcessing();
  // True once a stop was asked for (or when there is no stop event to ask with).
  bool ShutdownSignaled();

  // QueryRows calls made on contents tables since the trawler was made.
  int GetQueryRowsCalls() const { return m_queryRowsCalls; }
  // How often timer 100 was set.
  int GetTimerSetCount() const { return m_timerSets; }
  // The address of the queue entry at the index (for requests that name an entry); null outside.
  const QueueEntry* GetQueueEntry(int index);
  DWORD GetRefreshPeriod() const { return m_refreshMs; }
  // Waits until this many passes over a non-empty queue have ended (false after the time-out).
  bool WaitForPasses(int count, int timeoutMs);
  bool IsIdle() const { return m_idle != 0; }

 protected:
  bool InitializeThread() override;
  void UnInitializeThread() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // One row of a contents table as a recipient (null when the row gives none); called on the
  // trawler thread for every row read, before the row counts as processed.
  virtual std::unique_ptr<CRecipient> OpenABEntry(const SRow& row);

 private:
  // Pass over a copy of the queue.
  void OnTimer();
  void OnProcessCacheRequest(LPARAM entry);
  void OnTimerRequest(WPARAM elapseMs);
  // False when the queue was empty.
  bool ProcessFolderList();
  HRESULT ProcessCache(QueueEntry* entry);
  HRESULT ProcessFolder(IMAPIContainer* folder, QueueEntry* entry, bool* distListFound);
  HRESULT ProcessContainer(IMAPIContainer* container, QueueEntry* entry);
  // Reads one contents table into the entry's record: the folder pass takes every contact (and
  // notes distribution lists), the container pass only the distribution lists.
  HRESULT ReadContents(const char* method, IMAPIContainer* container, QueueEntry* entry,
                       bool containerPass, bool* distListFound);
  HRESULT ReadRows(const char* method, IMAPITable* table, ULONG rowCount, QueueEntry* entry,
                   bool containerPass, bool* distListFound, int* usable);
  void PumpMessages();
  void SetPassTimer(UINT elapseMs);
  void EmptyQueue();
  bool IsFromThisProcess() const;
  bool IsQueued(const QueueEntry* entry);
  void SignalDone();

  std::vector<std::unique_ptr<QueueEntry>> m_queue;  // under m_queueLock
  CCheckedCritSec m_queueLock;
  std::unique_ptr<CMsgStoreWrapper> m_storeWrapper;
  IMAPISession* m_session = nullptr;
  IMsgStore* m_store = nullptr;
  IAddrBook* m_addrBook = nullptr;
  bool m_mapiInitialized = false;
  std::string m_cacheFolder;

  std::atomic<int> m_idle{1};
  std::atomic<int> m_done{0};
  std::atomic<bool> m_stopRequested{false};
  std::atomic<bool> m_passRunning{false};
  std::atomic<bool> m_restartRequested{false};
  // Counts the folders queued; a pass remembers the count of the queue it copied, so a start
  // request met during the pass restarts it only when folders came after the copy.
  std::atomic<unsigned> m_queueGeneration{0};
  std::atomic<unsigned> m_passGeneration{0};
  HANDLE m_stopEvent = nullptr;
  HANDLE m_doneEvent = nullptr;
  DWORD m_refreshMs = 0;

  std::atomic<int> m_queryRowsCalls{0};
  std::atomic<int> m_timerSets{0};
  std::mutex m_passLock;  // with m_passEnded: the count of ended passes
  std::condition_variable m_passEnded;
  int m_passes = 0;
};
