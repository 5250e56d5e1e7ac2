// Feeds arbitrary bytes to the ELF section reader and the version records. The first byte picks
// the form: the bytes as a whole file, or the bytes as the "kr_version" record inside a small
// well-formed ELF file, so the record reader is reached without the fuzzer learning ELF first.
// Every version block read must answer its queries inside its own size.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_root.h"
#include "platform/module/elf_section.h"
#include "platform/module/version_info.h"

namespace {

std::string g_file;

template <typename T>
void Append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 64-bit ELF file of this machine's byte order: sections null, ".shstrtab" and "kr_version".
std::string ElfWithRecord(const std::string& record) {
  const std::string names("\0.shstrtab\0kr_version\0", 22);
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 3;
  header.e_shstrndx = 1;
  const std::uint64_t names_at = sizeof(Elf64_Ehdr);
  const std::uint64_t record_at = names_at + names.size();
  header.e_shoff = record_at + record.size();
  std::string out;
  Append(out, header);
  out += names;
  out += record;
  Elf64_Shdr null_section{};
  Append(out, null_section);
  Elf64_Shdr names_section{};
  names_section.sh_name = 1;
  names_section.sh_type = SHT_STRTAB;
  names_section.sh_offset = names_at;
  names_section.sh_size = names.size();
  Append(out, names_section);
  Elf64_Shdr record_section{};
  record_section.sh_name = 11;
  record_section.sh_type = SHT_PROGBITS;
  record_section.sh_offset = record_at;
  record_section.sh_size = record.size();
  Append(out, record_section);
  return out;
}

void Query(const std::vector<char>& block, const char* path) {
  LPVOID value = nullptr;
  UINT length = 0xdeadbeef;
  if (!VerQueryValueA(block.data(), path, &value, &length)) return;
  const char* begin = block.data();
  const char* p = static_cast<const char*>(value);
  if (p < begin || p + length > begin + block.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = kr_fuzz::ScratchRoot() + "/module.so";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string file = data[0] % 2 ? ElfWithRecord(bytes) : bytes;
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  std::string section;
  DWORD error = 0xdeadbeef;
  if (platform::ReadElfSection(g_file, "kr_version", section, error)) {
    if (error != ERROR_SUCCESS || section.size() > platform::kMaxElfSectionSize) __builtin_trap();
  } else if (error == ERROR_SUCCESS) {
    __builtin_trap();
  }
  (void)platform::ReadElfSection(g_file, ".shstrtab", section, error);

  DWORD handle = 0xdeadbeef;
  const DWORD needed = GetFileVersionInfoSizeA(g_file.c_str(), &handle);
  if (needed == 0) return 0;
  std::vector<char> block(needed);
  if (!GetFileVersionInfoA(g_file.c_str(), 0, needed, block.data())) __builtin_trap();
  Query(block, "\\");
  Query(block, "\\VarFileInfo\\Translation");
  LPVOID translation = nullptr;
  UINT length = 0;
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &length) &&
      length == sizeof(DWORD)) {
    DWORD t = 0;
    std::memcpy(&t, translation, sizeof t);
    char path[64];
    for (const char* name : {"FileVersion", "ProductName", "CompanyName", "Comments"}) {
      std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s", t & 0xFFFFu, t >> 16,
                    name);
      Query(block, path);
    }
  }
  return 0;
}
