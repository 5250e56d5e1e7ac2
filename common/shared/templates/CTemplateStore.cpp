/*
 * Turns entries with a name and a text into the general coded entries of EntryFileStore and
 * chooses the file they live in. The constructor fixes the field names and both paths; after that
 * the calls convert their entry where needed and pass the work to m_store, which holds the list
 * and does the reading, merging and writing.
 */
#include "common/shared/templates/CTemplateStore.h"

#include <sys/stat.h>

#include "platform/base/errors.h"
#include "platform/base/special_folders.h"

namespace {

CodedEntry ToCoded(const CTemplateEntry& entry) {
  return {entry.id, {entry.name, entry.text}};
}

// The positions must match the field names given to m_store in the constructor: 0 is the name, 1
// the text. at() throws if an entry has fewer fields.
CTemplateEntry FromCoded(const CodedEntry& entry) {
  return {entry.id, entry.fields.at(0), entry.fields.at(1)};
}

}  // namespace

std::string GetAddinDataFolder() {
  char folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
      !folder[0])
    return {};
  std::string path = std::string(folder) + "/OutlookAddin";
  // The result is ignored because an existing folder also makes mkdir fail; the path is returned
  // either way.
  mkdir(path.c_str(), 0700);
  return path;
}

CTemplateStore::CTemplateStore() : m_store({"name", "text"}) {
  const std::string folder = GetAddinDataFolder();
  if (folder.empty()) return;
  m_signaturePath = folder + "/Signature.xml";
  m_templatePath = folder + "/Template.xml";
}

CTemplateStore::~CTemplateStore() = default;

std::string CTemplateStore::PathFor(int kind, const std::string& path) const {
  if (!path.empty()) return path;
  if (kind == kSignatures) return m_signaturePath;
  if (kind == kTemplates) return m_templatePath;
  // With an empty path m_store loads an empty list and refuses to save.
  return {};
}

int CTemplateStore::Load(int kind, const std::string& path) {
  return m_store.Load(PathFor(kind, path));
}

bool CTemplateStore::Save(int kind, const std::string& path) {
  return m_store.Save(PathFor(kind, path));
}

bool CTemplateStore::GetEntry(int index, CTemplateEntry& entry) const {
  CodedEntry coded;
  if (!m_store.GetEntry(index, coded)) return false;
  entry = FromCoded(coded);
  return true;
}

bool CTemplateStore::FindEntry(LONG id, CTemplateEntry& entry) const {
  CodedEntry coded;
  if (!m_store.FindEntry(id, coded)) return false;
  entry = FromCoded(coded);
  return true;
}

bool CTemplateStore::AddEntry(const CTemplateEntry& entry) {
  return m_store.AddEntry(ToCoded(entry));
}

bool CTemplateStore::UpdateEntry(LONG id, const CTemplateEntry& entry) {
  return m_store.UpdateEntry(id, ToCoded(entry));
}

void CTemplateStore::RemoveEntry(LONG id) {
  m_store.RemoveEntry(id);
}

void CTemplateStore::RemoveAll() {
  m_store.RemoveAll();
}
