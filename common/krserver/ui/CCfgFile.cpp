#include "common/krserver/ui/CCfgFile.h"

#include <cstdlib>

#include "platform/controls/message_box.h"

namespace {

// One line without its line end: LF, or CR LF (the files are written on Windows; on Linux the
// CR would otherwise stay on every value and on the last key).
bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(text.substr(start, comma - start));
  fields.push_back(text.substr(start));
  return fields;
}

// "%d" as the dialogs read each number: leading blanks and a sign allowed; anything else is 0.
LONG ReadNumber(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : static_cast<LONG>(value);
}

}  // namespace

CCfgFile::~CCfgFile() {
  Close();
}

int CCfgFile::Open(const std::string& path) {
  Close();
  // What an earlier file gave goes: its lines would otherwise pair with this file's keys. The
  // values stay after Close, since the dialogs read them while they draw.
  m_lines.clear();
  m_values.clear();
  m_file = std::fopen(path.c_str(), "rb");
  m_open = m_file != nullptr;
  if (m_open) return 0;
  const std::string text = "The layout file \"" + path + "\" could not be opened.";
  MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
  return 1;
}

int CCfgFile::Read() {
  if (!m_open) return 1;
  std::string line;
  std::vector<std::string> keys;
  if (ReadLine(m_file, line)) keys = SplitAtCommas(line);
  while (ReadLine(m_file, line)) m_lines.push_back(line);
  // Keys and lines pair as far as the lines go; keys beyond the last line read empty.
  for (size_t i = 0; i < keys.size() && i < m_lines.size(); ++i) m_values[keys[i]] = m_lines[i];
  return 0;
}

int CCfgFile::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_open = false;
  return 0;
}

std::string CCfgFile::GetValue(int index) const {
  auto it = m_values.find(std::to_string(index));
  return it == m_values.end() ? std::string() : it->second;
}

RECT CCfgFile::GetRect(int index) const {
  const std::vector<std::string> parts = SplitAtCommas(GetValue(index));
  LONG numbers[4] = {};
  for (size_t i = 0; i < 4 && i < parts.size(); ++i) numbers[i] = ReadNumber(parts[i]);
  return RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
}
