// The message stores of one MAPI session: the stores table read once into records (entry id,
// default mark, name) and the default store opened on request. Used by the thread that owns the
// session; each thread that uses MAPI builds its own wrapper on its own session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

class CMsgStoreWrapper {
 public:
  // One row of the session's stores table.
  struct StoreRecord {
    std::vector<BYTE> entryId;  // empty when the row has none
    bool isDefault = false;
    std::string name;
  };

  // Initialize with the session; a null session leaves the wrapper empty.
  explicit CMsgStoreWrapper(IMAPISession* session = nullptr);
  virtual ~CMsgStoreWrapper();
  CMsgStoreWrapper(const CMsgStoreWrapper&) = delete;
  CMsgStoreWrapper& operator=(const CMsgStoreWrapper&) = delete;

  // Keeps a reference to the session and makes one record per row of its stores table (the
  // records of an earlier call go).
  // E_INVALIDARG for a null session; else the result of the last table call (records read before
  // a failure are kept).
  HRESULT Initialize(IMAPISession* session);
  // Opens the first record marked default (MDB_NO_DIALOG | MDB_WRITE); only that one is tried.
  // MAPI_E_NOT_FOUND when no record is the default.
  HRESULT OpenDefaultStore(IMsgStore** store);

  const std::vector<StoreRecord>& GetStores() const { return m_stores; }

 private:
  IMAPISession* m_session = nullptr;
  IMsgStore* m_store = nullptr;
  std::vector<StoreRecord> m_stores;
};
