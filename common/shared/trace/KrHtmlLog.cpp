/*
 * Appends coloured HTML entries to a numbered session file, opening it on the first entry if need
 * be. Public methods take the lock and pass on to the private ones, which expect it to be held;
 * the mutex is not recursive, so a private method must not call a public one that locks. Opening
 * and closing write their own start and end lines through WriteLocked, which itself may open the
 * file, so the moment at which m_fd changes matters in both.
 */
#include "common/shared/trace/KrHtmlLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/shared/Utils/XmlText.h"
#include "platform/base/date_format.h"
#include "platform/base/filetime.h"
#include "platform/base/paths.h"

namespace {

constexpr int kMaxSessions = 10;
// Measured in bytes with the markup included, before carriage returns are added.
constexpr size_t kEntryLimit = 8192;

// lstat does not follow links, so a link whose target is gone still counts as a taken name.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The file is text in the Windows sense: every line feed is preceded by a carriage return.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// The markup around an entry of a kind.
struct EntryFrame {
  const char* open;
  const char* close;
};

// Kind 0 gets no colour because its callers bring their own markup; kinds 1 to 4 fall to the
// default.
EntryFrame FrameOf(int kind) {
  switch (kind) {
    case 0:
      return {"", "<br>\n"};
    case 5:
    case 7:
      return {"<font color=\"#ff0000\">", "</font><br>"};
    case 6:
      return {"<font color=\"#0000ff\">", "</font><br>"};
    case 8:
    case 9:
      return {"<html>\n<font color=\"#800080\"><b>", "</b></font>"};
    default:
      return {"<font color=\"#008000\">", "</font><br>"};
  }
}

// A single write may take only part of the data, so the loop goes on from what was done and
// retries after a signal. On false, part of the data may already be in the file.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

KrHtmlLog::KrHtmlLog(std::string name) : m_name(std::move(name)) {}

KrHtmlLog::~KrHtmlLog() {
  // An exception leaving a destructor would end the process.
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseLocked();
  } catch (...) {
  }
}

std::string KrHtmlLog::Escape(const std::string& text) {
  return EscapeMarkup(text);
}

void KrHtmlLog::Enable(bool enabled, int maxLevel) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_enabled = enabled;
  m_maxLevel = maxLevel;
  // Both settings must be stored first: the session-start line passes through the same filter and
  // would be dropped while m_enabled is false. Enabling again ends the current file and starts
  // another.
  if (!m_name.empty() && enabled) OpenLocked(true);
}

bool KrHtmlLog::Passes(int kind) const {
  // With a maximum of 2, kind 3 is dropped but kind 6 passes; when the log is disabled, nothing
  // does.
  if (kind > m_maxLevel && !(kind >= 5 && kind <= 9)) return false;
  return m_enabled;
}

bool KrHtmlLog::Takes(int kind) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return Passes(kind);
}

int KrHtmlLog::Write(int kind, const std::string& text) {
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    // Escaped only when it is written: a dropped kind costs nothing.
    return WriteLocked(kind, text, true);
  } catch (...) {
    return 0;
  }
}

int KrHtmlLog::WriteMarkup(int kind, const std::string& html) {
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    return WriteLocked(kind, html, false);
  } catch (...) {
    return 0;
  }
}

int KrHtmlLog::WriteLocked(int kind, const std::string& body, bool escape) {
  if (!Passes(kind)) return 0;
  // Opening writes the session-start line, which comes first.
  if (m_fd < 0 && !OpenLocked(false)) return 0;
  // An empty body writes nothing, although the call may already have opened the file.
  if (m_fd < 0 || body.empty()) return 0;
  const EntryFrame frame = FrameOf(kind);
  std::string entry;
  // Allows an eighth more for entities and 48 bytes for the frame: a body of 800 bytes reserves
  // 948.
  entry.reserve(std::min(kEntryLimit, body.size() + body.size() / 8 + 48));
  entry += frame.open;
  if (escape) {
    AppendEscapedMarkup(entry, body);
  } else {
    entry += body;
  }
  entry += frame.close;
  // One entry is bounded; a longer one is cut there.
  if (entry.size() > kEntryLimit) entry.resize(kEntryLimit);
  if (entry.find('\n') != std::string::npos) entry = WithCrLf(entry);
  if (!WriteAll(m_fd, entry)) return 0;
  return static_cast<int>(entry.size());
}

std::string KrHtmlLog::SessionStamp(const char* what) const {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char date[128] = {};
  // Without a date the stamp still carries the time.
  if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &now, nullptr, date, sizeof date) == 0) {
    date[0] = '\0';
  }
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u.%03u", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds);
  return std::string("--- ") + what + " : " + date + " " + clock + " ---";
}

bool KrHtmlLog::OpenSessionFile(bool deleteFirst) {
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    return OpenLocked(deleteFirst);
  } catch (...) {
    return false;
  }
}

bool KrHtmlLog::OpenLocked(bool deleteFirst) {
  if (m_name.empty()) return false;
  const std::string temp = platform::PrivateTempDir();
  if (temp.empty()) return false;
  const std::string folder = platform::JoinPath(temp, "Korvanta");
  if (!platform::EnsurePrivateDir(folder)) return false;

  auto candidate = [&](int n) {
    return platform::JoinPath(folder, m_name + std::to_string(n) + ".htm");
  };
  // Takes the lowest free number, so with 0, 1 and 3 present it picks 2.
  int chosen = 0;
  while (chosen < kMaxSessions && Exists(candidate(chosen))) ++chosen;
  if (chosen >= kMaxSessions) {
    for (int n = 0; n < kMaxSessions; ++n) ::unlink(candidate(n).c_str());
    chosen = 0;
  }
  const std::string path = candidate(chosen);

  int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (deleteFirst) {
    // The old file gets its end line before the new one is created.
    CloseLocked();
    ::unlink(path.c_str());
    // Opening then fails if something has appeared under the name since the unlink.
    flags |= O_EXCL;
  }
  if (m_fd >= 0) return true;
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return false;
  // Has to be set before the start line is written; otherwise WriteLocked would find no open file
  // and call back into this method without end.
  m_fd = fd;
  m_path = path;
  WriteLocked(8, SessionStamp("Session Start"), true);
  return true;
}

void KrHtmlLog::CloseSessionFile() {
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseLocked();
  } catch (...) {
  }
}

void KrHtmlLog::CloseLocked() {
  if (m_fd < 0) return;
  // Written while the descriptor is still open; with m_fd at -1, WriteLocked would open a new file
  // instead.
  WriteLocked(9, SessionStamp("Session Ended"), true);
  ::close(m_fd);
  m_fd = -1;
}

std::string KrHtmlLog::GetSessionPath() const {
  std::lock_guard<std::mutex> guard(m_lock);
  // Closing does not clear the path, so this still names the last file afterwards.
  return m_path;
}

bool KrHtmlLog::IsOpen() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_fd >= 0;
}
