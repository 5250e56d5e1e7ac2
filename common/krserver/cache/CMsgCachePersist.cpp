// The cache's files: writing each message through to "msg<n>.xml", removing the file of a final
// message, loading the folder at start-up and the diagnostic snapshot.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/CMsgCacheRecord.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/Utils.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/filetime.h"
#include "platform/base/paths.h"
#include "platform/base/special_folders.h"
#include "platform/xml/document.h"

namespace fs = std::filesystem;

namespace {

// A removal asked for while the engine was not initialised: "msg<n>.remove", numbered with the
// messages so that the load honours it after the files stored before it and before those after.
constexpr const char* kRemovalExt = ".remove";

// "msg<n><ext>": n, else -1.
int NumberOfName(const std::string& name, const char* ext = ".xml") {
  const size_t extLength = std::strlen(ext);
  if (name.size() < 4 + extLength || name.compare(0, 3, "msg") != 0) return -1;
  if (name.compare(name.size() - extLength, extLength, ext) != 0) return -1;
  const std::string digits = name.substr(3, name.size() - 3 - extLength);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoi(digits);
}

// A temporary file that the cache's own writer left before its rename: "msg<n>.xml" or
// "msg<n>.remove" and the writer's temporary suffix, nothing else.
bool IsUnfinishedWrite(const std::string& name) {
  const size_t at = name.rfind(".tmp-");
  if (at == std::string::npos) return false;
  const std::string target = name.substr(0, at);
  if (NumberOfName(target) < 0 && NumberOfName(target, kRemovalExt) < 0) return false;
  return platform::xml::IsSaveTemporaryName(name, target);
}

// The next number that neither a message file nor a stored removal of the folder uses.
int NextFreeNumber(const std::string& folder) {
  int next = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    next = std::max({next, NumberOfName(name) + 1, NumberOfName(name, kRemovalExt) + 1});
  }
  return next;
}

// The largest envelope the message reader takes; a larger file is never read into memory.
size_t LargestEnvelope() {
  return platform::xml::DefaultLimits().max_bytes;
}

enum class ReadResult { Read, Failed, TooLarge };

// Reads at most `limit` bytes; a file that holds more (also one that grows meanwhile) is too
// large, and only its size is looked at before that.
ReadResult ReadBoundedFile(const std::string& path, size_t limit, std::string* text) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (!error && size > limit) return ReadResult::TooLarge;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadResult::Failed;
  std::string content;
  char piece[4096];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    content.append(piece, static_cast<size_t>(in.gcount()));
    if (content.size() > limit) return ReadResult::TooLarge;
  }
  if (in.bad()) return ReadResult::Failed;
  *text = std::move(content);
  return ReadResult::Read;
}

}  // namespace

std::string MaybeSentText() {
  return GetBranding().GetText(
      "sendMessage.txtMaybeSent",
      "Sending was interrupted; this message may have been sent. Check before you send it again");
}

std::string CMsgCache::GetCacheFolder() const {
  char appData[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)) &&
      appData[0] != '\0') {
    return platform::JoinPath(platform::JoinPath(appData, "OutlookAddin"), "MsgCache") + "/";
  }
  const std::string root = KrSettings::GetInstallRoot();
  if (root.empty()) return std::string();
  return platform::JoinPath(root, "MsgCache") + "/";
}

std::string CMsgCache::FilePath(int number) const {
  return m_folder + "msg" + std::to_string(number) + ".xml";
}

bool CMsgCache::WriteThrough(Record* record, bool force, CMsgFileJournal::Ticket* ticket) {
  static constexpr const char* kMethod = "CMsgCache::WriteThrough";
  if (ticket != nullptr) *ticket = 0;
  if (m_folder.empty()) {
    KR_CACHE_TRACE(1, kMethod, "No cache folder; messages cannot be kept");
    return false;
  }
  // The text is the file's bytes: the envelope declares the encoding the text is made in.
  std::string text = record->msg->GetXmlText();
  if (text.empty()) {
    KR_CACHE_TRACE(1, kMethod, "No text for msg %d; tried again at the next release",
                   record->fileNumber);
    return false;
  }
  if (!force && IsWrittenText(*record, text)) return true;
  if (record->fileNumber < 0) record->fileNumber = m_nextFileNumber++;
  SetWrittenText(*record, text);
  record->hasFile = true;
  const CMsgFileJournal::Ticket handed =
      m_journal->Write(record->fileNumber, FilePath(record->fileNumber), std::move(text));
  record->fileTicket = handed;
  if (ticket != nullptr) *ticket = handed;
  return true;
}

