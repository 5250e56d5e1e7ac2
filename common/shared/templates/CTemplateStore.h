// The user's message templates and signatures: named texts kept in "Template.xml" and
// "Signature.xml" in the "OutlookAddin" folder of the user's application data. The engine's
// manager dialogs and options pages read and write them; the composer only reads the templates.
//
// A store lives for one dialog or page on one thread; each use reads the file again.
#pragma once

#include <string>

#include "common/shared/templates/EntryFile.h"
#include "platform/base/types.h"

// One template or signature; id -1 until it is stored. `text` has CR LF line ends.
struct CTemplateEntry {
  LONG id = -1;
  std::string name;
  std::string text;
};

class CTemplateStore {
 public:
  // Kinds of file.
  static constexpr int kSignatures = 0;
  static constexpr int kTemplates = 1;

  // Computes both paths and creates the "OutlookAddin" folder when it is missing. Without an
  // application-data folder both paths stay empty.
  CTemplateStore();
  virtual ~CTemplateStore();

  // Clears the list and reads the file (an empty path: the kind's file); the entries loaded.
  // An empty path with an unknown kind loads nothing.
  int Load(int kind, const std::string& path = std::string());
  // Writes the list (merged with what other writers stored meanwhile); true when written.
  bool Save(int kind, const std::string& path = std::string());

  int GetCount() const { return m_store.GetCount(); }
  // False for an index outside 0..count-1.
  bool GetEntry(int index, CTemplateEntry& entry) const;
  bool FindEntry(LONG id, CTemplateEntry& entry) const;
  bool AddEntry(const CTemplateEntry& entry);
  bool UpdateEntry(LONG id, const CTemplateEntry& entry);
  // Removes every entry with the id.
  void RemoveEntry(LONG id);
  void RemoveAll();
  // The id for a new entry: the largest id plus one (1 for an empty list).
  LONG GetNextId() const { return m_store.GetNextId(); }

  const std::string& GetSignaturePath() const { return m_signaturePath; }
  const std::string& GetTemplatePath() const { return m_templatePath; }

  static std::string EncodeText(const std::string& text) { return EncodeEntryText(text); }
  static std::string DecodeText(const std::string& value) { return DecodeEntryText(value); }

 private:
  std::string PathFor(int kind, const std::string& path) const;

  std::string m_signaturePath;
  std::string m_templatePath;
  EntryFileStore m_store;
};

// The user's "OutlookAddin" application-data folder, created (last level only) when missing;
// "" when there is no application-data folder.
std::string GetAddinDataFolder();
