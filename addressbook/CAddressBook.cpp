/*
 * Walks the MAPI address book two container levels deep, turns each usable row into a folder
 * record and hands the records to a background trawler. The same session, store and address-book
 * pointers also serve a name search and the details dialog. Load must come first, then
 * EnumerateHierarchyTable to fill the list; the name search reads the live containers and does not
 * need the list, while ShowDetails uses the container ids the walk stored. Failures on single rows
 * or containers are mostly skipped, so one bad entry does not end a walk or a search.
 */
#include "addressbook/CAddressBook.h"

#include <cstdint>
#include <set>

#include "addressbook/KrABSettings.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/controls/message_box.h"

namespace {

// The low word 0x0102 is PT_BINARY, the type the walk asks for when it reads this column.
constexpr ULONG PR_KR_AB_FOLDER_EID = 0x66100102;

// The columns the walk reads of both hierarchy levels.
enum WalkColumn {
  // These values index straight into a row's lpProps, so their order must match the tags in
  // kWalkColumns. The last one is the count, here 6, and must stay last.
  kWalkEntryId,
  kWalkDisplayName,
  kWalkStoreEntryId,
  kWalkLastModified,
  kWalkContentCount,
  kWalkFolderEntryId,
  kWalkColumnCount
};

SizedSPropTagArray(kWalkColumnCount, kWalkColumns) = {
    kWalkColumnCount,
    {PR_ENTRYID, PR_DISPLAY_NAME, PR_STORE_ENTRYID, PR_LAST_MODIFICATION_TIME, PR_CONTENT_COUNT,
     PR_KR_AB_FOLDER_EID}};

// The row's value of the column; null when missing or an error.
const SPropValue* Value(const SRow& row, int column, ULONG type) {
  // The cast turns a negative column into a huge unsigned number, so this one comparison rejects
  // both ends of the range.
  if (row.lpProps == nullptr || static_cast<ULONG>(column) >= row.cValues) return nullptr;
  const SPropValue* value = &row.lpProps[column];
  // MAPI keeps a column's place in the row when it has no value, but gives it a tag of type
  // PT_ERROR. Comparing the type therefore catches missing values as well as values of another
  // type.
  return PROP_TYPE(value->ulPropTag) == type ? value : nullptr;
}

// A null value gives an empty string, so optional columns can be passed in directly from Value.
std::string Hex(const SPropValue* value) {
  std::string text;
  if (value != nullptr) MapiUtils::BinToHex(value->Value.bin.cb, value->Value.bin.lpb, text);
  return text;
}

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void Trace(int level, const char* method, const char* text) {
  auto record = KR_TRACE_RECORD(level, method);
  WriteTrace(&record, "%s", text);
}

// The format must hold exactly one %s, which receives the error's name.
void TraceResult(int level, const char* method, const char* format, HRESULT hr) {
  auto record = KR_TRACE_RECORD(level, method);
  WriteTrace(&record, format, GetKrErrorName(hr).c_str());
}

// Reads the table's row `index` into `rows`; a failed seek or query is traced (the seek with
// `seekFailure`) and answers false so the walk goes on with the next row.
bool ReadRowAt(IMAPITable* table, ULONG index, const char* method, const char* seekFailure,
               TidyRowSet& rows) {
  // Each seek starts from the beginning of the table, so a row that failed before does not shift
  // the position of the ones after it.
  if (HRESULT hr = table->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(index), nullptr);
      FAILED(hr)) {
    TraceResult(7, method, seekFailure, hr);
    return false;
  }
  // The query can succeed and still deliver no row, which is why callers test cRows as well.
  if (HRESULT hr = table->QueryRows(1, 0, &rows); FAILED(hr)) {
    TraceResult(7, method, "Failed to query rows: %s", hr);
    return false;
  }
  return true;
}

