// The HTML session log: one file per run, "<name><n>.htm" with n from 0 to 9 in the folder
// "Korvanta" of the user's private temporary folder; when all ten numbers are taken the series
// starts again at 0. Entries are coloured by kind: 0 header lines, 1-4 ordinary traces (green),
// 5 and 7 failures (red), 6 send-loop steps (blue), 8 and 9 session start and end (purple).
//
// Every text is HTML-escaped before it reaches the file, and each entry is written in one piece
// under the log's lock, so entries of different threads never interleave. The folder is private
// (0700, ours); files are opened without following links and a fresh session file is created
// exclusively.
#pragma once

#include <mutex>
#include <string>

class KrHtmlLog {
 public:
  explicit KrHtmlLog(std::string name);
  virtual ~KrHtmlLog();
  KrHtmlLog(const KrHtmlLog&) = delete;
  KrHtmlLog& operator=(const KrHtmlLog&) = delete;

  // Stores both; enabling a named log opens a fresh session file.
  void Enable(bool enabled, int maxLevel);
  // Writes the text (escaped) in the kind's colour. Kinds above the maximum level are dropped
  // unless they are 5 to 9. Returns the number of characters written, 0 when nothing was.
  int Write(int kind, const std::string& text);
  // Whether an entry of the kind would be written now (enabled, and the kind passes the level).
  bool Takes(int kind) const;
  // Writes markup the log composes itself (header lines); values inside must be escaped already.
  int WriteMarkup(int kind, const std::string& html);
  // Chooses the session file, makes the folder, opens the file and writes the session-start line.
  // With deleteFirst the chosen file is removed first and created anew.
  bool OpenSessionFile(bool deleteFirst);
  // Writes the session-end line and closes the file.
  void CloseSessionFile();

  std::string GetSessionPath() const;
  bool IsOpen() const;

  // "&", "<", ">" and the double quote as entities.
  static std::string Escape(const std::string& text);

 private:
  bool Passes(int kind) const;
  // The entry in the kind's markup, the body escaped first when asked; CR LF line ends.
  int WriteLocked(int kind, const std::string& body, bool escape);
  bool OpenLocked(bool deleteFirst);
  void CloseLocked();
  std::string SessionStamp(const char* what) const;

  mutable std::mutex m_lock;
  std::string m_name;
  bool m_enabled = false;
  std::string m_path;
  int m_maxLevel = 1;
  int m_fd = -1;
};
