/*
 * Reads a resource blob into a list of entries that can be searched, and builds such a blob from
 * separate items. Parse checks the header, then each entry and its keys, and gives up on the whole
 * blob at the first inconsistency. The result points into the caller's bytes instead of copying
 * them, so those must outlive it. BuildBlob reserves the header and entries first, then appends
 * names and data and fills in their offsets.
 */
#include "platform/resources/resource_blob.h"

#include <cstring>

#include "platform/resources/byte_reader.h"

namespace platform::resources {
namespace {

// Folds only a to z; other bytes pass unchanged, whatever the locale.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Reads a number or a named key; names must end inside the blob.
bool ReadKey(std::uint32_t raw, const std::uint8_t* data, size_t size, ResourceKey& key) {
  if ((raw & kNamedFlag) == 0) {
    if (raw == 0 || raw > 0xFFFF) return false;
    key.id = static_cast<WORD>(raw);
    return true;
  }
  const size_t at = raw & ~kNamedFlag;
  // The offset may not point into the header, and the zero must be found before the blob ends. An
  // empty name is refused too, because an empty name marks a numeric key.
  if (at < kBlobHeaderSize || at >= size) return false;
  const void* end = std::memchr(data + at, 0, size - at);
  if (end == nullptr || end == data + at) return false;
  key.name.assign(reinterpret_cast<const char*>(data + at),
                  static_cast<const std::uint8_t*>(end) - (data + at));
  return true;
}

void Put32(std::vector<std::uint8_t>& out, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

ResourceKey ResourceKey::FromArgument(LPCSTR argument) {
  ResourceKey key;
  const auto raw = reinterpret_cast<ULONG_PTR>(argument);
  // A value below 0x10000 is a number carried in the pointer, so it must be recognised before the
  // argument is read as text.
  if ((raw >> 16) == 0) {
    key.id = static_cast<WORD>(raw);
    return key;
  }
  std::string text = argument;
  // At most five digits are accepted, so the sum cannot overflow. "#123" becomes 123, while "#0",
  // "#70000" and "#12a" stay names.
  if (text.size() > 1 && text[0] == '#' && text.size() <= 6) {
    unsigned long value = 0;
    bool digits = true;
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9')
        digits = false;
      else
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (digits && value > 0 && value <= 0xFFFF) {
      key.id = static_cast<WORD>(value);
      return key;
    }
  }
  key.name = Upper(std::move(text));
  return key;
}

std::optional<ResourceBlob> ResourceBlob::Parse(const void* data, size_t size) {
  ByteReader in(data, size);
  char magic[8];
  for (char& c : magic) c = static_cast<char>(in.U8());
  const std::uint32_t total = in.U32();
  const std::uint32_t count = in.U32();
  // Dividing the space avoids overflow in count times entry size: a total of 64 leaves 48 bytes,
  // so at most 2 entries.
  if (!in.ok() || std::memcmp(magic, kBlobMagic, 8) != 0 || total < kBlobHeaderSize ||
      total > size || count > (total - kBlobHeaderSize) / kBlobEntrySize)
    return std::nullopt;
  ResourceBlob blob;
  blob.data_ = static_cast<const std::uint8_t*>(data);
  blob.size_ = total;
  blob.entries_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    BlobEntry entry;
    entry.entry_offset = in.offset();
    const std::uint32_t type = in.U32(), name = in.U32();
    entry.language = in.U16();
    in.U16();
    entry.offset = in.U32();
    entry.size = in.U32();
    in.U32();
    if (!in.ok() || !ReadKey(type, blob.data_, total, entry.type) ||
        !ReadKey(name, blob.data_, total, entry.name) || entry.offset > total ||
        entry.size > total - entry.offset)
      return std::nullopt;
    blob.entries_.push_back(std::move(entry));
  }
  return blob;
}

const BlobEntry* ResourceBlob::Find(const ResourceKey& type, const ResourceKey& name,
                                    WORD language) const {
  // An entry with language 0 matches any request, so it wins over an exact match that stands later
  // in the table.
  for (const auto& entry : entries_)
    if (entry.type == type && entry.name == name &&
        (language == 0xFFFF || language == entry.language || entry.language == 0))
      return &entry;
  return nullptr;
}

std::vector<std::uint8_t> BuildBlob(const std::vector<BlobItem>& items) {
  std::vector<std::uint8_t> out(kBlobHeaderSize + kBlobEntrySize * items.size(), 0);
  std::memcpy(out.data(), kBlobMagic, 8);
  Put32(out, 12, static_cast<std::uint32_t>(items.size()));
  auto key_value = [&](const ResourceKey& key) -> std::uint32_t {
    if (key.name.empty()) return key.id;
    // The offset is taken before the name is appended. Appending may move the vector's storage,
    // which is why Put32 takes the vector and an index.
    const auto at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), key.name.begin(), key.name.end());
    out.push_back(0);
    return kNamedFlag | at;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t entry = kBlobHeaderSize + kBlobEntrySize * i;
    Put32(out, entry, key_value(items[i].type));
    Put32(out, entry + 4, key_value(items[i].name));
    out[entry + 8] = static_cast<std::uint8_t>(items[i].language);
    out[entry + 9] = static_cast<std::uint8_t>(items[i].language >> 8);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    while (out.size() % 4 != 0) out.push_back(0);
    const size_t entry = kBlobHeaderSize + kBlobEntrySize * i;
    // Recorded after the padding, so the offset is a multiple of 4: data ending at 43 puts the
    // next block at 44.
    Put32(out, entry + 12, static_cast<std::uint32_t>(out.size()));
    Put32(out, entry + 16, static_cast<std::uint32_t>(items[i].bytes.size()));
    out.insert(out.end(), items[i].bytes.begin(), items[i].bytes.end());
  }
  while (out.size() % 4 != 0) out.push_back(0);
  // The total is known only now that names, data and the final padding are in place.
  Put32(out, 8, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace platform::resources