// A property of an opened object, read with HrGetOneProp.
bool ReadText(IUnknown* object, std::string& text) {
  // The cast is made without QueryInterface, here and in the three readers below, so the object
  // must have been opened as IMAPIProp or an interface derived from it, such as IMAPIContainer.
  TidyPropValueArray value;
  if (object == nullptr ||
      FAILED(HrGetOneProp(static_cast<IMAPIProp*>(object), PR_DISPLAY_NAME, &value)))
    return false;
  // A null string counts as a successful read of an empty name.
  text = value->Value.lpszA != nullptr ? value->Value.lpszA : "";
  return true;
}

// On failure the number is left as it was, so the caller's starting value serves as the default.
// ReadTime works the same way.
bool ReadLong(IUnknown* object, ULONG tag, LONG& number) {
  TidyPropValueArray value;
  if (object == nullptr || FAILED(HrGetOneProp(static_cast<IMAPIProp*>(object), tag, &value)))
    return false;
  number = value->Value.l;
  return true;
}

bool ReadTime(IUnknown* object, FILETIME& time) {
  TidyPropValueArray value;
  if (object == nullptr ||
      FAILED(HrGetOneProp(static_cast<IMAPIProp*>(object), PR_LAST_MODIFICATION_TIME, &value)))
    return false;
  time = value->Value.ft;
  return true;
}

// An empty id counts as a failure, so the caller can fall back to another source for it.
bool ReadEntryId(IUnknown* object, std::string& hex) {
  TidyPropValueArray value;
  if (object == nullptr ||
      FAILED(HrGetOneProp(static_cast<IMAPIProp*>(object), PR_ENTRYID, &value)))
    return false;
  return SUCCEEDED(MapiUtils::BinToHex(value->Value.bin.cb, value->Value.bin.lpb, hex)) &&
         !hex.empty();
}

// Lets unique_ptr give back one COM reference instead of deleting the object. Whatever goes into a
// Held or HeldTable must bring its own reference.
struct Released {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};
using Held = std::unique_ptr<IUnknown, Released>;
using HeldTable = std::unique_ptr<IMAPITable, Released>;

}  // namespace

CAddressBook::CAddressBook() = default;

CAddressBook::~CAddressBook() {
  Unload();
}

// The default directory is not part of the test: an address book without one still counts as
// initialized.
bool CAddressBook::IsInitialized() const {
  return m_session != nullptr && m_store != nullptr && m_addrBook != nullptr;
}