void CMsgCache::Written(Record* record) {
  record->touched = false;
}

bool CMsgCache::RemoveFile(Record* record, CMsgFileJournal::Ticket* ticket) {
  if (ticket != nullptr) *ticket = 0;
  if (!record->hasFile) {
    // Its removal may have been handed over without a wait (a message that turned final): a
    // caller that needs the file gone waits for that one.
    if (ticket != nullptr) *ticket = record->fileTicket;
    return true;
  }
  const CMsgFileJournal::Ticket handed =
      m_journal->Remove(record->fileNumber, FilePath(record->fileNumber));
  record->fileTicket = handed;
  if (ticket != nullptr) *ticket = handed;
  record->hasFile = false;
  record->writtenSize = 0;
  record->writtenHash = 0;
  return true;
}

void CMsgCache::RetryFailedFiles() {
  const std::vector<int> failed = m_journal->TakeFailedSlots();
  if (failed.empty()) return;
  CreateDirectoryPath(m_folder);
  for (int slot : failed) {
    Record* owner = nullptr;
    for (const auto& record : MsgList) {
      if (record->fileNumber == slot) {
        owner = record.get();
        break;
      }
    }
    KR_CACHE_TRACE(1, "CMsgCache::WriteThrough", "[%s] not written; handed over again",
                   FilePath(slot).c_str());
    if (owner == nullptr) {
      // The message went meanwhile: its file goes too.
      m_journal->Remove(slot, FilePath(slot));
      continue;
    }
    // Nothing is known to be on disk: the next release writes the file, or removes it.
    owner->hasFile = true;
    owner->writtenSize = 0;
    owner->writtenHash = 0;
    if (!owner->touched) {
      owner->touched = true;
      m_touched.push_back(owner);
      ++owner->touchedEntries;
    }
  }
}

void CMsgCache::FlushTouched() {
  RetryFailedFiles();
  std::vector<Record*> touched;
  touched.swap(m_touched);
  // A message handed out again after a write stands twice; it is handled once (and may go), in
  // the order the messages were first handed out.
  size_t kept = 0;
  for (Record* record : touched) {
    if (record->touchedEntries == 0) continue;
    record->touchedEntries = 0;
    touched[kept++] = record;
  }
  touched.resize(kept);
  std::vector<Record*> retry;
  for (Record* record : touched) {
    Reindex(record);
    // Written since it was handed out (or listed twice): nothing is due.
    if (!record->touched) continue;
    record->touched = false;
    const bool final = record->msg->HasFinalStatus() != 0;
    CMsgFileJournal::Ticket ticket = 0;
    if (final && record->removeWhenGone) {
      if (RemoveFile(record, &ticket)) {
        Erase(record);
      } else {
        retry.push_back(record);
      }
    } else {
      const bool done = final ? RemoveFile(record, &ticket) : WriteThrough(record, false, &ticket);
      if (!done) retry.push_back(record);
    }
    if (m_settleAtRelease) m_releaseTicket = std::max(m_releaseTicket, ticket);
  }
  // A failed write stays due, so the next release tries again.
  for (Record* record : retry) {
    if (!record->touched) {
      record->touched = true;
      m_touched.push_back(record);
      ++record->touchedEntries;
    }
  }
}

bool CMsgCache::WaitDurable(CMsgFileJournal::Ticket ticket, CMsgFileJournal::Haste haste) {
  return m_journal->Wait(ticket, haste);
}

bool CMsgCache::FlushFiles() {
  return m_journal->Flush();
}

