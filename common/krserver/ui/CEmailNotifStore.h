// The senders whose incoming e-mail may trigger an SMS: {id, name, entry id, address} entries in
// "EmailNotifications.xml" in the user's "OutlookAddin" application-data folder, in the format
// and coding of the template store. The notification dialog reads and writes it on the engine's
// main thread; other writers' changes are merged at save, as for templates.
#pragma once

#include <string>

#include "common/shared/templates/EntryFile.h"
#include "platform/base/types.h"

struct CEmailNotifEntry {
  LONG id = -1;
  std::string name;   // display name from the address book
  std::string eid;    // the address-book entry id as hexadecimal text
  std::string email;  // SMTP address; empty for a distribution list
};

class CEmailNotifStore {
 public:
  // Computes the file's path and creates the folder when it is missing.
  CEmailNotifStore();

  // Clears the list and reads the file (an empty path: the default file); the entries loaded.
  int Load(const std::string& path = std::string());
  // True when written.
  bool Save(const std::string& path = std::string());

  int GetCount() const { return m_store.GetCount(); }
  // False for an index outside 0..count-1.
  bool GetEntry(int index, CEmailNotifEntry& entry) const;
  bool FindEntry(LONG id, CEmailNotifEntry& entry) const;
  bool AddEntry(const CEmailNotifEntry& entry);
  // Removes every entry with the id.
  void RemoveEntry(LONG id);
  void RemoveAll();
  // The largest id plus one; 1 for an empty list.
  LONG GetNextId() const { return m_store.GetNextId(); }

  const std::string& GetPath() const { return m_path; }

 private:
  std::string m_path;
  EntryFileStore m_store;
};
