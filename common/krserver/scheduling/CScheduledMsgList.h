// The engine's own copy of the server's list of scheduled messages, as the scheduled-messages page
// shows it: every entry, its recipients and the error of the list, copied out of the client
// core's result record, so the copy stays valid after that record is given back to the client
// core. The texts are copied whole and unchanged.
//
// Threads: owned and used by one thread (the page's).
#pragma once

#include <string>
#include <vector>

namespace clientcore {
struct KRSCHEDULED_LIST_RESULT;
}

class CScheduledMsgList {
 public:
  struct Recipient {
    std::string msisdn;
    std::string statusLabel;
    std::string statusText;
  };
  // One scheduled message; the texts are named after the result record's slots.
  struct Entry {
    std::string entryText9;
    std::string entryText4;
    std::string entryText5;
    std::string entryText11;
    std::string entryText10;
    int msgIdHigh = 0;
    int msgIdLow = 0;
    std::vector<Recipient> recipients;
  };

  CScheduledMsgList() = default;
  virtual ~CScheduledMsgList() = default;

  // Forgets every entry and the list's error (the error message stays).
  void Clear();
  // Clear, then a deep copy of a filled result record.
  void Assign(const clientcore::KRSCHEDULED_LIST_RESULT& result);
  // An empty list that only says the request failed.
  void AssignError();
  void SetErrorMessage(const std::string& message) { m_errorMessage = message; }

  const std::vector<Entry>& GetEntries() const { return m_entries; }
  size_t GetEntryCount() const { return m_entries.size(); }
  bool IsError() const { return m_isError; }
  size_t GetBufferLength() const { return m_bufferLength; }
  const std::string& GetErrorLabel() const { return m_errorLabel; }
  const std::string& GetErrorDescription() const { return m_errorDescription; }
  // The text a user is shown for the list's error; empty without one.
  const std::string& GetErrorMessage() const { return m_errorMessage; }

 private:
  std::vector<Entry> m_entries;
  bool m_isError = false;
  size_t m_bufferLength = 0;
  std::string m_errorLabel;
  std::string m_errorDescription;
  std::string m_errorMessage;
};
