/*
 * Serves interface texts from a map that is filled from the language file when first needed. Every
 * lookup goes through Find, which loads the file as long as no load has succeeded, so callers need
 * not call Load first. The mnemonic is worked out once during loading and kept beside its text.
 */
#include "foundation/strings/KrLanguageTable.h"

#include "platform/base/file_io.h"  // before the registry header, which defines the same rights

#include "foundation/settings/KrRegistry.h"
#include "foundation/strings/QString.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/File/QFile.h"

KrLanguageTable& KrLanguageTable::GetInstance() {
  static KrLanguageTable table;
  return table;
}

KrLanguageTable::KrLanguageTable() {
  KrRegistry registry;
  m_logMissing = registry.GetSupportValue("LogLangFile", 0);
}

KrLanguageTable::~KrLanguageTable() {
  m_entries.clear();
  m_loaded = false;
}

char KrLanguageTable::MnemonicOf(const std::string& text) {
  size_t position = 0;
  // "A&&B &C" gives 'C': the pair at 1 is stepped over and the search resumes at 3. A lone "&" at
  // the very end gives 0.
  while ((position = text.find('&', position)) != std::string::npos) {
    if (position + 1 >= text.size()) return 0;
    if (text[position + 1] == '&') {
      position += 2;  // "&&" is a literal ampersand
      continue;
    }
    return text[position + 1];
  }
  return 0;
}

void KrLanguageTable::Load(const std::string& path) {
  // Set before the file is opened, so after a failed load the next lookup retries the new name.
  if (!path.empty()) m_fileName = path;
  // The whole file is read before any entry is added, so an exception leaves the entries
  // untouched.
  std::string content;
  {
    QFile file;
    file.Create(m_fileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    file.ReadString(content, nullptr, false);
    file.Close();
  }
  QString rest(std::move(content));
  while (!rest.empty()) {
    QString line = rest.ExtractToken("\r\n");
    if (line.empty() || line[0] == '#') continue;
    // Only the first "=" separates: "a=b=c" is key "a" with text "b=c". A line without one becomes
    // a key with an empty text.
    size_t equals = line.find('=');
    std::string key = line.substr(0, equals);
    QString value(equals == std::string::npos ? std::string() : line.substr(equals + 1));
    value.ReplaceAll("<newline>", "\r\n");
    if (m_entries.count(key) != 0) continue;
    Entry entry;
    // Must precede the move of value on the next line.
    entry.mnemonic = MnemonicOf(value);
    entry.text = std::move(value);
    m_entries.emplace(std::move(key), std::move(entry));
  }
  m_loaded = true;
}

const KrLanguageTable::Entry* KrLanguageTable::Find(const std::string& key) {
  if (!m_loaded) {
    try {
      Load("");
    } catch (const QFileException&) {
      // Tried again at the next lookup.
    }
  }
  auto found = m_entries.find(key);
  return found == m_entries.end() ? nullptr : &found->second;
}

std::string KrLanguageTable::Lookup(const std::string& key, const std::string& default_text) {
  if (const Entry* entry = Find(key)) return entry->text;
  // Only exactly 1 switches the log on.
  if (m_logMissing == 1) LogMissing(key, default_text);
  QString text(default_text);
  text.ReplaceAll("<newline>", "\r\n");
  return text;
}

std::string KrLanguageTable::LookupFormat(const std::string& key,
                                          const KrPlaceholderList& placeholders,
                                          const std::string& default_text) {
  QString text(Lookup(key, default_text));
  // Replacement runs pair by pair over the growing text, so a value containing "<b>" is itself
  // filled in if "b" comes later in the list.
  for (const auto& [name, value] : placeholders.GetPairs()) {
    text.ReplaceAll("<" + name + ">", value);
  }
  return text;
}

char KrLanguageTable::GetMnemonic(const std::string& key, const std::string& default_text) {
  if (const Entry* entry = Find(key)) return entry->mnemonic;
  return default_text.empty() ? 0 : default_text[0];
}

void KrLanguageTable::LogMissing(const std::string& key, const std::string& default_text) {
  // One line of at most 1024 characters: a long default must not flood the translator's log.
  std::string line = ("Missing entry: " + key + ", default: " + default_text).substr(0, 1024);
  // Added after the cut, so a shortened entry still ends its line.
  line += "\r\n";
  HANDLE file = CreateFileA((m_fileName + ".log").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // a translator's aid only: skipped silently
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}
