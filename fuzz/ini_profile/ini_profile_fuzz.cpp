// Writes arbitrary bytes as a profile file and reads every section and key back through the
// profile functions, with small buffers and overflow markers; then sets one key and reads it.
// All files live in a private folder made once per process (KR_ROOT points there too).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_root.h"
#include "platform/base/profile.h"

namespace {

std::string g_file;

// The zero-separated list a profile call answered.
std::vector<std::string> SplitList(const std::vector<char>& buffer, DWORD n) {
  std::vector<std::string> out;
  std::string current;
  for (DWORD i = 0; i < n; ++i) {
    if (buffer[i] == '\0') {
      out.push_back(current);
      current.clear();
    } else {
      current += buffer[i];
    }
  }
  return out;
}

// Calls GetPrivateProfileStringA into a buffer of `size` bytes with a marker byte after it.
DWORD Read(const char* section, const char* key, DWORD size, std::vector<char>* buffer) {
  buffer->assign(size + 1, '\xbd');
  const DWORD n =
      GetPrivateProfileStringA(section, key, "dflt", buffer->data(), size, g_file.c_str());
  if (static_cast<unsigned char>((*buffer)[size]) != 0xbd) __builtin_trap();
  if (size > 0 && n >= size) __builtin_trap();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = kr_fuzz::ScratchRoot() + "/fuzz.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const DWORD small = 1 + data[0] % 16;
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  std::vector<char> buffer;
  const DWORD n = Read(nullptr, nullptr, 1 << 16, &buffer);
  std::vector<std::string> sections = SplitList(buffer, n);
  Read(nullptr, nullptr, small, &buffer);
  if (sections.size() > 32) sections.resize(32);
  for (const std::string& section : sections) {
    const DWORD k = Read(section.c_str(), nullptr, 1 << 16, &buffer);
    std::vector<std::string> keys = SplitList(buffer, k);
    if (keys.size() > 32) keys.resize(32);
    for (const std::string& key : keys) {
      Read(section.c_str(), key.c_str(), 4096, &buffer);
      Read(section.c_str(), key.c_str(), small, &buffer);
      (void)GetPrivateProfileIntA(section.c_str(), key.c_str(), -7, g_file.c_str());
    }
  }
  // A key that was set reads back as set, whatever else the file holds.
  if (!WritePrivateProfileStringA("FuzzSection", "FuzzKey", "written", g_file.c_str())) return 0;
  Read("FuzzSection", "FuzzKey", 64, &buffer);
  if (std::strcmp(buffer.data(), "written") != 0) __builtin_trap();
  return 0;
}
