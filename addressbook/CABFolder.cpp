/*
 * Keeps one address book folder's data and passes its recipients between threads. The constructor
 * resets the record and then stores the identity it is given; afterwards recipients are added to
 * the two lists and fetched from them by index. One mutex covers both lists, so additions, counts
 * and fetches take turns.
 */
#include "addressbook/CABFolder.h"

CABFolder::CABFolder(const std::string& name, const std::string& entryId, int kind,
                     const std::string& storeEntryId, int level, int defaultFlag,
                     const KrFileTime& modificationTime, int itemCount) {
  Clear();
  m_name = name;
  m_entryId = entryId;
  m_kind = kind;
  m_storeEntryId = storeEntryId;
  m_level = level;
  m_default = defaultFlag;
  m_modificationTime = modificationTime;
  m_itemCount = itemCount;
}

CABFolder::~CABFolder() {
  Clear();
}

void CABFolder::Clear() {
  m_name.clear();
  m_entryId.clear();
  m_containerEntryId.clear();
  m_storeEntryId.clear();
  m_kind = 0;
  m_level = 0;
  m_default = 0;
  m_modificationTime = KrFileTime();
  m_started = 0;
  m_itemCount = 0;
  m_processedCount = 0;
  m_usableCount = 0;
  m_loading = 0;
  // The lock is taken only from here on: the texts and numbers above are reset without it, so
  // Clear must not run while another thread still reads or fills the record.
  std::lock_guard<std::mutex> guard(m_listLock);
  m_contacts.RemoveAll();
  m_numberContacts.RemoveAll();
}

int CABFolder::GetContactCount() const {
  std::lock_guard<std::mutex> guard(m_listLock);
  return m_contacts.GetCount();
}

std::unique_ptr<CRecipient> CABFolder::GetContact(int index) const {
  std::lock_guard<std::mutex> guard(m_listLock);
  const CRecipient* recipient = m_contacts.GetRecipient(index);
  // The copy is made before the guard is released, so the list cannot change between the lookup
  // and the copy.
  return recipient != nullptr ? std::make_unique<CRecipient>(recipient) : nullptr;
}

int CABFolder::GetNumberContactCount() const {
  std::lock_guard<std::mutex> guard(m_listLock);
  return m_numberContacts.GetCount();
}

std::unique_ptr<CRecipient> CABFolder::GetNumberContact(int index) const {
  std::lock_guard<std::mutex> guard(m_listLock);
  const CRecipient* recipient = m_numberContacts.GetRecipient(index);
  return recipient != nullptr ? std::make_unique<CRecipient>(recipient) : nullptr;
}

int CABFolder::AddContact(CRecipient* recipient, int firstLoad) {
  if (recipient == nullptr) return 0;
  std::lock_guard<std::mutex> guard(m_listLock);
  return m_contacts.AddRecipient(recipient, FALSE, "", CRecipientList::kKeepRecipientType,
                                 firstLoad)
             ? 1
             : 0;
}

int CABFolder::AddNumberContact(const CRecipient* recipient, int firstLoad) {
  if (recipient == nullptr) return 0;
  std::lock_guard<std::mutex> guard(m_listLock);
  // TRUE asks the list for a copy, where AddContact passes FALSE to hand over the object itself.
  // The cast only satisfies the parameter type, and the caller keeps its recipient.
  return m_numberContacts.AddRecipient(const_cast<CRecipient*>(recipient), TRUE, "",
                                       CRecipientList::kKeepRecipientType, firstLoad)
             ? 1
             : 0;
}
