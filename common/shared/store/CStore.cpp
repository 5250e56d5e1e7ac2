// The default store, the system's SMS folders and their view.
#include "common/shared/store/CStore.h"

#include <strings.h>

#include <cstring>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/paths.h"

namespace {

// These names mark the trace records. FindView and CreateViewFromFile also trace under the second
// one, since they run as steps of ApplyFolderView.
constexpr const char* kOpenFolder = "CStore::OpenFolder";
constexpr const char* kApplyView = "CStore::ApplyFolderView";
// Looked up directly under the install root. CreateViewFromFile accepts the file only if its
// message class is the one below, compared without regard to case.
constexpr const char* kViewFile = "SendoraView.vdm";
constexpr const char* kViewClass = "IPM.Microsoft.FolderDesign.NamedView";
// The folder view machinery's flag that the folder's default view is to be used.
constexpr ULONG PR_KR_FOLDER_VIEW_FLAG = PROP_TAG(PT_LONG, 0x663D);

std::string ErrorName(HRESULT hr) {
  return GetKrErrorName(hr);
}

// This name is also the subject of the folder view: CreateViewFromFile writes it and FindView
// searches for it. If the branding text changes, an existing view is no longer found and a new one
// is made.
std::string ApplicationName() {
  return GetBranding().GetText("Main.txtApplicationName", "<appname>");
}

}  // namespace

// A constructor cannot return the HRESULT. If the session is null or the store table cannot be
// read, no store is recorded and OpenDefaultStore later answers MAPI_E_NOT_FOUND.
CStore::CStore(IMAPISession* session) {
  Initialize(session);
}

CStore::~CStore() = default;

// Reads the session's table of message stores once and keeps entry id, default flag and name of
// each, so OpenDefaultStore can work without the table. Calling it again with another session
// replaces the list; a null session is refused before anything changes.
HRESULT CStore::Initialize(IMAPISession* session) {
  if (!session) return E_INVALIDARG;
  try {
    m_session = session;
    m_stores.clear();
    CComPtr<IMAPITable> table;
    HRESULT hr = m_session->GetMsgStoresTable(0, &table);
    if (FAILED(hr)) return hr;
    SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME}};
    hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
    if (FAILED(hr)) return hr;
    ULONG count = 0;
    hr = table->GetRowCount(0, &count);
    if (FAILED(hr)) return hr;
    for (ULONG i = 0; i < count; ++i) {
      // Seeks from the beginning for each row, so the position does not depend on whether the row
      // before could be read. A row that fails is left out and the loop goes on.
      hr = table->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(i), nullptr);
      if (FAILED(hr)) continue;
      TidyRowSet rows;
      hr = table->QueryRows(1, 0, &rows);
      // The table may have shrunk since it was counted: no row, nothing to record.
      if (FAILED(hr) || !rows.Get() || rows->cRows == 0) continue;
      const SRow& row = rows->aRow[0];
      // The record gets its own copies of the bytes and the name, because the row's pointers are
      // valid only as long as the row set.
      StoreRecord record;
      // Goes by property tag, not by position. MAPI returns a column it cannot supply with an
      // error type in its tag, so it matches none of the three and the record keeps its default.
      for (ULONG v = 0; v < row.cValues; ++v) {
        const SPropValue& value = row.lpProps[v];
        if (value.ulPropTag == PR_ENTRYID)
          record.entryId.assign(value.Value.bin.lpb, value.Value.bin.lpb + value.Value.bin.cb);
        else if (value.ulPropTag == PR_DEFAULT_STORE)
          record.isDefault = value.Value.b;
        else if (value.ulPropTag == PR_DISPLAY_NAME && value.Value.lpszA)
          record.displayName = value.Value.lpszA;
      }
      m_stores.push_back(std::move(record));
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

// Opens the first recorded store that is marked as default and has an entry id. The output is set
// to null first, so it is null when no such store is found.
HRESULT CStore::OpenDefaultStore(IMsgStore** store) {
  if (!store) return E_INVALIDARG;
  *store = nullptr;
  if (!m_session) return MAPI_E_NOT_FOUND;
  try {
    for (StoreRecord& record : m_stores) {
      if (!record.isDefault || record.entryId.empty()) continue;
      // Asks for write access because folders are created and changed through this store, and
      // suppresses the logon dialog so the call cannot stop to wait for a user.
      return m_session->OpenMsgStore(0, static_cast<ULONG>(record.entryId.size()),
                                     reinterpret_cast<LPENTRYID>(record.entryId.data()),
                                     &IID_IMsgStore, MDB_NO_DIALOG | MDB_WRITE, store);
    }
    return MAPI_E_NOT_FOUND;
  } catch (...) {
    return E_FAIL;
  }
}

