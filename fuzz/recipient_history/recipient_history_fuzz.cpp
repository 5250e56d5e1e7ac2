// Feeds arbitrary bytes as the recipient history file to CAutoCompleteHistory, which loads it,
// takes one new text and saves when it goes, as a composer does. Saving must keep every text the
// load read, in its order, before the new one; the saved file must read back whole.
//
// The file's counts and lengths reach 32 bits, which inputs of a few kilobytes cannot back: those
// claims are covered by the reader's rule that nothing is sized by a count (corpus/count-beyond-
// the-file.dat claims 0x7FFFFFFF texts).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "fuzz/common/fuzz_root.h"

namespace {

namespace fs = std::filesystem;

std::string g_folder;

std::vector<std::string> Texts(const CAutoCompleteHistory& history) {
  std::vector<std::string> out;
  for (INT_PTR i = 0; i < history.GetSize(); ++i)
    out.emplace_back(static_cast<LPCTSTR>(history.GetAt(i)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = kr_fuzz::ScratchRoot() + "/history";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ignored;
  fs::remove_all(g_folder, ignored);
  fs::create_directories(g_folder);
  const std::string path = g_folder + "/autocomplete.dat";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const CString added("Fuzz Added <+4790000099>");
  std::vector<std::string> read;
  {
    CAutoCompleteHistory history{CString(path.c_str())};
    read = Texts(history);
    history.Add(added);
  }  // saved here
  CAutoCompleteHistory again{CString(path.c_str())};
  const std::vector<std::string> saved = Texts(again);
  if (saved.size() < read.size()) __builtin_trap();
  for (std::size_t i = 0; i < read.size(); ++i)
    if (saved[i] != read[i]) __builtin_trap();
  bool found = false;
  for (const std::string& text : saved) found = found || text == static_cast<LPCTSTR>(added);
  if (!found) __builtin_trap();
  return 0;
}
