// A table of user-interface texts by key, read from a key=value text file (lines end with CR LF,
// "#" starts a comment line, "<newline>" in a text stands for CR LF, the first line of a key wins,
// also across loads). Lookups fall back to the caller's default; with the "LogLangFile" support
// switch on, each fallback is noted in "<language file>.log" so a translator sees what is missing.
//
// Not locked: a table is loaded and read by one thread (the user-interface thread of a program,
// or under the country-code library's own lock).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// Named values for the "<name>" placeholders of a text, applied in the order added.
class KrPlaceholderList {
 public:
  KrPlaceholderList(const std::string& name, const std::string& value) { Add(name, value); }
  KrPlaceholderList& Add(const std::string& name, const std::string& value) {
    m_pairs.emplace_back(name, value);
    return *this;
  }
  const std::vector<std::pair<std::string, std::string>>& GetPairs() const { return m_pairs; }

 private:
  std::vector<std::pair<std::string, std::string>> m_pairs;
};

class KrLanguageTable {
 public:
  // The process-wide table.
  static KrLanguageTable& GetInstance();

  KrLanguageTable();
  KrLanguageTable(const KrLanguageTable&) = delete;
  KrLanguageTable& operator=(const KrLanguageTable&) = delete;
  virtual ~KrLanguageTable();

  // A non-empty path becomes the file name; then the file is read and its new keys added.
  // Throws QFileException when the file cannot be opened or read (the table stays as it was).
  void Load(const std::string& path);
  // The key's text, or the default with "<newline>" as CR LF (the miss is logged when asked to).
  std::string Lookup(const std::string& key, const std::string& default_text);
  // Lookup, then every "<name>" of the list replaced by its value.
  std::string LookupFormat(const std::string& key, const KrPlaceholderList& placeholders,
                           const std::string& default_text);
  // The character after the first single "&" of the key's text (0 when none); for a missing key
  // the first character of the default.
  char GetMnemonic(const std::string& key, const std::string& default_text);

  bool IsLoaded() const { return m_loaded; }
  const std::string& GetFileName() const { return m_fileName; }
  // Switches the missing-entry log on (1) or off (0); the constructor takes it from the registry.
  void SetLogMissing(unsigned long value) { m_logMissing = value; }

  // The mnemonic rule on its own.
  static char MnemonicOf(const std::string& text);

 private:
  struct Entry {
    std::string text;
    char mnemonic = 0;
  };
  const Entry* Find(const std::string& key);
  void LogMissing(const std::string& key, const std::string& default_text);

  std::map<std::string, Entry> m_entries;
  std::string m_fileName = "language.txt";
  bool m_loaded = false;
  unsigned long m_logMissing = 0;
};