// Opens the top of the folder tree the user sees, which the store names in a property; this is not
// the store's own root folder. Without a store the default one is used.
HRESULT CStore::OpenRootFolder(IMAPIFolder** folder, IMsgStore* store) {
  if (!folder) return E_INVALIDARG;
  *folder = nullptr;
  try {
    // Takes a reference of its own, so the caller's store stays open when this one is released. It
    // also leaves an empty pointer for OpenDefaultStore to fill when none was passed.
    CComPtr<IMsgStore> held(store);
    if (!held) {
      HRESULT hr = OpenDefaultStore(&held);
      if (FAILED(hr)) return hr;
    }
    TidyPropValueArray top;
    HRESULT hr = HrGetOneProp(held, PR_IPM_SUBTREE_ENTRYID, &top);
    if (FAILED(hr)) return hr;
    ULONG type = 0;
    return held->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                           &IID_IMAPIFolder, MAPI_MODIFY, &type,
                           reinterpret_cast<IUnknown**>(folder));
  } catch (...) {
    return E_FAIL;
  }
}

// Looks for a folder by display name among the direct children of the visible root; deeper folders
// are not searched. The table is filtered with a restriction, and the one matching row supplies
// the entry id to open.
HRESULT CStore::FindFolder(const std::string& name, IMAPIFolder** folder, IMsgStore* store) {
  if (!folder) return E_INVALIDARG;
  *folder = nullptr;
  try {
    CComPtr<IMAPIFolder> root;
    HRESULT hr = OpenRootFolder(&root, store);
    if (FAILED(hr)) return hr;
    CComPtr<IMAPITable> table;
    if (FAILED(root->GetHierarchyTable(0, &table))) return E_FAIL;

    // The property and its text are allocated with MAPIAllocateMore on top of this buffer. Freeing
    // the restriction therefore frees all three, also on the early returns.
    TidyMAPIBuffer<SRestriction*> restriction;
    hr = MAPIAllocateBuffer(sizeof(SRestriction), reinterpret_cast<void**>(&restriction));
    if (FAILED(hr)) return hr;
    SPropValue* wanted = nullptr;
    hr = MAPIAllocateMore(sizeof(SPropValue), restriction.Get(), reinterpret_cast<void**>(&wanted));
    if (FAILED(hr)) return hr;
    char* text = nullptr;
    // One byte more for the terminating zero, which the copy below includes: "Sent SMS/MMS" has 12
    // characters and takes 13 bytes.
    hr = MAPIAllocateMore(static_cast<ULONG>(name.size() + 1), restriction.Get(),
                          reinterpret_cast<void**>(&text));
    if (FAILED(hr)) return hr;
    std::memcpy(text, name.c_str(), name.size() + 1);
    std::memset(wanted, 0, sizeof(SPropValue));
    wanted->ulPropTag = PR_DISPLAY_NAME;
    wanted->Value.lpszA = text;
    MapiUtils::SetPropertyEquals(restriction.Get(), wanted);

    // With a single column the entry id is at position 0 of each row. Its type is still checked
    // before use, since a value MAPI could not supply comes back with an error type.
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    TidyRowSet rows;
    // No row limit is set, so two folders with the same name both come back and the check below
    // can refuse them. A limit of one would hide the second.
    hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), restriction, nullptr, 0,
                        &rows);
    if (FAILED(hr)) return hr;
    // Only one folder of that name counts; two are not told apart by guessing.
    if (!rows.Get() || rows->cRows != 1 || rows->aRow[0].cValues != 1 ||
        PROP_TYPE(rows->aRow[0].lpProps[0].ulPropTag) != PT_BINARY)
      return E_FAIL;
    const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
    ULONG type = 0;
    return root->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMAPIFolder,
                           MAPI_MODIFY, &type, reinterpret_cast<IUnknown**>(folder));
  } catch (...) {
    return E_FAIL;
  }
}