// A loaded object is emptied before the arguments are checked, so a call with a null session or
// store also ends the previous load.
HRESULT CAddressBook::Load(IMAPISession* session, IMsgStore* store) {
  try {
    if (m_session != nullptr || m_store != nullptr || m_addrBook != nullptr) Unload();
    if (session == nullptr || store == nullptr) return E_INVALIDARG;
    // Unload releases both pointers, so each needs a reference of its own here.
    session->AddRef();
    m_session = session;
    store->AddRef();
    m_store = store;
    if (FAILED(m_session->OpenAddressBook(0, nullptr, 0, &m_addrBook)) || m_addrBook == nullptr) {
      Unload();
      return E_FAIL;
    }
    // The trawler is created whatever this call returns. A failure code from here therefore
    // reaches the caller although IsInitialized is already true.
    const HRESULT hr = m_addrBook->GetDefaultDir(&m_defaultDirSize, &m_defaultDir);
    m_trawler.Create(CABTrawler::kDefaultRefreshMs);
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

// Every pointer is tested and then set to null, so this also works on a half-loaded object and
// when called twice. Load's failure path and the destructor rely on that.
void CAddressBook::Unload() {
  // The trawler's thread writes into the records until it has ended.
  m_trawler.UnInitialize();
  m_folders.clear();
  FreeDefaultDir();
  if (m_addrBook != nullptr) {
    m_addrBook->Release();
    m_addrBook = nullptr;
  }
  if (m_store != nullptr) {
    m_store->Release();
    m_store = nullptr;
  }
  if (m_session != nullptr) {
    m_session->Release();
    m_session = nullptr;
  }
}

// GetDefaultDir returns a MAPI-allocated buffer, which has to go back through MAPIFreeBuffer.
void CAddressBook::FreeDefaultDir() {
  if (m_defaultDir != nullptr) MAPIFreeBuffer(m_defaultDir);
  m_defaultDir = nullptr;
  m_defaultDirSize = 0;
}

// The record stays owned by m_folders, so the pointer is good only until Unload. On failure
// *folder is not written.
HRESULT CAddressBook::GetFolder(int index, CABFolder** folder) const {
  if (folder == nullptr || index < 0 || index >= GetFolderCount()) return E_FAIL;
  *folder = m_folders[static_cast<size_t>(index)].get();
  return S_OK;
}

// The walk only appends to m_folders; Unload is what empties it. Queueing waits until the whole
// walk is done, so the trawler is not given records while the list is still being built.
HRESULT CAddressBook::EnumerateHierarchyTable() {
  constexpr const char* kMethod = "CAddressBook::EnumerateHierarchyTable";
  Trace(4, kMethod, kMethod);
  HRESULT hr = S_OK;
  try {
    const DWORD version = KrSettings::GetOutlookVer(9);
    // Versions 9 and 11 run the same walk under different trace names, and only 10 takes names
    // from the opened containers. Any other value, 12 for example, is traced and handled like 11.
    switch (version) {
      case 9:
        hr = EnumerateHierarchyTable_2000();
        break;
      case 10:
        hr = EnumerateHierarchyTable_2002();
        break;
      case 11:
        hr = EnumerateHierarchyTable_2003();
        break;
      default: {
        auto record = KR_TRACE_RECORD(7, kMethod);
        WriteTrace(&record, "Invalid Outlookversion: %d, will try 2003-addressbook-routine...",
                   static_cast<int>(version));
        hr = EnumerateHierarchyTable_2003();
        break;
      }
    }
    for (const auto& folder : m_folders) {
      if (!folder) continue;
      // The trawler gets a plain pointer. It survives growth of the vector because the vector
      // moves the unique_ptrs and not the records.
      m_trawler.QueueFolder(folder.get());
      auto record = KR_TRACE_RECORD(4, kMethod);
      WriteTrace(&record, "Queued folder: %s, Default:%d, Itemcount:%d", folder->GetName().c_str(),
                 static_cast<int>(folder->IsDefault()), folder->GetItemCount());
    }
    m_trawler.StartProcessing();
  } catch (...) {
    hr = E_FAIL;
    Trace(5, kMethod, "Ooops, queueing...");
  }
  Trace(4, kMethod, "EOF");
  return hr;
}

HRESULT CAddressBook::EnumerateHierarchyTable_2000() {
  return Walk("CAddressBook::EnumerateHierarchyTable_2000", false);
}

HRESULT CAddressBook::EnumerateHierarchyTable_2002() {
  return Walk("CAddressBook::EnumerateHierarchyTable_2002", true);
}

HRESULT CAddressBook::EnumerateHierarchyTable_2003() {
  return Walk("CAddressBook::EnumerateHierarchyTable_2003", false);
}

// The reference returned belongs to the caller, who wraps it in Held. The null answer hides the
// reason for a failure, so `result` passes it on to callers that want to trace it.
IUnknown* CAddressBook::OpenThroughSession(const SBinary& id, LPCIID iid, HRESULT* result) {
  IUnknown* opened = nullptr;
  ULONG type = 0;
  const HRESULT hr = m_session->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), iid,
                                          MAPI_MODIFY, &type, &opened);
  if (result != nullptr) *result = hr;
  return SUCCEEDED(hr) ? opened : nullptr;
}

