/*
 * Keeps a list of entries, each an id and some named text fields, in an XML file that other
 * writers may change too. Changes go to the list in memory and are also recorded in m_ops; Load
 * starts both afresh. Save takes a lock, reads the file again, replays m_ops on what it finds and
 * writes the result, so entries stored by others since Load are kept. Reading and writing share
 * one text coding: CDATA markers around the text and bare LF line ends.
 */
#include "common/shared/templates/EntryFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "common/shared/Utils/XmlText.h"
#include "common/shared/files/SharedFile.h"
#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xml/CXmlDocumentWrapper.h"
#include "common/shared/xml/CXmlNodeWrapper.h"

namespace {

constexpr const char* kCdataOpen = "<![CDATA[";
constexpr const char* kCdataOpenEscaped = "&lt;![CDATA[";
constexpr const char* kCdataClose = "]]>";
constexpr const char* kCdataCloseEscaped = "]]&gt;";

// Counts the child nodes of every type visited by the latest ReadInto on this thread, which resets
// it at the start.
thread_local size_t t_examined = 0;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern would match at the same position forever. Replaced text is not searched
  // again, so turning "\n" into "\r\n" comes to an end.
  if (from.empty()) return;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// "%ld" as the templates read it: an optional sign and digits; anything else counts as 0.
LONG ParseLong(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // errno is cleared beforehand because strtoll leaves it alone on success. A number too big even
  // for long long gives 0, while one that only exceeds the int range is clamped: "3000000000"
  // becomes 2147483647.
  if (end == text.c_str() || errno == ERANGE) return 0;
  return static_cast<LONG>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The index of an "Entry%d" name: digits only, no sign, no leading zeros; -1 otherwise.
long long EntryIndex(const std::string& name) {
  constexpr size_t kPrefix = 5;  // "Entry"
  if (name.size() <= kPrefix || name.compare(0, kPrefix, "Entry") != 0) return -1;
  const std::string digits = name.substr(kPrefix);
  // At most ten digits keep stoll within its range. "Entry0" gives 0, but "Entry01" is refused, so
  // one index has just one spelling.
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return -1;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoll(digits);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as existing and its path as unreadable
  // rather than missing.
  return lstat(path.c_str(), &st) == 0;
}

// kDisagrees: read, but the header does not cover every entry the file holds (no header, a
// count below an entry's number, two entries of one number); a rewrite would say less than the
// file, so a copy is kept first.
enum class ReadResult { kRead, kDisagrees, kMissing, kUnreadable };

ReadResult ReadInto(const std::string& path, const std::vector<std::string>& names,
                    std::vector<CodedEntry>& out) {
  out.clear();
  t_examined = 0;
  if (path.empty()) return ReadResult::kMissing;
  CXmlDocumentWrapper doc;
  if (!doc.Load(path)) return FileExists(path) ? ReadResult::kUnreadable : ReadResult::kMissing;
  CXmlNodeWrapper root(doc.AsNode());
  if (!root.IsValid()) return ReadResult::kUnreadable;
  CXmlNodeWrapper header(root.FindNode("header"));
  const LONG count = header.IsValid() ? ParseLong(header.GetValue("count")) : 0;

  // One walk over the children, whatever the header claims: every "Entry<i>" element present
  // (the first of each name), taken in ascending i. The header only tells whether the file is
  // as its writer left it.
  bool disagrees = false;
  // The map restores the list order, since WriteFile puts the last entry first. For a repeated
  // number emplace keeps the first element and reports false.
  std::map<long long, IXMLDOMNodePtr> found;
  for (IXMLDOMNodePtr child = doc.AsNode().firstChild(); child; child = child.nextSibling()) {
    ++t_examined;
    if (child.nodeType() != platform::xml::NodeType::kElement) continue;
    const long long index = EntryIndex(child.nodeName());
    if (index < 0) continue;
    const bool first = found.emplace(index, child).second;
    // With a count of 2, Entry0 and Entry1 are covered but Entry2 disagrees. A count higher than
    // the entries present is not a disagreement.
    if (index >= count || !first) disagrees = true;
  }
  for (auto& [index, node] : found) {
    CXmlNodeWrapper element(node);
    CodedEntry entry;
    entry.id = ParseLong(element.GetValue("id"));
    // Each name adds one field, so every entry read has as many fields as there are names, in
    // their order.
    for (const auto& name : names) entry.fields.push_back(DecodeEntryText(element.GetValue(name)));
    out.push_back(std::move(entry));
  }
  return disagrees ? ReadResult::kDisagrees : ReadResult::kRead;
}

bool WriteFile(const std::string& path, const std::vector<std::string>& names,
               const std::vector<CodedEntry>& entries) {
  try {
    CXmlDocumentWrapper doc;
    if (!doc.LoadXML("<root></root>")) return false;
    CXmlNodeWrapper root(doc.AsNode());
    CXmlNodeWrapper header(root.InsertNode(0, "header", NODE_ELEMENT));
    header.SetLongValue("count", static_cast<LONG>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      // Each entry goes right after the header, so the file lists the last entry first.
      CXmlNodeWrapper element(root.InsertNode(1, "Entry" + std::to_string(i), NODE_ELEMENT));
      element.SetLongValue("id", entries[i].id);
      for (size_t f = 0; f < names.size(); ++f) {
        // A field that the entry lacks is written as empty text.
        const std::string& value = f < entries[i].fields.size() ? entries[i].fields[f] : "";
        element.SetValue(names[f], ReplaceXmlControlChars(EncodeEntryText(value)));
      }
    }
    return doc.Save(path) != FALSE;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string EncodeEntryText(const std::string& text) {
  std::string coded = text;
  ReplaceAll(coded, "\r\n", "\n");
  // Text that already starts with a marker gets no second one. "a\r\nb" becomes
  // "<![CDATA[a\nb]]>".
  if (!StartsWith(coded, kCdataOpen) && !StartsWith(coded, kCdataOpenEscaped))
    coded.insert(0, kCdataOpen);
  const size_t close = coded.find(kCdataClose);
  // The closing marker is left out only when the first one found ends the text: in "<![CDATA[a]]>"
  // it starts at 10, and 10 + 3 is the length.
  if (close == std::string::npos || close + 3 != coded.size()) coded += kCdataClose;
  return coded;
}

std::string DecodeEntryText(const std::string& value) {
  std::string text = value;
  const bool raw = text.find(kCdataOpen) != std::string::npos;
  const bool escaped = !raw && text.find(kCdataOpenEscaped) != std::string::npos;
  // Marked text only loses its markers; backslash escapes are undone only in text without them, so
  // a backslash typed before "&" survives in marked text.
  if (raw || escaped) {
    ReplaceAll(text, raw ? kCdataOpen : kCdataOpenEscaped, "");
    ReplaceAll(text, kCdataClose, "");
    ReplaceAll(text, kCdataCloseEscaped, "");
  } else {
    ReplaceAll(text, "\\&", "&");
    ReplaceAll(text, "\\<", "<");
    ReplaceAll(text, "\\>", ">");
    ReplaceAll(text, "\\'", "'");
    ReplaceAll(text, "\\\"", "\"");
  }
  ReplaceAll(text, "\n", "\r\n");
  return text;
}

LONG NextEntryId(const std::vector<CodedEntry>& entries) {
  if (entries.empty()) return 1;
  LONG largest = INT_MIN;
  for (const auto& e : entries) largest = std::max(largest, e.id);
  // Normally the largest id plus one, but at least 1: ids 2 and 5 give 6, a lone -1 gives 1. At
  // INT_MAX the sum would overflow, so the smallest free id from 1 up is taken: 1, 2 and INT_MAX
  // give 3.
  if (largest < INT_MAX) return std::max<LONG>(largest + 1, 1);
  std::set<LONG> used;
  for (const auto& e : entries) used.insert(e.id);
  LONG id = 1;
  while (used.count(id)) ++id;
  return id;
}

bool ReadEntryFile(const std::string& path, const std::vector<std::string>& names,
                   std::vector<CodedEntry>& out) {
  const ReadResult result = ReadInto(path, names, out);
  return result == ReadResult::kRead || result == ReadResult::kDisagrees;
}

size_t LastEntryFileElementsExamined() {
  return t_examined;
}

EntryFileStore::EntryFileStore(std::vector<std::string> fieldNames)
    : m_names(std::move(fieldNames)) {}

int EntryFileStore::Load(const std::string& path) {
  // Changes not yet saved are dropped with the old list. A missing and an unreadable file both
  // leave an empty list and return 0.
  m_ops.clear();
  ReadInto(path, m_names, m_entries);
  return GetCount();
}

bool EntryFileStore::Save(const std::string& path) {
  if (path.empty()) return false;
  // The lock object lives until the return, covering both the new read and the write, so no other
  // holder of this lock can store entries in between that the write would lose.
  SharedFileLock lock(path);
  if (!lock.held()) return false;
  std::vector<CodedEntry> current;
  switch (ReadInto(path, m_names, current)) {
    case ReadResult::kUnreadable:
      // If the unreadable file cannot be set aside, nothing is written over it and the recorded
      // changes stay for another Save.
      if (!SetFileAside(path, "EntryFileStore::Save")) return false;
      current.clear();
      break;
    case ReadResult::kDisagrees:
      if (!SetFileAside(path, "EntryFileStore::Save", SetAsideHow::kCopy)) return false;
      break;
    default:
      break;
  }
  std::vector<CodedEntry> merged = Merge(std::move(current));
  if (!WriteFile(path, m_names, merged)) return false;
  // Only after a successful write does the merged list replace the old one and the record of
  // changes end; a failed Save can be repeated. Ids may differ afterwards, as Merge can renumber
  // added entries.
  m_entries = std::move(merged);
  m_ops.clear();
  return true;
}

// Replays this store's adds, updates and removals, by id and in the order they were made, on
// the list read from the file now. An added id that the file already uses gets the next free
// id, and later changes to that entry follow it.
std::vector<CodedEntry> EntryFileStore::Merge(std::vector<CodedEntry> current) const {
  // Maps an id this store added to the one it got in the file. If the file holds 1, 2 and another
  // writer's 3, an entry added here as 3 becomes 4, and a later update or removal of 3 goes to 4.
  std::map<LONG, LONG> renamed;
  auto mapped = [&](LONG id) {
    auto it = renamed.find(id);
    return it == renamed.end() ? id : it->second;
  };
  auto find = [&](LONG id) {
    return std::find_if(current.begin(), current.end(),
                        [id](const CodedEntry& e) { return e.id == id; });
  };
  for (const Op& op : m_ops) {
    switch (op.kind) {
      case OpKind::kAdd: {
        CodedEntry entry = op.entry;
        if (find(entry.id) != current.end()) {
          const LONG fresh = NextEntryId(current);
          renamed[entry.id] = fresh;
          entry.id = fresh;
        } else {
          // The id is free this time, so an older renumbering must be forgotten, or later changes
          // would go to the wrong entry.
          renamed.erase(entry.id);
        }
        current.push_back(std::move(entry));
        break;
      }
      case OpKind::kUpdate: {
        auto it = find(mapped(op.id));
        if (it == current.end()) break;  // removed by another writer meanwhile: it stays gone
        const LONG keep = it->id;
        *it = op.entry;
        // The assignment has overwritten the id. If the caller did not change it, the id in the
        // file is put back, so a renumbered entry keeps its new one; a changed id is taken over.
        if (op.entry.id == op.id) it->id = keep;
        break;
      }
      case OpKind::kRemove: {
        const LONG id = mapped(op.id);
        std::erase_if(current, [id](const CodedEntry& e) { return e.id == id; });
        break;
      }
    }
  }
  return current;
}

bool EntryFileStore::GetEntry(int index, CodedEntry& entry) const {
  if (index < 0 || index >= GetCount()) return false;
  entry = m_entries[static_cast<size_t>(index)];
  return true;
}

bool EntryFileStore::FindEntry(LONG id, CodedEntry& entry) const {
  for (const auto& e : m_entries) {
    if (e.id == id) {
      entry = e;
      return true;
    }
  }
  return false;
}

bool EntryFileStore::AddEntry(const CodedEntry& entry) {
  m_entries.push_back(entry);
  // Duplicates are not checked here; a clash with an id in the file is settled by Merge.
  m_ops.push_back({OpKind::kAdd, entry.id, entry});
  return true;
}

bool EntryFileStore::UpdateEntry(LONG id, const CodedEntry& entry) {
  for (auto& e : m_entries) {
    if (e.id == id) {
      e = entry;
      // The change is recorded under the old id, which is what Merge has to look for even when the
      // new entry carries another. An unknown id records nothing.
      m_ops.push_back({OpKind::kUpdate, id, entry});
      return true;
    }
  }
  return false;
}

void EntryFileStore::RemoveEntry(LONG id) {
  std::erase_if(m_entries, [id](const CodedEntry& e) { return e.id == id; });
  // Recorded even when the list has no such id, so Save also removes an entry that reached the
  // file under it after Load.
  m_ops.push_back({OpKind::kRemove, id, {}});
}

void EntryFileStore::RemoveAll() {
  // One removal for each distinct id, rather than emptying the file: entries that others stored
  // under other ids since Load survive the next Save.
  std::set<LONG> ids;
  for (const auto& e : m_entries) ids.insert(e.id);
  for (LONG id : ids) m_ops.push_back({OpKind::kRemove, id, {}});
  m_entries.clear();
}