// Opens one of the known folders in the default store. The two SMS folders are found by their
// branded names, get their view applied and can be created; the others are found through the
// receive folder and entry id properties, and create has no effect on them. storeOut is filled as
// soon as the store is open, so the caller must release it even when a later step fails.
HRESULT CStore::OpenFolder(int kind, IMAPIFolder** folder, BOOL create, IMsgStore** storeOut) {
  auto enter = KR_TRACE_RECORD(4, kOpenFolder);
  WriteTrace(&enter, "Enter: kind %d create %d", kind, create);
  if (storeOut) *storeOut = nullptr;
  if (!folder) {
    auto record = KR_TRACE_RECORD(1, kOpenFolder);
    WriteTrace(&record, "Folder-container NULL!");
    return E_INVALIDARG;
  }
  *folder = nullptr;
  try {
    std::string name;
    if (kind == kSmsOutbox) name = GetBranding().GetText("Main.txtOutboxForSMS", "SMS/MMS Outbox");
    if (kind == kSentSms) name = GetBranding().GetText("Main.txtSentSMS", "Sent SMS/MMS");

    CComPtr<IMsgStore> store;
    HRESULT hr = OpenDefaultStore(&store);
    if (FAILED(hr)) return hr;
    // Hands out a separate reference; the local one is released on return without closing the
    // caller's.
    if (storeOut) store.CopyTo(storeOut);

    if (kind == kSmsOutbox || kind == kSentSms) {
      hr = FindFolder(name, folder, store);
      if (SUCCEEDED(hr)) {
        // The result is ignored on purpose of the return value: hr still tells that the folder was
        // found, and a folder whose view cannot be set is returned as a success.
        ApplyFolderView(*folder);
        return hr;
      }
      // Any failed search gets this far, including two folders with the same name. CreateFolder is
      // called below without OPEN_IF_EXISTS, so a name already in use gives an error and not a
      // further folder.
      if (!create) return hr;
      CComPtr<IMAPIFolder> root;
      hr = OpenRootFolder(&root, store);
      if (FAILED(hr)) {
        auto record = KR_TRACE_RECORD(1, kOpenFolder);
        WriteTrace(&record, "Failed to obtain the rootfolder : %s", ErrorName(hr).c_str());
        return hr;
      }
      hr = root->CreateFolder(FOLDER_GENERIC, name.data(), nullptr, nullptr, 0, folder);
      if (FAILED(hr)) {
        auto record = KR_TRACE_RECORD(1, kOpenFolder);
        WriteTrace(&record, "Failed to create the folder [%s] : %s", name.c_str(),
                   ErrorName(hr).c_str());
        return hr;
      }
      ApplyFolderView(*folder);
      return hr;
    }
    // Unknown kinds are refused only here, after the store was opened, so a failure to open the
    // store is reported first.
    if (kind != kInbox && kind != kCalendar && kind != kDeletedItems) return E_INVALIDARG;

    ULONG cb = 0;
    TidyMAPIBuffer<ENTRYID*> inboxId;
    TidyMAPIBuffer<char*> explicitClass;
    // The receive folder for the class IPM.Note is where ordinary mail arrives, and it serves as
    // the inbox. The class text that comes back with it is not needed and is freed at once.
    hr = store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &inboxId, &explicitClass);
    if (FAILED(hr)) return hr;
    explicitClass.Free();
    ULONG type = 0;
    // The inbox is opened with the best access available, so a read-only one still opens. Calendar
    // and deleted items below ask for write access and fail without it.
    if (kind == kInbox)
      return store->OpenEntry(cb, inboxId, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                              reinterpret_cast<IUnknown**>(folder));
    CComPtr<IMAPIFolder> inbox, root;
    hr = store->OpenEntry(cb, inboxId, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                          reinterpret_cast<IUnknown**>(&inbox));
    if (FAILED(hr)) return hr;
    // An entry id of length zero opens the root folder of the store, through which the folder
    // wanted is then opened.
    hr = store->OpenEntry(0, nullptr, nullptr, MAPI_BEST_ACCESS, &type,
                          reinterpret_cast<IUnknown**>(&root));
    if (FAILED(hr)) return hr;
    TidyPropValueArray id;
    // The two ids are kept in different places: the calendar's is a property of the inbox, that of
    // the deleted items a property of the store.
    hr = kind == kCalendar ? HrGetOneProp(inbox, PR_IPM_APPOINTMENT_ENTRYID, &id)
                           : HrGetOneProp(store, PR_IPM_WASTEBASKET_ENTRYID, &id);
    if (FAILED(hr)) return hr;
    return root->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb),
                           &IID_IMAPIFolder, MAPI_MODIFY, &type,
                           reinterpret_cast<IUnknown**>(folder));
  } catch (...) {
    return E_FAIL;
  }
}