// Handles the first level and calls WalkSecondLevel for each container that opens. Only a missing
// Load gives E_FAIL; later failures are traced and answered with S_OK, so the records found so far
// are still queued.
HRESULT CAddressBook::Walk(const char* method, bool variant2002) {
  Trace(4, method, method);
  if (!IsInitialized()) {
    Trace(7, method, "Container not initialized");
    return E_FAIL;
  }
  try {
    Held root;
    {
      IUnknown* opened = nullptr;
      ULONG type = 0;
      // An empty entry id asks MAPI for the root container of the address book.
      HRESULT hr = m_addrBook->OpenEntry(0, nullptr, nullptr, 0, &type, &opened);
      if (FAILED(hr)) {
        TraceResult(7, method, "Failed to open the root-container: %s", hr);
        return S_OK;
      }
      root.reset(opened);
    }
    HeldTable hierarchy;
    {
      IMAPITable* table = nullptr;
      HRESULT hr = static_cast<IMAPIContainer*>(root.get())->GetHierarchyTable(0, &table);
      if (FAILED(hr)) {
        TraceResult(7, method, "Failed to get the hierarchytable: %s", hr);
        return S_OK;
      }
      hierarchy.reset(table);
    }
    hierarchy->SetColumns(reinterpret_cast<LPSPropTagArray>(&kWalkColumns), 0);
    ULONG count = 0;
    if (HRESULT hr = hierarchy->GetRowCount(0, &count); FAILED(hr)) {
      TraceResult(7, method, "Failed to get the rowcount: %s", hr);
      return S_OK;
    }
    for (ULONG i = 0; i < count; ++i) {
      TidyRowSet rows;
      if (!ReadRowAt(hierarchy.get(), i, method, "Failed to get the seek: %s", rows)) continue;
      if (rows.Get() == nullptr || rows->cRows == 0) continue;
      const SRow& row = rows->aRow[0];
      const SPropValue* entryId = Value(row, kWalkEntryId, PT_BINARY);
      const SPropValue* name = Value(row, kWalkDisplayName, PT_STRING8);
      // The 2002 variant can do without the name column because it reads the name from the
      // container, but without an entry id there is nothing to open.
      if (variant2002 && entryId == nullptr) {
        auto record = KR_TRACE_RECORD(7, method);
        WriteTrace(&record, "pEntryId:0x%x, pDisplayName:0x%x, pPFDisplayName:0x%x", 0u,
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
        continue;
      }
      if (!variant2002 && (entryId == nullptr || name == nullptr)) continue;

      HRESULT opened = S_OK;
      // The container is opened before the record is built because the 2002 variant needs it for
      // the name. A failure to open is acted on only after the record has been stored, so the
      // folder stays in the list.
      Held container(OpenThroughSession(entryId->Value.bin, &IID_IMAPIContainer, &opened));
      std::string folderName;
      bool named = true;
      if (variant2002) {
        // A container that did not open makes ReadText answer false and leaves the name empty.
        named = ReadText(container.get(), folderName);
      } else {
        folderName = name->Value.lpszA != nullptr ? name->Value.lpszA : "";
      }
      const SPropValue* modified = Value(row, kWalkLastModified, PT_SYSTIME);
      const SPropValue* items = Value(row, kWalkContentCount, PT_LONG);
      // First-level records pass 0 after the store id, where WalkSecondLevel passes 1. A missing
      // time or count becomes a default KrFileTime or 0.
      auto folder = std::make_unique<CABFolder>(
          folderName, Hex(entryId), CABFolder::kContactFolder,
          Hex(Value(row, kWalkStoreEntryId, PT_BINARY)), 0, IsDefaultEntry(),
          modified != nullptr ? KrFileTime(modified->Value.ft) : KrFileTime(),
          items != nullptr ? items->Value.l : 0);
      // Taken before the move empties `folder`. It stays valid while WalkSecondLevel appends more
      // records, since the record itself does not move.
      CABFolder* parent = folder.get();
      m_folders.push_back(std::move(folder));
      if (!container) {
        TraceResult(7, method, "Failed to open the folder: %s", opened);
        continue;
      }
      // In the 2002 variant a container whose name cannot be read keeps its record, but its
      // children are not walked.
      if (!named) continue;
      WalkSecondLevel(method, variant2002, static_cast<IMAPIContainer*>(container.get()), parent);
    }
    return S_OK;
  } catch (...) {
    Trace(5, method, "Ooops, enumeration.");
    return S_OK;
  }
}

// Appends one record for each usable child row. A container without children gets no new record;
// its own entries are counted instead and stored in the parent.
void CAddressBook::WalkSecondLevel(const char* method, bool variant2002, IMAPIContainer* container,
                                   CABFolder* parent) {
  HeldTable hierarchy;
  {
    IMAPITable* table = nullptr;
    if (FAILED(container->GetHierarchyTable(0, &table))) {
      Trace(6, method, "GetHierarchyTable failed...");
      return;
    }
    hierarchy.reset(table);
  }
  hierarchy->SetColumns(reinterpret_cast<LPSPropTagArray>(&kWalkColumns), 0);
  ULONG count = 0;
  if (FAILED(hierarchy->GetRowCount(0, &count))) {
    Trace(6, method, "GetRowCount failed...");
    // A failed count is handled like an empty table, so the parent's entries are still counted
    // below.
    count = 0;
  }
  if (count == 0) {
    auto record = KR_TRACE_RECORD(6, method);
    WriteTrace(&record, "GetRowCount returned 0 for: %s", parent->GetName().c_str());
    IMAPITable* contents = nullptr;
    // If this or the row count fails, the parent keeps the item count Walk took from its row.
    if (SUCCEEDED(container->GetContentsTable(0, &contents))) {
      HeldTable held(contents);
      ULONG items = 0;
      if (SUCCEEDED(contents->GetRowCount(0, &items)))
        parent->SetItemCount(static_cast<int>(items));
    }
  }
  for (ULONG i = 0; i < count; ++i) {
    TidyRowSet rows;
    if (!ReadRowAt(hierarchy.get(), i, method, "Failed to seek row: %s", rows)) continue;
    if (rows.Get() == nullptr || rows->cRows == 0) continue;
    const SRow& row = rows->aRow[0];
    const SPropValue* entryId = Value(row, kWalkEntryId, PT_BINARY);
    const SPropValue* name = Value(row, kWalkDisplayName, PT_STRING8);
    const SPropValue* folderId = Value(row, kWalkFolderEntryId, PT_BINARY);
    const SPropValue* modified = Value(row, kWalkLastModified, PT_SYSTIME);
    const SPropValue* items = Value(row, kWalkContentCount, PT_LONG);
    // A folder id makes the row a contact folder; without one it needs an entry id to be a plain
    // entry. Outside the 2002 variant both need a name: a row with an entry id and a folder id but
    // no name is neither, and is skipped.
    const bool contactFolder = folderId != nullptr && (variant2002 || name != nullptr);
    const bool plainEntry = !contactFolder && folderId == nullptr && entryId != nullptr &&
                            (variant2002 || name != nullptr);
    if (!contactFolder && !plainEntry) continue;

    // The object behind the row: the contact folder, or the entry itself.
    Held behind(OpenThroughSession(contactFolder ? folderId->Value.bin : entryId->Value.bin,
                                   &IID_IMAPIProp));
    // Only contact folders get this second attempt. If it fails too, the record is built from the
    // row's columns alone.
    if (contactFolder && !behind) {
      IUnknown* opened = nullptr;
      if (SUCCEEDED(MapiUtils::OpenEntry(m_session, folderId->Value.bin, &IID_IMAPIProp, &opened)))
        behind.reset(opened);
    }
    std::string folderName = name != nullptr && name->Value.lpszA ? name->Value.lpszA : "";
    // Reached only in the 2002 variant, since the other rows without a name were skipped. A name
    // column that is present but holds a null string stays empty and is not read from the object.
    if (name == nullptr) ReadText(behind.get(), folderName);
    // The row's value wins and the object is asked only when the column is missing. If neither has
    // one, the time stays zero, and the item count below follows the same pattern.
    FILETIME time{};
    if (modified != nullptr)
      time = modified->Value.ft;
    else
      ReadTime(behind.get(), time);
    LONG itemCount = 0;
    if (items != nullptr)
      itemCount = items->Value.l;
    else
      ReadLong(behind.get(), PR_CONTENT_COUNT, itemCount);

    std::string id;
    if (contactFolder) {
      // A folder that does not open keeps the row's own id for it, never the parent's: the
      // trawler would otherwise read the parent container under this folder's name.
      if (!ReadEntryId(behind.get(), id)) id = Hex(folderId);
    } else {
      id = Hex(entryId);
    }
    // The store id comes from the parent record, not from the child's own row.
    auto folder = std::make_unique<CABFolder>(
        folderName, id, contactFolder ? CABFolder::kContactFolder : CABFolder::kContainer,
        parent->GetStoreEntryId(), 1, IsDefaultEntry(), KrFileTime(time),
        static_cast<int>(itemCount));
    // The record's main id names the contact folder itself, so the address-book container's id is
    // kept beside it. AddressBookEntryFor needs it and passes over records without one.
    if (contactFolder && entryId != nullptr) folder->SetContainerEntryId(Hex(entryId));
    m_folders.push_back(std::move(folder));
  }
}

// The string is passed on whole and is not split at separators.
HRESULT CAddressBook::ResolveName(const std::string& names, CRecipientList& hits) {
  if (!IsInitialized()) return MAPI_E_NOT_INITIALIZED;
  return FindInAddressBook(names, hits);
}

// Goes through the first-level containers and lets FindInContainer search each. Success is judged
// by the size of `hits` alone, so the list should be empty on entry if S_OK is to mean that this
// name matched.
HRESULT CAddressBook::FindInAddressBook(const std::string& name, CRecipientList& hits) {
  if (!IsInitialized()) return MAPI_E_NOT_INITIALIZED;
  try {
    IUnknown* opened = nullptr;
    ULONG type = 0;
    if (SUCCEEDED(m_addrBook->OpenEntry(0, nullptr, nullptr, 0, &type, &opened))) {
      Held root(opened);
      IMAPITable* table = nullptr;
      if (SUCCEEDED(static_cast<IMAPIContainer*>(opened)->GetHierarchyTable(0, &table))) {
        HeldTable hierarchy(table);
        hierarchy->SetColumns(reinterpret_cast<LPSPropTagArray>(&kWalkColumns), 0);
        ULONG count = 0;
        // If this fails, count stays 0 and the search ends with MAPI_E_NOT_FOUND.
        hierarchy->GetRowCount(0, &count);
        for (ULONG i = 0; i < count; ++i) {
          if (FAILED(hierarchy->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(i), nullptr)))
            continue;
          TidyRowSet rows;
          if (FAILED(hierarchy->QueryRows(1, 0, &rows)) || rows.Get() == nullptr ||
              rows->cRows == 0)
            continue;
          const SPropValue* entryId = Value(rows->aRow[0], kWalkEntryId, PT_BINARY);
          if (entryId == nullptr) continue;
          Held container(OpenThroughSession(entryId->Value.bin, &IID_IMAPIContainer));
          // The result is dropped on purpose of the loop: one container that fails does not stop
          // the others, and matches are collected in `hits`.
          if (container) FindInContainer(static_cast<IMAPIContainer*>(container.get()), name, hits);
        }
      }
    }
    return hits.GetCount() > 0 ? S_OK : MAPI_E_NOT_FOUND;
  } catch (...) {
    return E_FAIL;
  }
}

