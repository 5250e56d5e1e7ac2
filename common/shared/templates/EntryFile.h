// The numbered-entry XML files of the engine's user interface ("Template.xml", "Signature.xml",
// "EmailNotifications.xml"): a document element `root`, a `header` with the entry `count`, then
// one "Entry%d" element per entry with an `id` and text attributes in the templates' coding.
//
// Reading never moves or writes a file, so the composer can read while the engine writes.
// Several processes may write one file: a writer takes an exclusive advisory lock on
// "<file>.lock" beside the file (the file itself is replaced, so it cannot carry the lock), reads
// what is there now, applies its own changes by id, and replaces the file atomically. A file that
// does not parse is set aside as "<file>.bad" (or ".bad1", ...) before the first write over it;
// one whose `header` does not cover every entry it holds (no header, a short count) is read
// whole and copied to such a name before the first write over it.
//
// An EntryFileStore is a plain value owned by one dialog or page on one thread.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

// One entry: its id and its attribute texts (decoded), in the order of the file's field names.
struct CodedEntry {
  LONG id = -1;
  std::vector<std::string> fields;
};

// The templates' text coding: CR LF to LF and the CDATA markers around the text.
std::string EncodeEntryText(const std::string& text);
std::string DecodeEntryText(const std::string& value);

// The largest id plus one; 1 for an empty list. When the largest id is the largest LONG, the
// smallest positive id that no entry uses.
LONG NextEntryId(const std::vector<CodedEntry>& entries);

// Reads every "Entry<i>" of a file (the first of each number, in ascending i) with the given
// field names (after `id`), whatever its `header` says. False when the file is missing or does
// not parse; `out` is then empty.
bool ReadEntryFile(const std::string& path, const std::vector<std::string>& names,
                   std::vector<CodedEntry>& out);

// How many children of `root` the last ReadEntryFile of this thread examined (tests).
size_t LastEntryFileElementsExamined();

class EntryFileStore {
 public:
  explicit EntryFileStore(std::vector<std::string> fieldNames);

  // Clears the list and reads the file; the number of entries.
  int Load(const std::string& path);
  // Applies this store's changes since its last load or save to the file as it is now, under the
  // file's lock, and writes the result. The list then holds what was written. False (the old file
  // whole) on any failure.
  bool Save(const std::string& path);

  int GetCount() const { return static_cast<int>(m_entries.size()); }
  const std::vector<CodedEntry>& Entries() const { return m_entries; }
  // False for an index outside the list.
  bool GetEntry(int index, CodedEntry& entry) const;
  bool FindEntry(LONG id, CodedEntry& entry) const;
  bool AddEntry(const CodedEntry& entry);
  bool UpdateEntry(LONG id, const CodedEntry& entry);
  void RemoveEntry(LONG id);
  void RemoveAll();
  LONG GetNextId() const { return NextEntryId(m_entries); }

 private:
  enum class OpKind { kAdd, kUpdate, kRemove };
  struct Op {
    OpKind kind;
    LONG id;
    CodedEntry entry;
  };
  std::vector<CodedEntry> Merge(std::vector<CodedEntry> current) const;

  std::vector<std::string> m_names;
  std::vector<CodedEntry> m_entries;
  std::vector<Op> m_ops;
};
