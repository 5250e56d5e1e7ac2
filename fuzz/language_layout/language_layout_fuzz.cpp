// Feeds arbitrary text as a language file ("*.lang", first byte even) to the text table, which
// then looks up the file's own keys and a few others with placeholders and mnemonics; or as a
// layout file ("firststart.cfg", "about.cfg", first byte odd) to the layout reader, whose values
// the dialogs read by number as rectangles.
//
// Neither reader has a limit of its own below the file system's: inputs of a few kilobytes cover
// every rule of both formats.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "common/krserver/ui/CCfgFile.h"
#include "foundation/strings/KrLanguageTable.h"
#include "fuzz/common/fuzz_root.h"

namespace {

std::string g_language, g_layout;

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Language(const std::uint8_t* data, std::size_t size) {
  Write(g_language, data, size);
  KrLanguageTable table;
  table.SetLogMissing(1);
  try {
    table.Load(g_language);
  } catch (...) {
    return;
  }
  // The file's own keys (the text before "=" of each line), then some it may lack.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0, looked = 0;
  while (start < text.size() && looked < 16) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      const std::string key = line.substr(0, equals);
      table.Lookup(key, "default");
      table.GetMnemonic(key, "&Default");
      table.LookupFormat(key, KrPlaceholderList("name", "Ann").Add("count", "<count>"), "<name>");
      ++looked;
    }
    start = end + 1;
  }
  table.Lookup("no such key", "a<newline>b");
  table.GetMnemonic("", "");
  table.LookupFormat("", KrPlaceholderList("", "x"), "<><>");
}

void Layout(const std::uint8_t* data, std::size_t size) {
  Write(g_layout, data, size);
  CCfgFile file;
  if (file.Open(g_layout) != 0) __builtin_trap();
  file.Read();
  file.Close();
  for (int index = -1; index <= 20; ++index) {
    file.GetValue(index);
    file.GetRect(index);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_language = kr_fuzz::ScratchRoot() + "/fuzz.lang";
  g_layout = kr_fuzz::ScratchRoot() + "/firststart.cfg";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0)
    Language(data + 1, size - 1);
  else
    Layout(data + 1, size - 1);
  return 0;
}