// With no children the container's own contents are searched; otherwise only the children's are,
// and nothing below them. The code returned after the loop is that of the last child searched.
HRESULT CAddressBook::FindInContainer(IMAPIContainer* container, const std::string& name,
                                      CRecipientList& hits) {
  try {
    IMAPITable* table = nullptr;
    HRESULT hr = container->GetHierarchyTable(0, &table);
    if (FAILED(hr)) return hr;
    HeldTable hierarchy(table);
    hierarchy->SetColumns(reinterpret_cast<LPSPropTagArray>(&kWalkColumns), 0);
    ULONG count = 0;
    hr = hierarchy->GetRowCount(0, &count);
    if (FAILED(hr)) return hr;
    if (count == 0) return FindInContents(container, name, hits);
    for (ULONG i = 0; i < count; ++i) {
      if (FAILED(hierarchy->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(i), nullptr))) continue;
      TidyRowSet rows;
      if (FAILED(hierarchy->QueryRows(1, 0, &rows)) || rows.Get() == nullptr || rows->cRows == 0)
        continue;
      const SPropValue* entryId = Value(rows->aRow[0], kWalkEntryId, PT_BINARY);
      if (entryId == nullptr) continue;
      Held child(OpenThroughSession(entryId->Value.bin, &IID_IMAPIContainer));
      if (child) hr = FindInContents(static_cast<IMAPIContainer*>(child.get()), name, hits);
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

// Narrows the contents table to matching rows, opens each one and turns it into a recipient. Rows
// that cannot be read, opened or converted are skipped.
HRESULT CAddressBook::FindInContents(IMAPIContainer* container, const std::string& name,
                                     CRecipientList& hits) {
  try {
    IMAPITable* table = nullptr;
    HRESULT hr = container->GetContentsTable(0, &table);
    if (FAILED(hr)) return hr;
    HeldTable contents(table);
    std::string folderName;
    // A failed read leaves the name empty and the search goes on.
    ReadText(container, folderName);

    // The property value takes a non-const char pointer, so a local copy supplies it. The copy
    // must live until Restrict has returned.
    std::string wanted = name;
    SPropValue anr{};
    anr.ulPropTag = PR_ANR;
    anr.Value.lpszA = wanted.data();
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    // PR_ANR leaves the matching to the address-book provider, so a partial name may find several
    // entries.
    restriction.res.resProperty = SPropertyRestriction{RELOP_EQ, PR_ANR, &anr};
    hr = contents->Restrict(&restriction, 0);
    if (FAILED(hr)) return hr;
    ULONG count = 0;
    hr = contents->GetRowCount(0, &count);
    if (FAILED(hr)) return hr;
    for (ULONG i = 0; i < count; ++i) {
      hr = contents->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(i), nullptr);
      if (FAILED(hr)) continue;
      TidyRowSet rows;
      hr = contents->QueryRows(1, 0, &rows);
      if (FAILED(hr) || rows.Get() == nullptr || rows->cRows == 0) continue;
      // No columns were set on this table, so the entry id has no known position and is looked up
      // by its tag.
      const SPropValue* entryId =
          PpropFindProp(rows->aRow[0].lpProps, rows->aRow[0].cValues, PR_ENTRYID);
      if (entryId == nullptr) continue;
      Held entry(OpenThroughSession(entryId->Value.bin, &IID_IMAPIProp));
      if (!entry) continue;
      CRecipient* made = nullptr;
      hr = MapiUtils::KrMapi::ConstructRecipient(&made, static_cast<IMAPIProp*>(entry.get()),
                                                 nullptr, entryId->Value.bin, 0);
      std::unique_ptr<CRecipient> recipient(made);
      if (FAILED(hr) || !recipient) continue;
      recipient->SetFolderName(folderName);
      recipient->SetParentFolderType(2);
      // The list takes ownership only when it accepts the recipient; then the unique_ptr must let
      // go. A refused recipient is deleted at the end of the pass.
      if (hits.AddRecipient(recipient.get(), FALSE, "", CRecipientList::kKeepRecipientType))
        recipient.release();
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

std::vector<BYTE> CAddressBook::AddressBookEntryFor(const SBinary& id) {
  IUnknown* probe = nullptr;
  ULONG type = 0;
  // This is only a test of whether the address book can open the id as it stands. If so, the
  // opened object is released and the empty answer tells ShowDetails to use the original id.
  if (SUCCEEDED(m_addrBook->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type,
                                      &probe))) {
    probe->Release();
    return {};
  }
  // The contact entry id of an Outlook address-book row names the message behind it.
  constexpr ULONG kContactEntryId = PROP_TAG(PT_BINARY, 0x6670);
  // Several records can carry the same container id; the set makes sure each container is searched
  // once.
  std::set<std::string> searched;
  for (const auto& folder : m_folders) {
    const std::string containerHex = folder ? folder->GetContainerEntryId() : std::string();
    if (containerHex.empty() || !searched.insert(containerHex).second) continue;
    SBinary containerId{};
    if (FAILED(MapiUtils::HexToBin(containerHex, &containerId))) continue;
    IUnknown* opened = nullptr;
    const HRESULT hr =
        m_addrBook->OpenEntry(containerId.cb, reinterpret_cast<LPENTRYID>(containerId.lpb),
                              &IID_IMAPIContainer, 0, &type, &opened);
    // Freed before the result is checked, so the buffer is released whether or not the container
    // opened.
    MAPIFreeBuffer(containerId.lpb);
    if (FAILED(hr) || opened == nullptr) continue;
    Held container(opened);
    IMAPITable* table = nullptr;
    if (FAILED(static_cast<IMAPIContainer*>(opened)->GetContentsTable(0, &table))) continue;
    HeldTable contents(table);
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, kContactEntryId}};
    SPropValue wanted{};
    wanted.ulPropTag = kContactEntryId;
    // Shares the caller's bytes without copying them, so `id` must stay valid during the query.
    wanted.Value.bin = id;
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    restriction.res.resProperty = SPropertyRestriction{RELOP_EQ, kContactEntryId, &wanted};
    TidyRowSet rows;
    // The order matters: columns and restriction must be in place before the query, and the first
    // failure moves on to the next folder. Only one row is asked for, so the first match is used.
    if (FAILED(contents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0)) ||
        FAILED(contents->Restrict(&restriction, 0)) || FAILED(contents->QueryRows(1, 0, &rows)) ||
        rows.Get() == nullptr || rows->cRows == 0)
      continue;
    // Index 0 is PR_ENTRYID, the first of the two columns set above.
    const SPropValue* entryId = Value(rows->aRow[0], 0, PT_BINARY);
    if (entryId == nullptr || entryId->Value.bin.cb == 0) continue;
    // The bytes are copied because they belong to the row set, which ends with this pass of the
    // loop.
    return std::vector<BYTE>(entryId->Value.bin.lpb,
                             entryId->Value.bin.lpb + entryId->Value.bin.cb);
  }
  return {};
}

