/*
 * Turns stored messages into text lines and back, and does the whole-file reading and atomic
 * writing for the data folder. FormatMessages and ParseMessages are mirror images tied together by
 * field position, so a change to one needs the same change in the other. The file functions know
 * nothing of the format; callers format first and then write, or read first and then parse.
 */
#include "tools/msgserver/message_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

// Must equal the number of entries FormatMessages writes; ParseMessages rejects lines with any
// other count and addresses the fields by fixed index.
constexpr size_t kFieldCount = 19;

// Items are escaped before joining, so that a ";" inside one can be told from the separator.
std::string EscapeList(const std::vector<std::string>& items) {
  std::vector<std::string> escaped;
  for (const std::string& item : items) escaped.push_back(EscapeField(item));
  return Join(escaped, ";");
}

}  // namespace

std::string FormatMessages(const std::vector<StoredMessage>& messages) {
  std::string out;
  for (const StoredMessage& m : messages) {
    std::vector<std::string> f = {std::to_string(m.id),
                                  EscapeField(m.account),
                                  EscapeField(m.kind),
                                  EscapeField(m.guid),
                                  EscapeField(m.originator),
                                  EscapeField(m.truncate_mode),
                                  EscapeField(m.flash_mode),
                                  std::to_string(m.units),
                                  m.scheduled ? "1" : "0",
                                  m.listed ? "1" : "0",
                                  std::to_string(m.schedule_option),
                                  EscapeField(m.send_time),
                                  EscapeField(m.expiry_time),
                                  std::to_string(m.sent_at_ms),
                                  EscapeField(m.final_label),
                                  EscapeField(m.final_text),
                                  EscapeList(m.recipients),
                                  "v1",
                                  EscapeField(m.text)};
    out += Join(f, ",") + "\n";
  }
  return out;
}

std::vector<StoredMessage> ParseMessages(const std::string& text,
                                         std::vector<std::string>* errors) {
  std::vector<StoredMessage> out;
  int line_no = 0;
  for (const std::string& line : SplitAll(text, "\n")) {
    ++line_no;
    if (line.empty()) continue;
    std::vector<std::string> f = SplitFields(line, kFieldCount);
    StoredMessage m;
    // The size test comes first because the later operands index into `f`. Field 17 is the format
    // mark "v1"; a line with another mark is reported rather than misread.
    bool ok = f.size() == kFieldCount && f[17] == "v1" && ParseInt64(f[0], &m.id) &&
              ParseInt64(f[7], &m.units) && ParseInt64(f[10], &m.schedule_option) &&
              ParseInt64(f[13], &m.sent_at_ms);
    if (!ok) {
      if (errors) errors->push_back("messages line " + std::to_string(line_no) + " unreadable");
      continue;
    }
    m.account = UnescapeField(f[1]);
    m.kind = UnescapeField(f[2]);
    m.guid = UnescapeField(f[3]);
    m.originator = UnescapeField(f[4]);
    m.truncate_mode = UnescapeField(f[5]);
    m.flash_mode = UnescapeField(f[6]);
    m.scheduled = f[8] == "1";
    m.listed = f[9] == "1";
    m.send_time = UnescapeField(f[11]);
    m.expiry_time = UnescapeField(f[12]);
    m.final_label = UnescapeField(f[14]);
    m.final_text = UnescapeField(f[15]);
    m.recipients.clear();
    // An empty field stands for an empty list, so it is not split.
    if (!f[16].empty())
      for (const std::string& r : SplitAll(f[16], ";")) m.recipients.push_back(UnescapeField(r));
    m.text = UnescapeField(f[18]);
    out.push_back(std::move(m));
  }
  return out;
}

// Readers of `path` see the old content or the new, never a part. Calls for the same path must not
// overlap, since they would share one temporary file.
bool WriteFileAtomic(const std::string& path, const std::string& content, int mode) {
  std::string tmp = path + ".tmp";
  // The temporary file sits in the same folder because rename cannot cross file systems. O_TRUNC
  // clears what an interrupted run left, and O_NOFOLLOW refuses a symbolic link at that name. The
  // mode counts only when the file is created.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from `done`; an interrupted call
  // is simply repeated.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file. The descriptor is closed even when fsync failed.
  bool ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// On false `content` is left untouched, which lets a caller treat a missing file as "keep the
// defaults".
bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *content = ss.str();
  return true;
}

}  // namespace msgserver
