// Shared helpers of the cache's tests: envelopes built from a few fields, a sandbox fixture that
// catches the trace, and the cache folder's files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/krserver/cache/CMsgCache.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "platform/base/debug_output.h"
#include "platform/testing/sandbox.h"
#include "platform/xml/document.h"

namespace cachetest {

struct Msg {
  int status = MSGSTATUS_PENDING;
  std::string guid;
  int high = 0;
  int low = 0;
  std::string entryId;
  std::string parentId;
  std::string globalId;
  std::string text = "hello";
  std::string sender = "+4790000000";
  std::vector<std::string> to = {"+4790000001"};
};

inline std::string Envelope(const Msg& fields) {
  CKrMessage m;
  if (!fields.guid.empty()) m.SetGuid(fields.guid);
  m.SetMsgId(fields.high, fields.low);
  m.SetEntryId(fields.entryId);
  m.SetParentEntryId(fields.parentId);
  m.SetGlobalId(fields.globalId);
  m.SetText(fields.text);
  if (!fields.sender.empty()) m.SetSenderMsisdn(fields.sender);
  for (const std::string& number : fields.to) {
    m.AddRecipient(new CMsgRecipient("Ann", number, number, 0, "", ""), 0);
  }
  m.SetStatus(fields.status, 1);
  return m.GetXmlText();
}

// A message by entry id, for a caller that holds the lock through the test's scope.
inline CKrMessage* ByEntry(CMsgCache& cache, const std::string& entryId) {
  CKrMessage* found = nullptr;
  cache.FindMessage(entryId, EID_SELF, &found);
  return found;
}

// Every file of a folder, by name.
inline std::vector<std::string> AllFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The files of a folder that hold something: the file writer's own temporary files (the spare
// files it keeps to write into, a write not renamed yet) are left out.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names = AllFilesIn(folder);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& name) {
                               const size_t at = name.rfind(".tmp-");
                               return at != std::string::npos &&
                                      platform::xml::IsSaveTemporaryName(name, name.substr(0, at));
                             }),
              names.end());
  return names;
}

class CacheTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard<std::mutex> guard(traceLock_);
      trace_.push_back(text);
    });
  }
  void TearDown() override { platform::SetDebugOutputSink(nullptr); }

  bool Traced(const std::string& part) {
    std::lock_guard<std::mutex> guard(traceLock_);
    return std::any_of(trace_.begin(), trace_.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
  size_t TraceCount(const std::string& part) {
    std::lock_guard<std::mutex> guard(traceLock_);
    return static_cast<size_t>(std::count_if(
        trace_.begin(), trace_.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
  }
  void ClearTrace() {
    std::lock_guard<std::mutex> guard(traceLock_);
    trace_.clear();
  }

  // Adds and returns S_OK or the error.
  HRESULT Add(CMsgCache& cache, const Msg& fields) { return cache.AddMessage(Envelope(fields), 1); }

  static DWORD Queued(CMsgCache& cache) {
    DWORD count = 0;
    cache.GetQueuedMsgCount(&count);
    return count;
  }
  static DWORD Pending(CMsgCache& cache) {
    DWORD count = 0;
    cache.GetPendingMsgCount(&count);
    return count;
  }
  static DWORD Count(CMsgCache& cache) {
    DWORD count = 0;
    cache.GetMsgCount(&count);
    return count;
  }
  // The message at an index of MsgList, read back from its envelope.
  static CKrMessage At(CMsgCache& cache, DWORD index) {
    std::string xml;
    EXPECT_EQ(cache.GetMsgXml(index, &xml), S_OK) << index;
    return CKrMessage(xml);
  }
  // The message in a slot of the queued list (the caller holds the lock).
  static CKrMessage* QueuedAt(CMsgCache& cache, DWORD index) {
    CKrMessage* m = nullptr;
    cache.GetQueuedMsg(index, &m);
    return m;
  }
  static CKrMessage* PendingAt(CMsgCache& cache, DWORD index) {
    CKrMessage* m = nullptr;
    cache.GetPendingMsg(index, &m);
    return m;
  }

  std::mutex traceLock_;
  std::vector<std::string> trace_;
};

}  // namespace cachetest