CMsgFileJournal::Stats CMsgCache::GetFileStats() const {
  return m_journal->GetStats();
}

void CMsgCache::SetAside(const std::string& path, const char* why) {
  const std::string aside = path + ".bad";
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    KR_CACHE_TRACE(1, "CMsgCache::Serialize", "[%s] %s and could not be set aside: %s",
                   path.c_str(), why, std::strerror(errno));
    return;
  }
  KR_CACHE_TRACE(1, "CMsgCache::Serialize", "[%s] %s; kept as [%s]", path.c_str(), why,
                 aside.c_str());
}

void CMsgCache::LoadFolder(const std::string& folder) {
  static constexpr const char* kMethod = "CMsgCache::Serialize";
  struct Stored {
    int number;
    bool removal;
    std::string path;
  };
  std::vector<Stored> stored;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error || !fs::is_regular_file(status)) continue;
    const std::string name = it->path().filename().string();
    const std::string path = folder + name;
    // Set aside at an earlier load: kept for a person to look at.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bad") == 0) continue;
    if (IsUnfinishedWrite(name)) {
      // Its rename never happened: the message's file still holds the last completed write.
      KR_CACHE_TRACE(2, kMethod, "Removing unfinished write [%s]", path.c_str());
      std::remove(path.c_str());
      continue;
    }
    int number = NumberOfName(name);
    bool removal = false;
    if (number < 0) {
      number = NumberOfName(name, kRemovalExt);
      removal = number >= 0;
    }
    if (number < 0) {
      // Not written by the cache: somebody else's file, which the engine neither loads nor
      // touches.
      KR_CACHE_TRACE(2, kMethod, "[%s] is not a cache file; left where it is", path.c_str());
      continue;
    }
    stored.push_back({number, removal, path});
    m_nextFileNumber = std::max(m_nextFileNumber, number + 1);
  }
  // In the order they were stored: a removal applies to what came before it, and a later copy of
  // a queued message replaces the earlier one.
  std::sort(stored.begin(), stored.end(),
            [](const Stored& a, const Stored& b) { return a.number < b.number; });
  for (const Stored& file : stored) {
    if (file.removal) {
      LoadRemoval(file.path);
    } else {
      LoadFile(file.path, file.number);
    }
  }
}

