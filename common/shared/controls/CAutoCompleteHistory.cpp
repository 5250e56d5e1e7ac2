#include <sys/stat.h>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/files/SharedFile.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/framework/afx_archive.h"
#include "platform/framework/afx_file.h"

namespace {

std::string Key(const CString& text) {
  CString lower = text;
  lower.MakeLower();
  return std::string(static_cast<LPCTSTR>(lower));
}

bool IsBlank(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i)
    if (!isspace(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

enum class ReadResult { kMissing, kRead, kDamaged };

// The file's entries in order, without empty ones. A file that ends early or claims more than it
// holds keeps what was read before the damage (the archive refuses a count or length beyond the
// bytes left before allocating anything). A zero-byte file is an empty history.
ReadResult ReadHistory(const std::string& path, std::vector<CString>& entries) {
  entries.clear();
  CFile file;
  if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone)) return ReadResult::kMissing;
  try {
    if (file.GetLength() == 0) return ReadResult::kRead;
    CArchive ar(&file, CArchive::load, 4096);
    // The count is read by hand: nothing is sized by it (every entry read takes at least a byte,
    // so a count beyond the file ends at its end), and the entries before a cut are kept.
    WORD short_count = 0;
    ar >> short_count;
    DWORD count = short_count;
    if (short_count == 0xFFFF) ar >> count;
    for (DWORD i = 0; i < count; ++i) {
      CString entry;
      ar >> entry;
      if (!IsBlank(entry)) entries.push_back(entry);
    }
    return ReadResult::kRead;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  auto record = KR_TRACE_RECORD(1, "CAutoCompleteHistory::Persist");
  WriteTrace(&record, "The recipient history %s is damaged; %zu entries were read", path.c_str(),
             entries.size());
  return ReadResult::kDamaged;
}

bool WriteHistory(const std::string& path, const std::vector<CString>& entries) {
  CFile file;
  if (!file.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate)) return false;
  try {
    CArchive ar(&file, CArchive::store, 4096);
    ar.WriteCount(entries.size());
    for (const CString& entry : entries) ar << entry;
    ar.Close();
    file.Flush();
    file.Close();
    return true;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  file.Abort();
  return false;
}

}  // namespace

CAutoCompleteHistory::CAutoCompleteHistory(const CString& path) : m_strPath(path) {
  try {
    Persist(FALSE);
  } catch (...) {
  }
}

CAutoCompleteHistory::~CAutoCompleteHistory() {
  try {
    Persist(TRUE);
  } catch (...) {
  }
}

void CAutoCompleteHistory::Add(const CString& text) {
  if (IsBlank(text)) return;
  if (!m_index.insert(Key(text)).second) return;
  CStringArray::Add(text);
}

void CAutoCompleteHistory::Rebuild(std::vector<CString> entries) {
  RemoveAll();
  m_index.clear();
  for (CString& entry : entries) Add(entry);
}

void CAutoCompleteHistory::Persist(BOOL store) {
  const std::string path(static_cast<LPCTSTR>(m_strPath));
  if (path.empty()) return;
  std::vector<CString> entries;
  if (!store) {
    // Entries read before any damage are kept; the save sets the damaged file aside.
    ReadHistory(path, entries);
    Rebuild(std::move(entries));
    return;
  }

  auto failed = [&](const char* why) {
    auto record = KR_TRACE_RECORD(1, "CAutoCompleteHistory::Persist");
    WriteTrace(&record, "The recipient history %s was not saved: %s", path.c_str(), why);
  };
  SharedFileLock lock(path);
  if (!lock.held()) return failed("its lock could not be taken");
  // What other composers saved since this one loaded comes first, in the file's order; this
  // history's own texts follow where the file lacks them.
  if (ReadHistory(path, entries) == ReadResult::kDamaged &&
      !SetFileAside(path, "CAutoCompleteHistory::Persist"))
    return failed("the damaged file could not be set aside");
  std::unordered_set<std::string> seen;
  std::vector<CString> merged;
  for (CString& entry : entries)
    if (seen.insert(Key(entry)).second) merged.push_back(std::move(entry));
  for (INT_PTR i = 0; i < GetSize(); ++i)
    if (seen.insert(Key(GetAt(i))).second) merged.push_back(GetAt(i));
  if (!ReplaceFileAtomically(
          path, [&](const std::string& temporary) { return WriteHistory(temporary, merged); }))
    return failed("it could not be written");
  Rebuild(std::move(merged));
}
