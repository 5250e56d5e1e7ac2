/*
 * Finds a section by name in an ELF file using plain positioned reads and copies its bytes out.
 * The entry function opens the file, checks its identification bytes and picks the 32-bit or
 * 64-bit header layout; the search template then goes from file header to name table to the
 * matching section. Offsets and sizes taken from the headers are checked against the file size
 * measured at the start before they are used for a read or an allocation.
 */
#include "platform/module/elf_section.h"

#include "platform/base/errors.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

  // Reads exactly `size` bytes at `offset`; false when the file is shorter.
  bool ReadAt(uint64_t offset, size_t size, void* out) const {
    // A read may return less than asked, so the loop goes on from where it stopped. An interrupted
    // call is retried, and end of file before the last byte is a failure. A size of zero succeeds
    // without reading.
    auto* p = static_cast<char*>(out);
    while (size > 0) {
      const ssize_t n = pread(fd_, p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

template <typename Ehdr, typename Shdr>
bool FindSection(const File& file, uint64_t file_size, const std::string& name, std::string& bytes,
                 DWORD& error, size_t max_size) {
  // Set first, so every plain "return false" below reports a malformed file; the other outcomes
  // overwrite it.
  error = ERROR_BAD_FORMAT;
  Ehdr header;
  if (!file.ReadAt(0, sizeof header, &header)) return false;
  if (header.e_shoff == 0) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return false;
  }
  // Entries are read in steps of sizeof(Shdr), so a table with another entry size can't be walked.
  if (header.e_shentsize != sizeof(Shdr)) return false;
  auto read_section = [&](uint64_t index, Shdr& section) {
    // Subtracting and dividing instead of multiplying the index keeps a huge index from
    // overflowing. With 64-byte entries, a 1000-byte file and a table at 808, 192 / 64 allows
    // indexes 0 to 2.
    return header.e_shoff <= file_size && index < (file_size - header.e_shoff) / sizeof(Shdr) &&
           file.ReadAt(header.e_shoff + index * sizeof(Shdr), sizeof(Shdr), &section);
  };
  // Large section counts and string-table indexes live in section 0.
  uint64_t count = header.e_shnum;
  uint64_t names_index = header.e_shstrndx;
  if (count == 0 || names_index == SHN_XINDEX) {
    Shdr first;
    if (!read_section(0, first)) return false;
    if (count == 0) count = first.sh_size;
    if (names_index == SHN_XINDEX) names_index = first.sh_link;
  }
  if (count == 0 || count > file_size / sizeof(Shdr) || names_index >= count) return false;
  Shdr names;
  if (!read_section(names_index, names) || names.sh_type == SHT_NOBITS ||
      names.sh_offset > file_size || names.sh_size > file_size - names.sh_offset ||
      names.sh_size > kMaxElfSectionSize)
    return false;
  std::vector<char> table(names.sh_size + 1, '\0');  // the extra zero ends a cut last name
  if (!file.ReadAt(names.sh_offset, names.sh_size, table.data())) return false;

  // Section 0 is the reserved null entry, so the search starts at 1.
  for (uint64_t i = 1; i < count; ++i) {
    Shdr section;
    if (!read_section(i, section)) return false;
    // The comparison stops at the name's terminating zero. A name offset outside the table skips
    // that section without failing the whole search.
    if (section.sh_name >= names.sh_size || name != &table[section.sh_name]) continue;
    // Such a section occupies no file bytes, so it ends the search as not found. The first section
    // with the wanted name decides.
    if (section.sh_type == SHT_NOBITS) break;
    if (section.sh_offset > file_size || section.sh_size > file_size - section.sh_offset ||
        section.sh_size > max_size)
      return false;
    bytes.assign(section.sh_size, '\0');
    if (!file.ReadAt(section.sh_offset, section.sh_size, bytes.data())) return false;
    error = ERROR_SUCCESS;
    return true;
  }
  error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  return false;
}

}  // namespace

bool ReadElfSection(const std::string& path, const std::string& name, std::string& bytes,
                    DWORD& error, size_t max_size) {
  File file(path);
  if (file.fd() < 0) {
    // errno is read before the File destructor or another call can change it.
    error = Win32ErrorFromErrno(errno);
    return false;
  }
  struct stat info;
  if (fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = ERROR_BAD_FORMAT;
    return false;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  unsigned char ident[EI_NIDENT];
  if (!file.ReadAt(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    error = ERROR_BAD_FORMAT;
    return false;
  }
  const unsigned char host_order =
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      ELFDATA2LSB;
#else
      ELFDATA2MSB;
#endif
  // The headers are read straight into host structures with no byte swapping, so the file's order
  // must equal the machine's.
  if (ident[EI_DATA] != host_order) {
    error = ERROR_BAD_FORMAT;
    return false;
  }
  if (ident[EI_CLASS] == ELFCLASS64)
    return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, size, name, bytes, error, max_size);
  if (ident[EI_CLASS] == ELFCLASS32)
    return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, size, name, bytes, error, max_size);
  error = ERROR_BAD_FORMAT;
  return false;
}

}  // namespace platform
