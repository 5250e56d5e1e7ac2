// The default message store, the spooler status, stream reads and single named properties.
#include "common/shared/MapiUtils/KrMAPIUtility.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "foundation/settings/KrSettings.h"
#include "legacy/qbase/File/QLog.h"

namespace {

// The cast prints the bit pattern of a negative result, so E_FAIL gives "0x80004005".
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

}  // namespace

// The smart pointer adds its own reference to the session, so the caller keeps and releases its
// own.
KrMAPIUtility::KrMAPIUtility(IMAPISession* session, QLog* log) : m_session(session), m_log(log) {}

KrMAPIUtility::~KrMAPIUtility() = default;

// Exceptions end here so that a logging failure can't change the outcome of the store lookup.
// Without a log the text is dropped.
void KrMAPIUtility::Log(int level, const std::string& text) const {
  if (!m_log) return;
  try {
    m_log->BeginEntry(level, "KrMAPIUtility::GetDefaultMsgStore") << text;
    m_log->EndEntry();
  } catch (...) {
  }
}

// Chooses a session, lets the stores table filter for the default row, then opens the store by
// that row's entry id. A failure at any step leaves *store null or as OpenMsgStore set it.
HRESULT KrMAPIUtility::GetDefaultMsgStore(IMsgStore** store, IMAPISession* sessionArg) {
  if (!store) return E_INVALIDARG;
  *store = nullptr;
  try {
    // A session passed as argument serves this call only and is not kept. A logon happens only
    // when neither the argument nor the member holds one.
    IMAPISession* session = sessionArg ? sessionArg : m_session.p;
    if (!session) {
      Log(1, ":::.. Logging on from KrMAPIUtility ..:::");
      Log(1, "pSessionArg:" + Pointer(sessionArg));
      Log(1, "m_spSessionPtr:" + Pointer(m_session.p));
      IMAPISession* fresh = nullptr;
      // The default profile is used and no logon dialog is asked for. MAPI_ALLOW_OTHERS makes the
      // session one that other clients can share.
      if (SUCCEEDED(MAPILogonEx(0, nullptr, nullptr,
                                MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_ALLOW_OTHERS, &fresh)) &&
          fresh) {
        // Attach takes over the reference from the logon without adding one, while the local
        // pointer only borrows it. This must come before GetSpoolerStatus, which works on the
        // member session.
        m_session.Attach(fresh);
        session = fresh;
        // Queues are flushed only right after a new logon. A failure here is logged and does not
        // stop the store from being opened.
        if (KrSettings::ReadDword(0, KrSettings::GetAddinKey(), "FQFlush") == 1) {
          CComPtr<IMAPIStatus> status;
          HRESULT hr = GetSpoolerStatus(&status);
          Log(4, "GetSpoolerStatus returned:" + Hex(hr));
          if (SUCCEEDED(hr) && status) {
            Log(4, "Prior to FlushQueues");
            hr = status->FlushQueues(0, 0, nullptr, FLUSH_UPLOAD | FLUSH_DOWNLOAD | FLUSH_FORCE);
            Log(4, "FlushQueues returned:" + Hex(hr));
          }
        }
      }
    }
    if (!session) {
      Log(1, "Failed to get the session");
      return E_FAIL;
    }

    CComPtr<IMAPITable> table;
    HRESULT hr = session->GetMsgStoresTable(0, &table);
    if (FAILED(hr)) {
      Log(1, "Failed to access the Message Store Table. [" + Hex(hr) + "]");
      return hr;
    }
    TidyMAPIBuffer<SRestriction*> restriction;
    hr = MAPIAllocateBuffer(sizeof(SRestriction), reinterpret_cast<void**>(&restriction));
    if (FAILED(hr)) {
      Log(1, "Failed to allocate pRestDefaultStore buffer, out of memory. [" + Hex(hr) + "]");
      return hr;
    }
    SPropValue* isDefault = nullptr;
    // Memory from MAPIAllocateMore is chained to the restriction and freed with it, so this
    // property needs no free of its own.
    hr = MAPIAllocateMore(sizeof(SPropValue), restriction.Get(),
                          reinterpret_cast<void**>(&isDefault));
    if (FAILED(hr)) {
      Log(1, "Failed to allocate pPropDefaultStore buffer, out of memory. [" + Hex(hr) + "]");
      return hr;
    }
    // MAPI does not clear the memory it hands out; zeroing gives the fields that are not set below
    // a defined value.
    std::memset(isDefault, 0, sizeof(SPropValue));
    isDefault->ulPropTag = PR_DEFAULT_STORE;
    isDefault->Value.b = TRUE;
    MapiUtils::SetPropertyEquals(restriction.Get(), isDefault);

    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    TidyRowSet rows;
    // The restriction keeps only rows whose PR_DEFAULT_STORE is true, and 0 sets no row limit. The
    // check below can therefore tell none, one and several defaults apart, and it accepts exactly
    // one.
    hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), restriction, nullptr, 0,
                        &rows);
    if (FAILED(hr)) {
      Log(1, "Failed to query all table rows. [" + Hex(hr) + "]");
      return hr;
    }
    if (!rows.Get() || rows->cRows != 1) {
      Log(1, "Failed to get the Default Message Store.");
      return E_FAIL;
    }
    const SRow& row = rows->aRow[0];
    // A row without the entry id still has one value, but of type PT_ERROR, so the count alone is
    // not enough.
    if (row.cValues != 1 || PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY) {
      Log(1, "Failed to get the PR_ENTRYID property of the default message store.");
      return E_FAIL;
    }
    // MDB_NO_MAIL opens the store without telling the spooler about it, so it isn't used for
    // sending or receiving through this logon. MDB_NO_DIALOG keeps the call from showing a logon
    // dialog.
    hr = session->OpenMsgStore(0, row.lpProps[0].Value.bin.cb,
                               reinterpret_cast<LPENTRYID>(row.lpProps[0].Value.bin.lpb),
                               &IID_IMsgStore, MDB_NO_DIALOG | MDB_WRITE | MDB_NO_MAIL, store);
    if (FAILED(hr)) Log(1, "Failed to open the default message store. [" + Hex(hr) + "]");
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

