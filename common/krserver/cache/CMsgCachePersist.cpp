// The cache's files: writing each message through to "msg<n>.xml", removing the file of a final
// message, loading the folder at start-up and the diagnostic snapshot.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/CMsgCacheRecord.h"
#include "common/krserver/settings/KrSettings.h"
#include "common/shared/Utils/Utils.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/base/filetime.h"
#include "platform/base/paths.h"
#include "platform/base/special_folders.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMaybeSentKey = "sendMessage.txtMaybeSent";
constexpr const char* kMaybeSentDefault =
    "Sending was interrupted; this message may have been sent. Check before you send it again";

// "msg<n>.xml": n, else -1.
int NumberOfName(const std::string& name) {
  if (name.size() < 8 || name.compare(0, 3, "msg") != 0) return -1;
  if (name.compare(name.size() - 4, 4, ".xml") != 0) return -1;
  const std::string digits = name.substr(3, name.size() - 7);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoi(digits);
}

// A file that a write left behind before renaming it: "msg<n>.xml." and six characters.
bool IsUnfinishedWrite(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.size() - dot == 7 &&
         NumberOfName(name.substr(0, dot)) >= 0;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  *text = content.str();
  return true;
}

}  // namespace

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

bool CMsgCache::WriteThrough(Record* record, bool force) {
  static constexpr const char* kMethod = "CMsgCache::WriteThrough";
  if (m_folder.empty()) {
    KR_CACHE_TRACE(1, kMethod, "No cache folder; messages cannot be kept");
    return false;
  }
  if (!force && record->hasFile) {
    const std::string text = record->msg->GetXmlText();
    if (!text.empty() && IsWrittenText(*record, text)) return true;
  }
  if (record->fileNumber < 0) record->fileNumber = m_nextFileNumber++;
  const std::string path = FilePath(record->fileNumber);
  std::string text;
  HRESULT hr = record->msg->GetXml(text, path);
  if (FAILED(hr)) {
    // The folder may have gone meanwhile.
    CreateDirectoryPath(m_folder);
    hr = record->msg->GetXml(text, path);
  }
  if (FAILED(hr)) {
    KR_CACHE_TRACE(1, kMethod, "Failed to write [%s] (0x%08X); tried again at the next release",
                   path.c_str(), static_cast<unsigned>(hr));
    return false;
  }
  SetWrittenText(*record, text);
  record->hasFile = true;
  return true;
}

void CMsgCache::Written(Record* record) {
  record->touched = false;
}

bool CMsgCache::RemoveFile(Record* record) {
  if (!record->hasFile) return true;
  const std::string path = FilePath(record->fileNumber);
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    KR_CACHE_TRACE(1, "CMsgCache::RemoveFile",
                   "Failed to remove [%s]: %s; tried again at the next release", path.c_str(),
                   std::strerror(errno));
    return false;
  }
  record->hasFile = false;
  record->writtenSize = 0;
  record->writtenHash = 0;
  return true;
}

void CMsgCache::FlushTouched() {
  std::vector<Record*> touched;
  touched.swap(m_touched);
  // A message handed out again after a write stands twice; it is handled once (and may go).
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  std::vector<Record*> retry;
  for (Record* record : touched) {
    Reindex(record);
    // Written since it was handed out (or listed twice): nothing is due.
    if (!record->touched) continue;
    record->touched = false;
    const bool final = record->msg->HasFinalStatus() != 0;
    if (final && record->removeWhenGone) {
      if (RemoveFile(record)) {
        Erase(record);
      } else {
        retry.push_back(record);
      }
      continue;
    }
    const bool done = final ? RemoveFile(record) : WriteThrough(record, false);
    if (!done) retry.push_back(record);
  }
  // A failed write stays due, so the next release tries again.
  for (Record* record : retry) {
    if (!record->touched) {
      record->touched = true;
      m_touched.push_back(record);
    }
  }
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
  std::vector<std::pair<int, std::string>> numbered;
  std::vector<std::string> others;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error || !fs::is_regular_file(status)) continue;
    const std::string name = it->path().filename().string();
    const std::string path = folder + name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bad") == 0) continue;
    if (IsUnfinishedWrite(name)) {
      // Its rename never happened: the message's file still holds the last completed write.
      KR_CACHE_TRACE(2, kMethod, "Removing unfinished write [%s]", path.c_str());
      std::remove(path.c_str());
      continue;
    }
    const int number = NumberOfName(name);
    if (number >= 0) {
      numbered.emplace_back(number, path);
      m_nextFileNumber = std::max(m_nextFileNumber, number + 1);
    } else {
      others.push_back(path);
    }
  }
  std::sort(numbered.begin(), numbered.end());
  std::sort(others.begin(), others.end());
  for (const auto& [number, path] : numbered) LoadFile(path, number);
  for (const std::string& path : others) LoadFile(path, -1);
}

void CMsgCache::LoadFile(const std::string& path, int number) {
  static constexpr const char* kMethod = "CMsgCache::Serialize";
  try {
    std::string text;
    if (!ReadWholeFile(path, &text)) {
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
    if (number < 0) {
      // A message file under another name gets a number of its own.
      number = m_nextFileNumber++;
      const std::string target = FilePath(number);
      if (std::rename(path.c_str(), target.c_str()) != 0) {
        KR_CACHE_TRACE(1, kMethod, "[%s] could not be renamed to [%s]; not loaded", path.c_str(),
                       target.c_str());
        return;
      }
    }
    bool changed = ValidateMsg(message.get());
    message->SetNewMessage(0);
    const bool hasId = message->GetMsgIdHigh() != 0 || message->GetMsgIdLow() != 0;
    switch (message->GetStatus()) {
      case MSGSTATUS_AWAITMSGID:
      case MSGSTATUS_SERVER_AWAITMSGID:
        if (!hasId) {
          // It may have gone out before the process ended; sending it again is the user's call.
          message->SetErrorText(GetBranding().GetText(kMaybeSentKey, kMaybeSentDefault));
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
      // The release writes what is not on disk yet.
      return;
    }
    KR_CACHE_TRACE(4, kMethod, "Serializing cache from disc...");
    LoadFolder(m_folder);
  } catch (...) {
    KR_CACHE_TRACE(5, kMethod, "Ooops");
  }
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