// Searches the folder's associated messages, which are not shown as ordinary items, for one whose
// subject is the view name. Finding none is not an error: the result is then a success with
// entryId untouched, so callers must look at entryId and not at the result.
HRESULT CStore::FindView(IMAPIFolder* folder, const std::string& viewName,
                         std::vector<BYTE>& entryId) {
  CComPtr<IMAPITable> table;
  HRESULT hr = folder->GetContentsTable(MAPI_ASSOCIATED, &table);
  if (FAILED(hr)) return hr;
  // The order matters here: the loop below reads the entry id at position 0 and the subject at
  // position 1.
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_SUBJECT}};
  hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  hr = table->GetRowCount(0, &count);
  if (FAILED(hr) || count == 0) return hr;
  hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
  if (FAILED(hr)) return hr;
  TidyRowSet rows;
  hr = table->QueryRows(static_cast<LONG>(count), 0, &rows);
  if (FAILED(hr) || !rows.Get()) return hr;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    // The types are tested before the subject is read, because a message without a subject has an
    // error code there instead of a pointer. The comparison is case-sensitive and the first match
    // ends the search.
    const SRow& row = rows->aRow[i];
    if (row.cValues < 2 || PROP_TYPE(row.lpProps[1].ulPropTag) != PT_STRING8 ||
        PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY || viewName != row.lpProps[1].Value.lpszA)
      continue;
    auto record = KR_TRACE_RECORD(1, kApplyView);
    WriteTrace(&record, "Folderview already present, will reuse.");
    const SBinary& id = row.lpProps[0].Value.bin;
    // Copied, because the row set that holds the bytes is released on return.
    entryId.assign(id.lpb, id.lpb + id.cb);
    break;
  }
  return hr;
}

// Makes the view from a message stored in a file: opens the file, checks its class, copies it into
// a new associated message of the folder, renames and saves that. entryId is set only after the
// last step has succeeded, so an id that is still empty tells the caller it failed.
HRESULT CStore::CreateViewFromFile(IMAPIFolder* folder, const std::string& viewName,
                                   std::vector<BYTE>& entryId) {
  // Writes the error to the trace and returns it unchanged, so a failing step can trace and leave
  // in one statement.
  auto trace = [](const char* format, HRESULT hr) {
    auto record = KR_TRACE_RECORD(1, kApplyView);
    WriteTrace(&record, format, ErrorName(hr).c_str());
    return hr;
  };
  const std::string path = platform::JoinPath(KrSettings::GetInstallRoot(), kViewFile);
  // Opened for reading, with other writers kept out while the message is copied.
  CComPtr<IStorage> storage;
  HRESULT hr = StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              &storage);
  if (FAILED(hr)) return trace("Failed to open the storage for the folder view file. [%s]", hr);
  CComPtr<IMessage> fileMessage;
  hr = OpenIMsgOnIStg(nullptr, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer,
                      MAPIGetDefaultMalloc(), nullptr, storage, nullptr, 0, 0, &fileMessage);
  if (FAILED(hr)) return trace("Failed to open the folder view file as a IMessage. [%s]", hr);
  TidyPropValueArray messageClass;
  hr = HrGetOneProp(fileMessage, PR_MESSAGE_CLASS, &messageClass);
  if (FAILED(hr)) return trace("Failed to get the PR_MESSAGE_CLASS_A property. [%s]", hr);
  // Checked before anything is created, so a file of the wrong class leaves the folder as it was.
  if (!messageClass->Value.lpszA || strcasecmp(messageClass->Value.lpszA, kViewClass) != 0) {
    auto record = KR_TRACE_RECORD(1, kApplyView);
    WriteTrace(&record, "Failed to find the property.");
    return E_FAIL;
  }
  CComPtr<IMessage> view;
  // The associated flag puts the message where FindView searches the next time. Errors are
  // deferred, so a failure to create it may only show in one of the calls that follow.
  hr = folder->CreateMessage(nullptr, MAPI_ASSOCIATED | MAPI_DEFERRED_ERRORS, &view);
  if (FAILED(hr)) return trace("Failed to create the folder view message. [%s]", hr);
  hr = fileMessage->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IMessage, view.p, 0, nullptr);
  if (FAILED(hr))
    return trace(
        "Failed to copy the folder view message from file to the folder view message in "
        "Outlook. [%s]",
        hr);
  // Set after the copy, which excludes no property and would overwrite the subject with the file's
  // own. The local string provides the writable buffer that the property structure asks for.
  std::string subject = viewName;
  SPropValue value{};
  value.ulPropTag = PR_SUBJECT;
  value.Value.lpszA = subject.data();
  hr = HrSetOneProp(view, &value);
  // Kept open so its entry id can be read after the save.
  if (SUCCEEDED(hr)) hr = view->SaveChanges(KEEP_OPEN_READONLY);
  if (FAILED(hr)) return trace("Failed to save the changes to the message. [%s]", hr);
  TidyPropValueArray id;
  hr = HrGetOneProp(view, PR_ENTRYID, &id);
  if (FAILED(hr)) return trace("Failed to get the entryId property. [%s]", hr);
  entryId.assign(id->Value.bin.lpb, id->Value.bin.lpb + id->Value.bin.cb);
  return hr;
}

