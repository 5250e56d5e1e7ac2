// A layout file of the welcome and about dialogs ("firststart.cfg", "about.cfg" in the install
// root): a key line of comma-separated keys, then one value line per key in the same order. The
// dialogs ask for values by the key's decimal number and read them as rectangles
// "left,top,right,bottom" in client pixels, so a branded installation can move its texts.
//
// Results follow the file reader's rule: 0 success, 1 failure. Owned by one dialog.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/base/types.h"

class CCfgFile {
 public:
  CCfgFile() = default;
  ~CCfgFile();
  CCfgFile(const CCfgFile&) = delete;
  CCfgFile& operator=(const CCfgFile&) = delete;

  // Opens the file for reading, forgetting what an earlier file gave; on failure shows one
  // file-error box naming it and answers 1. The values read stay readable after Close.
  int Open(const std::string& path);
  // Reads the key line and the value lines and pairs them in order (a repeated key keeps its
  // later line); 1 when the file is not open.
  int Read();
  int Close();

  // The value of the key "%d" of the index; empty when the key is missing or has no line.
  std::string GetValue(int index) const;
  // The value as "%d,%d,%d,%d"; each number that is missing or unreadable is 0.
  RECT GetRect(int index) const;

 private:
  FILE* m_file = nullptr;
  bool m_open = false;
  std::vector<std::string> m_lines;
  std::map<std::string, std::string> m_values;
};
