// The compiled resource table of one module: a pointer-free blob, so a file can be read without
// running it. Layout (little-endian):
//   header   "KRRSRC1\0", u32 total size, u32 entry count
//   entries  24 bytes each: u32 type, u32 name, u16 language, u16 zero, u32 data offset,
//            u32 data size, u32 zero. A type or name below 0x10000 is a number; one with the
//            high bit set is 0x80000000 + the offset of an upper-case name ended by a zero byte.
//   then names and resource data (each data block 4-byte aligned), in the layouts the original
//   platform gave its compiled resources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace platform::resources {

inline constexpr char kBlobMagic[8] = {'K', 'R', 'R', 'S', 'R', 'C', '1', '\0'};
inline constexpr size_t kBlobHeaderSize = 16;
inline constexpr size_t kBlobEntrySize = 24;
inline constexpr std::uint32_t kNamedFlag = 0x80000000u;

// A resource type or name: a number, or (number 0) an upper-case text.
struct ResourceKey {
  WORD id = 0;
  std::string name;

  static ResourceKey FromArgument(LPCSTR argument);  // MAKEINTRESOURCE number, "#123" or a name
  bool operator==(const ResourceKey&) const = default;
};

struct BlobEntry {
  ResourceKey type;
  ResourceKey name;
  WORD language = 0;
  std::uint32_t offset = 0;  // of the data, from the blob's start
  std::uint32_t size = 0;
  size_t entry_offset = 0;  // of the directory entry itself
};

// A checked view of a blob: every entry's name and data lie inside it.
class ResourceBlob {
 public:
  // Empty when the bytes are not a whole, consistent blob.
  static std::optional<ResourceBlob> Parse(const void* data, size_t size);

  const std::uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const std::vector<BlobEntry>& entries() const { return entries_; }
  // The first entry of that type and name (language 0 or any when `language` is 0xFFFF).
  const BlobEntry* Find(const ResourceKey& type, const ResourceKey& name,
                        WORD language = 0xFFFF) const;

 private:
  const std::uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::vector<BlobEntry> entries_;
};

// One resource for BuildBlob.
struct BlobItem {
  ResourceKey type;
  ResourceKey name;
  WORD language = 0;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> BuildBlob(const std::vector<BlobItem>& items);

}  // namespace platform::resources
