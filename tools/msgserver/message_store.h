// Messages the server holds (sent and scheduled), and their file "messages.txt".
//
// One message per line, its fields escaped like wire fields and joined by ",". The file is
// rewritten whole (temporary file, fsync, rename) after every change, so a crash keeps either
// the old or the new state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msgserver {

struct StoredMessage {
  int64_t id = 0;
  std::string account;
  std::string kind = "sms";  // "sms" or "mms"
  std::string guid;          // request identifier the client sent (empty for scheduled changes)
  std::string originator;
  std::string truncate_mode;
  std::string flash_mode;
  std::string text;  // SMS text; for MMS the document is kept in "mms/<id>.mm7"
  std::vector<std::string> recipients;
  int64_t units = 0;       // what the send cost the account
  bool scheduled = false;  // held by the server until send_time
  bool listed = false;     // shown in scheduled lists until the client deletes it
  int64_t schedule_option = 0;
  std::string send_time;    // "YYYYMMDDHHMM", UTC
  std::string expiry_time;  // "YYYYMMDDHHMM", "999912312359" for none
  int64_t sent_at_ms = 0;   // server time the message went out; 0 while held
  std::string final_label = "Fdelivered";
  std::string final_text = "Delivered";
};

std::string FormatMessages(const std::vector<StoredMessage>& messages);
// Lines that cannot be read are reported in `errors` and skipped.
std::vector<StoredMessage> ParseMessages(const std::string& text, std::vector<std::string>* errors);

// Writes a whole file atomically: temporary file beside it, fsync, rename. False on failure.
bool WriteFileAtomic(const std::string& path, const std::string& content, int mode = 0644);
// Reads a whole file; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* content);

}  // namespace msgserver