// Makes the branded view the folder's default: reuses the view if the folder has it, otherwise
// creates it from the file, then writes its entry id and the view flag to the folder. OpenFolder
// calls this each time it finds or creates an SMS folder, so it has to work on folders that
// already have the view.
HRESULT CStore::ApplyFolderView(IMAPIFolder* folder) {
  auto enter = KR_TRACE_RECORD(4, kApplyView);
  WriteTrace(&enter, "Enter");
  if (!folder) return E_INVALIDARG;
  try {
    const std::string viewName = ApplicationName();
    std::vector<BYTE> entryId;
    HRESULT hr = FindView(folder, viewName, entryId);
    // Goes by the id and not by hr, since FindView also succeeds when there is no such view. A
    // search that failed leads to a new view as well.
    if (entryId.empty()) hr = CreateViewFromFile(folder, viewName, entryId);
    if (entryId.empty()) {
      auto record = KR_TRACE_RECORD(1, kApplyView);
      WriteTrace(&record, "Failed to get the entryId of the view.");
      // The id can be missing although the last call succeeded; E_FAIL keeps that from being
      // returned as a success.
      return FAILED(hr) ? hr : E_FAIL;
    }
    TidyPropValueArray values;
    // One buffer holds both properties and is cleared before use, so fields not set below are
    // zero.
    hr = MAPIAllocateBuffer(2 * sizeof(SPropValue), reinterpret_cast<void**>(&values));
    if (FAILED(hr)) {
      auto record = KR_TRACE_RECORD(1, kApplyView);
      WriteTrace(&record, "Failed to allocate pSetProps buffer, out of memory. [%s]",
                 ErrorName(hr).c_str());
      return hr;
    }
    std::memset(values.Get(), 0, 2 * sizeof(SPropValue));
    values.Get()[0].ulPropTag = PR_DEFAULT_VIEW_ENTRYID;
    // Points into the vector without copying, so entryId must stay alive and unchanged until
    // SetProps has returned.
    values.Get()[0].Value.bin = {static_cast<ULONG>(entryId.size()), entryId.data()};
    values.Get()[1].ulPropTag = PR_KR_FOLDER_VIEW_FLAG;
    values.Get()[1].Value.l = 1;
    // Both properties go in one call, as the flag is what tells the folder to use the view named
    // by the id.
    hr = folder->SetProps(2, values.Get(), nullptr);
    if (FAILED(hr)) {
      auto record = KR_TRACE_RECORD(1, kApplyView);
      WriteTrace(&record, "Failed to set the properties on the folder. [%s]",
                 ErrorName(hr).c_str());
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}
