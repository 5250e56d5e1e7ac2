// The backing address book of the component's own viewer: the session, its default store and
// address book, the folder records found by one walk over the address book's containers (contact
// folders and address-book containers), the cache trawler that fills them in the background, the
// name search over the containers and MAPI's details dialog.
//
// All methods run on the component's thread. The records are owned here and shared with the
// trawler through its queue; Unload stops the trawler (joining its thread) before it deletes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "addressbook/CABFolder.h"
#include "addressbook/CABTrawler.h"
#include "common/shared/recipient/CRecipientList.h"
#include "platform/mapi/mapi.h"
#include "platform/window/window_types.h"

class CAddressBook {
 public:
  CAddressBook();
  virtual ~CAddressBook();
  CAddressBook(const CAddressBook&) = delete;
  CAddressBook& operator=(const CAddressBook&) = delete;

  // Holds the session and the store, opens the address book, reads its default directory and
  // starts the trawler (refresh every 600000 ms). E_FAIL when the address book cannot be opened.
  HRESULT Load(IMAPISession* session, IMsgStore* store);
  // Stops the trawler, deletes the records and releases everything held.
  void Unload();
  bool IsInitialized() const;

  // Builds the folder list with the walk the OutlookVer setting chooses, queues every record for
  // the trawler and starts its processing.
  HRESULT EnumerateHierarchyTable();
  // S_OK and the record, or E_FAIL for an index outside the list.
  HRESULT GetFolder(int index, CABFolder** folder) const;
  int GetFolderCount() const { return static_cast<int>(m_folders.size()); }

  // Searches every container for the name (ambiguous name resolution); the hits go to the list.
  // MAPI_E_NOT_INITIALIZED before Load; MAPI_E_NOT_FOUND when nothing matched.
  HRESULT ResolveName(const std::string& names, CRecipientList& hits);
  // MAPI's modal details dialog for an entry; a failure other than a cancel is shown in a box.
  // A contact's message in a contacts folder (the entry ids the trawler reads) is shown through
  // the address-book entry that stands for it.
  HRESULT ShowDetails(const SBinary& entryId, HWND owner);

  CABTrawler& GetTrawler() { return m_trawler; }

 private:
  HRESULT EnumerateHierarchyTable_2000();
  HRESULT EnumerateHierarchyTable_2002();
  HRESULT EnumerateHierarchyTable_2003();
  // The walk; the 2002 flavour takes names from the opened containers and needs fewer columns.
  HRESULT Walk(const char* method, bool variant2002);
  void WalkSecondLevel(const char* method, bool variant2002, IMAPIContainer* container,
                       CABFolder* parent);
  // The default-folder mark of an entry; no entry is marked.
  BOOL IsDefaultEntry() const { return 0; }
  HRESULT FindInAddressBook(const std::string& name, CRecipientList& hits);
  HRESULT FindInContainer(IMAPIContainer* container, const std::string& name, CRecipientList& hits);
  HRESULT FindInContents(IMAPIContainer* container, const std::string& name, CRecipientList& hits);
  // An entry opened through the session (MAPI_MODIFY) as the interface; null when it does not
  // open or does not offer the interface.
  IUnknown* OpenThroughSession(const SBinary& id, LPCIID iid, HRESULT* result = nullptr);
  void FreeDefaultDir();
  // The entry id the address book knows for an entry: empty when it knows the id as it is or
  // none of the folders' containers has an entry for it; otherwise the id of the container row
  // whose contact entry id is this one.
  std::vector<BYTE> AddressBookEntryFor(const SBinary& id);

  IMAPISession* m_session = nullptr;
  IMsgStore* m_store = nullptr;
  IAddrBook* m_addrBook = nullptr;
  std::vector<std::unique_ptr<CABFolder>> m_folders;
  ULONG m_defaultDirSize = 0;
  LPENTRYID m_defaultDir = nullptr;
  CABTrawler m_trawler;
};
