// The address book's record of one folder or container: its identity (name, entry ids as
// upper-case hexadecimal texts), its size, the trawler's progress and the contacts read from it.
// The walk makes one per folder and owns it; the trawler fills the two lists on its own thread
// (every contact, and copies of those with a usable number); the viewer reads them on the
// component's thread.
//
// Shared by two threads: the counts and flags are atomics; the lists are guarded by the record's
// own mutex, held for one addition or one fetch and never across a MAPI call. A fetch hands out
// a copy, so a reader never holds a pointer into a list that grows behind it. The texts are set
// before the record is queued and not changed while the trawler runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/shared/recipient/CRecipientList.h"
#include "foundation/time/KrFileTime.h"
#include "platform/base/types.h"

class CABFolder {
 public:
  enum Kind { kContactFolder = 1, kContainer = 2 };

  CABFolder(const std::string& name, const std::string& entryId, int kind,
            const std::string& storeEntryId, int level, int defaultFlag,
            const KrFileTime& modificationTime, int itemCount);
  virtual ~CABFolder();
  CABFolder(const CABFolder&) = delete;
  CABFolder& operator=(const CABFolder&) = delete;

  // Every text empty, every number and flag 0, the time zero, both lists emptied (the recipients
  // they held deleted).
  void Clear();

  std::string GetName() const { return m_name; }
  std::string GetEntryId() const { return m_entryId; }
  void SetContainerEntryId(const std::string& id) { m_containerEntryId = id; }
  std::string GetContainerEntryId() const { return m_containerEntryId; }
  int GetKind() const { return m_kind; }
  std::string GetStoreEntryId() const { return m_storeEntryId; }
  int GetLevel() const { return m_level; }
  BOOL IsDefault() const { return m_default; }
  const KrFileTime& GetModificationTime() const { return m_modificationTime; }

  void SetStarted(int started) { m_started = started; }
  int GetStarted() const { return m_started; }
  void SetItemCount(int count) { m_itemCount = count; }
  int GetItemCount() const { return m_itemCount; }
  void SetProcessedCount(int count) { m_processedCount = count; }
  int GetProcessedCount() const { return m_processedCount; }
  void SetUsableCount(int count) { m_usableCount = count; }
  int GetUsableCount() const { return m_usableCount; }
  void SetLoading(BOOL loading) { m_loading = loading; }
  BOOL IsLoading() const { return m_loading; }

  int GetContactCount() const;
  // A copy of the contact at the index; null outside the list.
  std::unique_ptr<CRecipient> GetContact(int index) const;
  int GetNumberContactCount() const;
  std::unique_ptr<CRecipient> GetNumberContact(int index) const;

  // Hands the recipient over to the contacts list (selected number and recipient type kept; with
  // firstLoad every recipient is added, otherwise one whose display text is listed already is
  // not). 1 when the list took it; a recipient not taken stays the caller's.
  int AddContact(CRecipient* recipient, int firstLoad);
  // Adds a copy of the recipient to the contacts-with-numbers list the same way; 1 when added.
  int AddNumberContact(const CRecipient* recipient, int firstLoad);

 private:
  std::string m_name;
  std::string m_entryId;
  std::string m_containerEntryId;
  int m_kind = 0;
  std::string m_storeEntryId;
  int m_level = 0;
  BOOL m_default = 0;
  KrFileTime m_modificationTime;

  std::atomic<int> m_started{0};
  std::atomic<int> m_itemCount{0};
  std::atomic<int> m_processedCount{0};
  std::atomic<int> m_usableCount{0};
  std::atomic<BOOL> m_loading{0};

  mutable std::mutex m_listLock;  // guards both lists
  CRecipientList m_contacts;
  CRecipientList m_numberContacts;
};
