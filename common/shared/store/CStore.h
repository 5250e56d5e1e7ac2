// The user's default message store in a MAPI session and the folders the system uses in it: its
// own SMS outbox and sent folder (found by display name directly under the top of the personal
// folder tree, created there when asked), the Inbox, the Calendar and Deleted Items. Each of the
// own folders is given the system's folder view, copied once from the installed view file.
//
// Used on the thread that owns the session.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"

class CStore {
 public:
  // Folder kinds of OpenFolder.
  static constexpr int kSmsOutbox = 0;
  static constexpr int kSentSms = 1;
  static constexpr int kInbox = 3;
  static constexpr int kCalendar = 4;
  static constexpr int kDeletedItems = 5;

  explicit CStore(IMAPISession* session);
  virtual ~CStore();
  CStore(const CStore&) = delete;
  CStore& operator=(const CStore&) = delete;

  // Reads the session's store table (nothing is opened).
  HRESULT Initialize(IMAPISession* session);
  // The first store flagged as default; MAPI_E_NOT_FOUND when none is.
  HRESULT OpenDefaultStore(IMsgStore** store);
  // The top of the personal folder tree of the store (the default store when null).
  HRESULT OpenRootFolder(IMAPIFolder** folder, IMsgStore* store = nullptr);
  // The one folder of that display name directly under the tree top; E_FAIL when there is none
  // or more than one.
  HRESULT FindFolder(const std::string& name, IMAPIFolder** folder, IMsgStore* store = nullptr);
  // A folder by kind (see above); the own folders are created when missing and `create` is set.
  // A view that cannot be applied is traced; the folder is still handed out.
  HRESULT OpenFolder(int kind, IMAPIFolder** folder, BOOL create, IMsgStore** store = nullptr);
  // Gives the folder the system's view: reuses a view message of the application's name, else
  // copies the installed view file into a new associated message; then makes it the default.
  HRESULT ApplyFolderView(IMAPIFolder* folder);

  // The stores read by Initialize, in table order.
  struct StoreRecord {
    std::vector<BYTE> entryId;
    USHORT isDefault = 0;
    std::string displayName;
  };
  const std::vector<StoreRecord>& GetStores() const { return m_stores; }

 private:
  HRESULT FindView(IMAPIFolder* folder, const std::string& viewName, std::vector<BYTE>& entryId);
  HRESULT CreateViewFromFile(IMAPIFolder* folder, const std::string& viewName,
                             std::vector<BYTE>& entryId);

  CComPtr<IMAPISession> m_session;
  std::vector<StoreRecord> m_stores;
};
