/*
 * Adapts the generic coded-entry store to typed sender records: an entry goes in as an id plus
 * three texts and comes out as a CEmailNotifEntry, while m_store does the file work, lookups and
 * id handling.
 */
#include "common/krserver/ui/CEmailNotifStore.h"

#include "common/shared/templates/CTemplateStore.h"

namespace {

CEmailNotifEntry FromCoded(const CodedEntry& e) {
  // The field order is the constructor's column order, 0 name, 1 eid, 2 email; AddEntry must list
  // them the same way.
  return {e.id, e.fields.at(0), e.fields.at(1), e.fields.at(2)};
}

}  // namespace

CEmailNotifStore::CEmailNotifStore() : m_store({"name", "eid", "email"}) {
  const std::string folder = GetAddinDataFolder();
  // Without a folder m_path stays empty, and a default Load or Save then hands m_store an empty
  // path.
  if (!folder.empty()) m_path = folder + "/EmailNotifications.xml";
}

int CEmailNotifStore::Load(const std::string& path) {
  return m_store.Load(path.empty() ? m_path : path);
}

bool CEmailNotifStore::Save(const std::string& path) {
  return m_store.Save(path.empty() ? m_path : path);
}

bool CEmailNotifStore::GetEntry(int index, CEmailNotifEntry& entry) const {
  CodedEntry coded;
  if (!m_store.GetEntry(index, coded)) return false;
  entry = FromCoded(coded);
  return true;
}

bool CEmailNotifStore::FindEntry(LONG id, CEmailNotifEntry& entry) const {
  CodedEntry coded;
  if (!m_store.FindEntry(id, coded)) return false;
  entry = FromCoded(coded);
  return true;
}

bool CEmailNotifStore::AddEntry(const CEmailNotifEntry& entry) {
  return m_store.AddEntry({entry.id, {entry.name, entry.eid, entry.email}});
}

void CEmailNotifStore::RemoveEntry(LONG id) {
  m_store.RemoveEntry(id);
}

void CEmailNotifStore::RemoveAll() {
  m_store.RemoveAll();
}
