// Feeds arbitrary bytes to the resource-table reader and to every decoder, as a damaged file read
// with LOAD_LIBRARY_AS_DATAFILE or a template in a caller's memory would reach them. The first
// byte picks the decoder for the rest; the table reader then decodes every entry it accepts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/resources/resource_blob.h"
#include "platform/resources/templates.h"

namespace {

void DecodeAs(int kind, const std::uint8_t* data, std::size_t size) {
  namespace res = platform::resources;
  switch (kind % 7) {
    case 0:
      res::DecodeDialog(data, size);
      break;
    case 1:
      res::DecodeMenu(data, size);
      break;
    case 2:
      res::DecodeAccelerators(data, size);
      break;
    case 3:
      res::DecodeToolbar(data, size);
      break;
    case 4:
      res::DecodeIconGroup(data, size);
      break;
    case 5:
      res::DecodeStringBlock(data, size);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A copy of exactly the rest, so any read past it is caught.
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  DecodeAs(data[0], rest.data(), rest.size());
  if (auto blob = platform::resources::ResourceBlob::Parse(rest.data(), rest.size())) {
    for (const auto& entry : blob->entries())
      for (int kind = 0; kind < 6; ++kind) DecodeAs(kind, blob->data() + entry.offset, entry.size);
  }
  return 0;
}
