// Reply records of the status exports with buffers of their own, for programs that call the
// exports (the demo driver, the benchmark, the tests). Each object holds a copy of the request
// identifier and one buffer per text of its record, all `capacity` bytes long and filled with
// `fill`; the record points at them, with BufferLength = capacity.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "clientcore/KrClientCoreApi.h"

namespace clientcore::caller {

class ReplyBuffers {
 public:
  ReplyBuffers(const std::string& guid, size_t texts, size_t capacity, char fill);
  ReplyBuffers(const ReplyBuffers&) = delete;
  ReplyBuffers& operator=(const ReplyBuffers&) = delete;

  char* Text(size_t index) { return texts_[index].data(); }
  char* Guid() { return guid_; }
  KrSlot GuidSize() const { return sizeof guid_; }
  KrSlot Capacity() const { return static_cast<KrSlot>(capacity_); }

 private:
  size_t capacity_;
  std::vector<std::vector<char>> texts_;
  char guid_[40];
};

struct AccountStatusReply : ReplyBuffers {
  explicit AccountStatusReply(const std::string& guid, size_t capacity = 256, char fill = 0);
  int Fetch() { return KrGetAccountStatus(&record); }
  KRACCOUNT_STATUS_RESULT record{};
};

struct SendInfoReply : ReplyBuffers {
  explicit SendInfoReply(const std::string& guid, size_t capacity = 256, char fill = 0);
  // KrGetStatusSendMessageInfo, or another export of the same record (KrAddScheduledStatus ...).
  int Fetch(int (*fetch)(KRSEND_INFO_RESULT*) = KrGetStatusSendMessageInfo) {
    return fetch(&record);
  }
  KRSEND_INFO_RESULT record{};
};

struct MessageStatusReply : ReplyBuffers {
  explicit MessageStatusReply(const std::string& guid, size_t capacity = 256, char fill = 0);
  int Fetch() { return KrGetMessageStatus(&record); }
  KRMESSAGE_STATUS_RESULT record{};
};

struct ErrorReply : ReplyBuffers {
  explicit ErrorReply(const std::string& guid, size_t capacity = 256, char fill = 0);
  int Fetch() { return KrGetStatusError(&record); }
  KRSTATUS_ERROR_RESULT record{};
};

// The core's last error as "number text".
std::string LastErrorText();

}  // namespace clientcore::caller