void CMsgCache::LoadRemoval(const std::string& path) {
  static constexpr const char* kMethod = "CMsgCache::Serialize";
  try {
    std::string content;
    // The mask's line and an envelope.
    switch (ReadBoundedFile(path, LargestEnvelope() + 16, &content)) {
      case ReadResult::Read:
        break;
      case ReadResult::TooLarge:
        SetAside(path, "is larger than a stored removal can be");
        return;
      case ReadResult::Failed:
        KR_CACHE_TRACE(1, kMethod, "Failed to read [%s]; left where it is", path.c_str());
        return;
    }
    const size_t newline = content.find('\n');
    const std::string maskText = content.substr(0, newline);
    if (newline == std::string::npos || maskText.empty() || maskText.size() > 10 ||
        !std::all_of(maskText.begin(), maskText.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      SetAside(path, "is not a stored removal");
      return;
    }
    const DWORD mask = static_cast<DWORD>(std::stoul(maskText));
    const HRESULT hr =
        RemoveMessageFromCache(content.substr(newline + 1), mask, nullptr, FALSE, TRUE);
    KR_CACHE_TRACE(2, kMethod, "Removal stored in [%s] carried out: %s", path.c_str(),
                   GetKrErrorName(hr).c_str());
    // Its file goes once what it changed is on disk (after the release).
    m_doneRemovals.push_back(path);
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Ooops, failed to carry out [%s]", path.c_str());
  }
}

void CMsgCache::LoadFile(const std::string& path, int number) {
  static constexpr const char* kMethod = "CMsgCache::Serialize";
  try {
    std::string text;
    switch (ReadBoundedFile(path, LargestEnvelope(), &text)) {
      case ReadResult::Read:
        break;
      case ReadResult::TooLarge:
        SetAside(path, "is larger than a message envelope can be");
        return;
      case ReadResult::Failed:
        KR_CACHE_TRACE(1, kMethod, "Failed to read [%s]; left where it is", path.c_str());
        return;
    }
    if (text.empty()) {
      SetAside(path, "is empty");
      return;
    }
    auto message = std::make_unique<CKrMessage>();
    if (text.find("<envelope") == std::string::npos || FAILED(message->Construct(text))) {
      SetAside(path, "is not a message envelope");
      return;
    }
    if (!IsKnownMessage(*message)) {
      SetAside(path, "holds a status or message type this engine does not know");
      return;
    }
    bool changed = ValidateMsg(message.get());
    message->SetNewMessage(0);
    const bool hasId = message->GetMsgIdHigh() != 0 || message->GetMsgIdLow() != 0;
    switch (message->GetStatus()) {
      case MSGSTATUS_AWAITMSGID:
      case MSGSTATUS_SERVER_AWAITMSGID:
        if (!hasId) {
          // It may have gone out before the process ended; sending it again is the user's call.
          message->SetErrorText(MaybeSentText());
          message->SetStatus(MSGSTATUS_ERROR, 0);
          changed = true;
        }
        break;
      case MSGSTATUS_SERVER_AWAITCHANGESTATUS:
        // The change is asked for again.
        if (hasId) {
          message->SetStatus(MSGSTATUS_CLIENT_CHANGED, 0);
          changed = true;
        }
        break;
      case MSGSTATUS_SERVER_AWAITDELSTATUS:
        // The deletion is asked for again.
        if (hasId) {
          message->SetStatus(MSGSTATUS_SERVER_RETRY_DELETE, 1);
          changed = true;
        }
        break;
      default:
        break;
    }
    KR_CACHE_TRACE(3, kMethod, "%s", text.c_str());
    if (message->GetStatus() == MSGSTATUS_PENDING) {
      // Handed over again while the engine was down: as when it is running, the later copy
      // replaces the one still queued, and one message goes out.
      Record* earlier = FirstByGuid(message->GetGuid());
      if (earlier != nullptr && earlier->msg->GetStatus() == MSGSTATUS_PENDING &&
          m_cslQueuedMsgList.Contains(earlier->msg.get())) {
        earlier->msg->Construct(text);
        ValidateMsg(earlier->msg.get());
        earlier->msg->SetNewMessage(0);
        Touch(earlier);
        CMsgFileJournal::Ticket ticket = 0;
        // The later file goes only once the earlier one holds its content.
        if (!WriteThrough(earlier, true, &ticket) || !m_journal->Wait(ticket)) {
          KR_CACHE_TRACE(1, kMethod, "[%s] not replaced yet; both files stay", path.c_str());
          return;
        }
        Written(earlier);
        KR_CACHE_TRACE(2, kMethod, "Guid %s stored twice; [%s] replaces the earlier copy",
                       earlier->msg->GetGuid().c_str(), path.c_str());
        std::remove(path.c_str());
        return;
      }
    }
    Record* record = Append(std::move(message), number, text);
    FileByStatus(record);
    if (changed) Touch(record);
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Ooops, failed to load [%s]", path.c_str());
  }
}

void CMsgCache::Serialize(int mode) {
  static constexpr const char* kMethod = "CMsgCache::Serialize";
  KR_CACHE_TRACE(4, kMethod, "Entry");
  bool saving = false;
  struct FlushOnSave {
    CMsgFileJournal& journal;
    const bool& saving;
    ~FlushOnSave() {
      if (saving) journal.Flush();
    }
  } flushOnSave{*m_journal, saving};
  {
    CMsgCacheLock lock(*this);
    try {
      if (m_folder.empty()) {
        KR_CACHE_TRACE(1, kMethod, "No cache folder");
        return;
      }
      CreateDirectoryPath(m_folder);
      if (mode == 1) {
        KR_CACHE_TRACE(4, kMethod, "Serializing cache to disc...");
        for (const auto& record : MsgList) {
          if (!record->msg->HasFinalStatus()) record->msg->SetNewMessage(0);
          Touch(record.get());
        }
        // The release hands over what is not on disk yet; it is there when this returns.
        saving = true;
        return;
      }
      KR_CACHE_TRACE(4, kMethod, "Serializing cache from disc...");
      LoadFolder(m_folder);
      // What the load settled for the loaded messages counts from the start.
      for (const auto& record : MsgList) ReindexOpen(record.get());
    } catch (...) {
      KR_CACHE_TRACE(5, kMethod, "Ooops");
    }
  }
  // The release has handed over what the stored removals changed; when every write reached the
  // disk they are done with (otherwise the next load carries them out again, which changes
  // nothing more).
  const bool written = m_journal->Flush();
  CMsgCacheLock lock(*this);
  if (!written || !m_touched.empty()) return;
  for (const std::string& path : m_doneRemovals) std::remove(path.c_str());
  m_doneRemovals.clear();
}

HRESULT CMsgCache::StoreMessage(const std::string& xml) {
  static constexpr const char* kMethod = "CCKrApplication::AddMsg";
  CKrMessage message;
  const HRESULT parsed = message.Construct(xml);
  if (FAILED(parsed)) return parsed;
  if (!IsKnownMessage(message)) {
    KR_CACHE_TRACE(1, kMethod, "Status %d or message type %d unknown; the message is refused",
                   message.GetStatus(), message.GetMessageType());
    return E_INVALIDARG;
  }
  if (m_folder.empty()) {
    KR_CACHE_TRACE(1, kMethod, "No cache folder; the message cannot be kept.");
    return E_FAIL;
  }
  CreateDirectoryPath(m_folder);
  const std::string path = FilePath(NextFreeNumber(m_folder));
  std::string text;
  if (FAILED(message.GetXml(text, path))) {
    KR_CACHE_TRACE(1, kMethod, "Failed to keep the message for the next start.");
    return E_FAIL;
  }
  KR_CACHE_TRACE(2, kMethod, "Engine not initialized; message kept in [%s]", path.c_str());
  return S_OK;
}

HRESULT CMsgCache::StoreRemoval(const std::string& text, DWORD mask) {
  static constexpr const char* kMethod = "CCKrApplication::RemoveMsg";
  if (m_folder.empty()) {
    KR_CACHE_TRACE(1, kMethod, "No cache folder; the removal cannot be kept.");
    return E_FAIL;
  }
  CreateDirectoryPath(m_folder);
  const std::string path =
      m_folder + "msg" + std::to_string(NextFreeNumber(m_folder)) + kRemovalExt;
  if (platform::xml::SaveBytesReplacing(path, std::to_string(mask) + "\n" + text) != S_OK) {
    KR_CACHE_TRACE(1, kMethod, "Failed to keep the removal for the next start: %s",
                   std::strerror(errno));
    return E_FAIL;
  }
  KR_CACHE_TRACE(2, kMethod, "Engine not initialized; removal kept in [%s]", path.c_str());
  return S_OK;
}

void CMsgCache::PersistMessages() {
  static constexpr const char* kMethod = "CMsgCache::PersistMessages";
  KR_CACHE_TRACE(4, kMethod, "Entry");
  CMsgCacheLock lock(*this);
  try {
    const std::string temp = platform::PrivateTempDir();
    if (temp.empty()) return;
    const std::string folder = platform::JoinPath(temp, "Korvanta");
    if (!platform::EnsurePrivateDir(folder)) {
      KR_CACHE_TRACE(1, kMethod, "No private snapshot folder [%s]", folder.c_str());
      return;
    }
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.4d%.2d%.2d%.2d%.2d%.2d%.2d", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    for (size_t i = 0; i < MsgList.size(); ++i) {
      std::string text;
      const std::string path = folder + "/" + stamp + std::to_string(i) + ".xml";
      if (FAILED(MsgList[i]->msg->GetXml(text, path))) {
        KR_CACHE_TRACE(1, kMethod, "Failed to write [%s]", path.c_str());
      }
    }
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Ooops");
  }
}
