/*
 * Copies a session's stores table into records, one row at a time, and opens the default store
 * from them. Initialize must run first: it takes the session reference and fills the records that
 * OpenDefaultStore searches.
 */
#include "common/shared/MapiUtils/CMsgStoreWrapper.h"

#include "common/shared/MapiUtils/TidyMAPIBuffer.h"

namespace {

// These values index both the requested columns and the properties of a row, so their order must
// match the tag array in Initialize.
enum StoreColumn { kEntryId, kDefaultStore, kDisplayName, kColumnCount };

}  // namespace

CMsgStoreWrapper::CMsgStoreWrapper(IMAPISession* session) {
  if (session != nullptr) Initialize(session);
}

CMsgStoreWrapper::~CMsgStoreWrapper() {
  m_stores.clear();
  if (m_store != nullptr) m_store->Release();
  if (m_session != nullptr) m_session->Release();
}

HRESULT CMsgStoreWrapper::Initialize(IMAPISession* session) {
  if (session == nullptr) return E_INVALIDARG;
  // The records describe this session only: a second call reads the table afresh.
  m_stores.clear();
  // The new reference is taken before the old one is released: if the same session is passed
  // again, releasing first could destroy it.
  session->AddRef();
  if (m_session != nullptr) m_session->Release();
  m_session = session;

  IMAPITable* table = nullptr;
  HRESULT hr = m_session->GetMsgStoresTable(0, &table);
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(kColumnCount, columns) = {kColumnCount,
                                               {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME}};
  hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
  ULONG count = 0;
  if (SUCCEEDED(hr)) hr = table->GetRowCount(0, &count);
  // A zero count skips the loop but still reaches the table's Release.
  if (FAILED(hr)) count = 0;
  for (ULONG i = 0; i < count; ++i) {
    // Seeking from the beginning for each row keeps a failed read from shifting the rows after it.
    hr = table->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(i), nullptr);
    if (FAILED(hr)) continue;
    TidyRowSet rows;
    hr = table->QueryRows(1, 0, &rows);
    if (FAILED(hr) || rows.Get() == nullptr || rows->cRows == 0) continue;
    const SPropValue* props = rows->aRow[0].lpProps;
    StoreRecord record;
    if (rows->aRow[0].cValues > kDisplayName) {
      // A property the row lacks comes back with type PT_ERROR, so the type is checked before its
      // value is read. The record then keeps its default for that field.
      if (PROP_TYPE(props[kEntryId].ulPropTag) == PT_BINARY && props[kEntryId].Value.bin.lpb)
        record.entryId.assign(props[kEntryId].Value.bin.lpb,
                              props[kEntryId].Value.bin.lpb + props[kEntryId].Value.bin.cb);
      if (PROP_TYPE(props[kDefaultStore].ulPropTag) == PT_BOOLEAN)
        record.isDefault = props[kDefaultStore].Value.b != 0;
      if (PROP_TYPE(props[kDisplayName].ulPropTag) == PT_STRING8 && props[kDisplayName].Value.lpszA)
        record.name = props[kDisplayName].Value.lpszA;
    }
    m_stores.push_back(std::move(record));
  }
  table->Release();
  return hr;
}

HRESULT CMsgStoreWrapper::OpenDefaultStore(IMsgStore** store) {
  if (store == nullptr) return E_INVALIDARG;
  *store = nullptr;
  for (StoreRecord& record : m_stores) {
    if (!record.isDefault) continue;
    if (m_session == nullptr) return MAPI_E_NOT_INITIALIZED;
    return m_session->OpenMsgStore(
        0, static_cast<ULONG>(record.entryId.size()),
        reinterpret_cast<LPENTRYID>(record.entryId.empty() ? nullptr : record.entryId.data()),
        &IID_IMsgStore, MDB_NO_DIALOG | MDB_WRITE, store);
  }
  return MAPI_E_NOT_FOUND;
}
