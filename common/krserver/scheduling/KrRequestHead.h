// The fields every request of the engine to the client core starts with: the account, the
// program, the language and the local address, kept alive for the export's call, and the buffer
// the export writes the new request's identifier into.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

struct KrRequestHead {
  // A request identifier is a GUID's 36 characters and the closing zero.
  static constexpr size_t kGuidSize = 37;

  std::string account;
  std::string application;
  std::string language;
  std::string address;
  char guid[kGuidSize] = {0};

  template <typename Record>
  void Fill(Record& record) {
    record.RecordSize = sizeof record;
    record.AccountID = account.c_str();
    record.ApplicationID = application.c_str();
    record.Language = language.c_str();
    record.IPAddress = address.c_str();
    record.GuidBuffer = guid;
    record.GuidBufferSize = sizeof guid;
  }

  // The identifier the export wrote.
  std::string RequestId() const { return std::string(guid, strnlen(guid, sizeof guid)); }
};
