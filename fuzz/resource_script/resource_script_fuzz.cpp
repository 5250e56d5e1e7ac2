// Feeds arbitrary text to the resource-script reader and compiles what it accepts; every blob
// compiled must read back through the directory parser and the decoders. Scripts name no files
// that exist (the search path is empty), so only the text itself is exercised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/resources/resource_blob.h"
#include "platform/resources/templates.h"
#include "tools/krrc/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const krrc::Script script = krrc::ParseScriptText(text, "fuzz.krc", {});
    const auto blob_bytes = krrc::CompileScript(script);
    auto blob = platform::resources::ResourceBlob::Parse(blob_bytes.data(), blob_bytes.size());
    if (!blob) std::abort();  // our own compiler wrote something its reader refuses
    for (const auto& entry : blob->entries()) {
      const std::uint8_t* bytes = blob->data() + entry.offset;
      bool ok = true;
      switch (entry.type.id) {
        case 4:
          ok = platform::resources::DecodeMenu(bytes, entry.size).has_value();
          break;
        case 5:
          ok = platform::resources::DecodeDialog(bytes, entry.size).has_value();
          break;
        case 6:
          ok = platform::resources::DecodeStringBlock(bytes, entry.size).has_value();
          break;
        case 9:
          ok = platform::resources::DecodeAccelerators(bytes, entry.size).has_value();
          break;
        case 241:
          ok = platform::resources::DecodeToolbar(bytes, entry.size).has_value();
          break;
        default:
          break;
      }
      if (!ok) std::abort();
    }
  } catch (const krrc::ScriptError&) {
  }
  return 0;
}