HRESULT CAddressBook::ShowDetails(const SBinary& entryId, HWND owner) {
  if (m_addrBook == nullptr) return E_FAIL;
  try {
    std::vector<BYTE> known = AddressBookEntryFor(entryId);
    // `shown` only points into `known` or the caller's id, so `known` has to stay alive until
    // Details returns.
    const SBinary shown =
        known.empty() ? entryId : SBinary{static_cast<ULONG>(known.size()), known.data()};
    // Details expects the address of a variable that holds the window handle, not the handle
    // itself.
    ULONG_PTR window = reinterpret_cast<ULONG_PTR>(owner);
    const HRESULT hr = m_addrBook->Details(&window, nullptr, nullptr, shown.cb,
                                           reinterpret_cast<LPENTRYID>(shown.lpb), nullptr, nullptr,
                                           nullptr, DIALOG_MODAL);
    // Closing the dialog with a cancel is a normal outcome and brings up no message.
    if (FAILED(hr) && hr != MAPI_E_USER_CANCEL) {
      const std::string text =
          GetBranding().GetText("AddressBook.txtDetailsDisplayError",
                                "Could not display the details dialog for the contact.") +
          "\r\n" + GetKrErrorName(hr);
      KrMessageBox(owner, FALSE, text, MB_ICONHAND);
    }
    // S_OK is returned even after the error box, as the user has already been told. E_FAIL is left
    // for a missing address book or an exception.
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}