// Works on the member session only, never on one passed to GetDefaultMsgStore. If no row is the
// spooler, the result is a success with *status null, so callers must test both.
HRESULT KrMAPIUtility::GetSpoolerStatus(IMAPIStatus** status) {
  if (!status) return E_INVALIDARG;
  *status = nullptr;
  if (!m_session) return E_INVALIDARG;
  try {
    CComPtr<IMAPITable> table;
    HRESULT hr = m_session->GetStatusTable(0, &table);
    if (FAILED(hr)) return hr;
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_RESOURCE_TYPE}};
    TidyRowSet rows;
    hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                        &rows);
    if (FAILED(hr) || !rows.Get()) return hr;
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      // Values stand in the order of the requested columns: 0 is the entry id, 1 the resource
      // type. Both types are checked because a missing value arrives as PT_ERROR.
      if (row.cValues < 2 || PROP_TYPE(row.lpProps[1].ulPropTag) != PT_LONG ||
          row.lpProps[1].Value.l != static_cast<LONG>(MAPI_SPOOLER) ||
          PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY)
        continue;
      ULONG type = 0;
      return m_session->OpenEntry(
          row.lpProps[0].Value.bin.cb, reinterpret_cast<LPENTRYID>(row.lpProps[0].Value.bin.lpb),
          &IID_IMAPIStatus, MAPI_BEST_ACCESS, &type, reinterpret_cast<IUnknown**>(status));
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT KrMAPIUtility::ReadStreamProperty(IMAPIProp* object, ULONG tag, void* parent, char** text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  if (!object) return E_INVALIDARG;
  try {
    CComPtr<IStream> stream;
    HRESULT hr =
        object->OpenProperty(tag, &IID_IStream, 0, 0, reinterpret_cast<IUnknown**>(&stream));
    if (FAILED(hr)) return hr;
    STATSTG stat{};
    // STATFLAG_NONAME leaves out the stream's name, which the caller would otherwise have to free.
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    // One byte is added for the terminator, and 0xFFFFFFFF + 1 would wrap to 0 in a ULONG. The
    // largest size accepted is 0xFFFFFFFE, which asks for 0xFFFFFFFF bytes.
    if (stat.cbSize.QuadPart >= 0xFFFFFFFFull) return MAPI_E_NOT_ENOUGH_MEMORY;
    ULONG size = static_cast<ULONG>(stat.cbSize.QuadPart);
    void* buffer = nullptr;
    HRESULT alloc = parent ? MAPIAllocateMore(size + 1, parent, &buffer)
                           : MAPIAllocateBuffer(size + 1, &buffer);
    // No memory for the text: say so, rather than a success with no text.
    if (FAILED(alloc) || !buffer) return MAPI_E_NOT_ENOUGH_MEMORY;
    ULONG got = 0;
    hr = stream->Read(buffer, size, &got);
    if (FAILED(hr)) {
      // A chained buffer must not be freed alone; it goes when the parent is freed.
      if (!parent) MAPIFreeBuffer(buffer);
      return hr;
    }
    // The terminator follows the bytes really read, not the size reported: with a size of 10 and 7
    // bytes read it goes to index 7.
    static_cast<char*>(buffer)[got] = '\0';
    *text = static_cast<char*>(buffer);
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT KrMAPIUtility::GetNamedPropTag(IMAPIProp* object, MAPINAMEID name, ULONG* tag) {
  if (!object || !tag) return E_INVALIDARG;
  try {
    LPMAPINAMEID names[] = {&name};
    TidyPropTagArray tags;
    HRESULT hr = object->GetIDsFromNames(1, names, MAPI_CREATE, &tags);
    // GetIDsFromNames can succeed with a warning and mark the name it couldn't map with PT_ERROR,
    // so success alone does not prove there is a tag.
    if (SUCCEEDED(hr) && tags.Get() && tags->cValues == 1 &&
        PROP_TYPE(tags->aulPropTag[0]) != PT_ERROR) {
      *tag = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_UNSPECIFIED);
      return S_OK;
    }
    // An unmapped name is no tag: a warning would pass for one.
    return SUCCEEDED(hr) ? MAPI_E_NOT_FOUND : hr;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT KrMAPIUtility::GetNamedProp(IMAPIProp* object, MAPINAMEID name, SPropValue** value,
                                    BOOL* exists, int create) {
  return MapiUtils::GetNamedProp(object, name, value, exists, create);
}

// Looks up or creates the tag, then writes the value under the given type, which must match the
// member of the union that the caller filled. On objects with transactions, such as messages, the
// caller still has to call SaveChanges.
HRESULT KrMAPIUtility::SetNamedPropValue(IMAPIProp* object, MAPINAMEID name, ULONG type,
                                         const _PV& value) {
  try {
    ULONG tag = 0;
    HRESULT hr = GetNamedPropTag(object, name, &tag);
    if (FAILED(hr)) return hr;
    SPropValue prop{};
    // The lookup gives an untyped tag, so the type is put in here: identifier 0x8005 with PT_LONG
    // (3) becomes 0x80050003.
    prop.ulPropTag = CHANGE_PROP_TYPE(tag, type);
    prop.Value = value;
    return HrSetOneProp(object, &prop);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT KrMAPIUtility::SetNamedPropBool(IMAPIProp* object, MAPINAMEID name, USHORT value) {
  _PV v{};
  // PT_BOOLEAN is read from member b, so the value must go there.
  v.b = value;
  return SetNamedPropValue(object, name, PT_BOOLEAN, v);
}

HRESULT KrMAPIUtility::SetNamedPropLong(IMAPIProp* object, MAPINAMEID name, LONG value) {
  _PV v{};
  v.l = value;
  return SetNamedPropValue(object, name, PT_LONG, v);
}
