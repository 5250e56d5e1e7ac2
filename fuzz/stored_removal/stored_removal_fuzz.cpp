// Feeds arbitrary bytes as a stored removal ("msg2.remove", after two stored messages "msg0.xml"
// and "msg1.xml") to the message cache as it loads its folder at the engine's start. A removal
// that is not "<mask digits>\n<text>" is set aside under a ".bad" name, never dropped unread; the
// messages it does not remove stay loaded.
//
// The reader takes the whole file; inputs of a few kilobytes cover the mask line's rules and the
// envelope reader has a fuzz target of its own (krmessage).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/krserver/cache/CMsgCache.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "fuzz/common/fuzz_root.h"

namespace {

namespace fs = std::filesystem;

std::string g_messages[2];

std::string Envelope(const std::string& guid, const std::string& entry_id, int high, int low) {
  CKrMessage m;
  m.SetGuid(guid);
  m.SetMsgId(high, low);
  m.SetEntryId(entry_id);
  m.SetText("hello");
  m.SetSenderMsisdn("+4790000000");
  m.AddRecipient(new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "", ""), 0);
  m.SetStatus(MSGSTATUS_PENDING, 1);
  return m.GetXmlText();
}

void Write(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

// "<1 to 10 digits>\n...": what the cache writes and carries out.
bool WellFormed(const std::string& text) {
  const std::size_t newline = text.find('\n');
  return newline != std::string::npos && newline >= 1 && newline <= 10 &&
         std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(newline),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_messages[0] = Envelope("{00000000-0000-0000-0000-00000000000A}", "ea", 0, 0);
  g_messages[1] = Envelope("{00000000-0000-0000-0000-00000000000B}", "eb", 4, 5);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string removal(reinterpret_cast<const char*>(data), size);
  std::string folder;
  {
    CMsgCache probe;
    folder = probe.GetCacheFolder();
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  for (int i = 0; i < 2; ++i)
    Write(folder + "msg" + std::to_string(i) + ".xml", g_messages[i].data(), g_messages[i].size());
  Write(folder + "msg2.remove", removal.data(), removal.size());

  DWORD count = 0;
  {
    CMsgCache cache;
    cache.Serialize(0);
    cache.GetMsgCount(&count);
  }
  if (count > 2) __builtin_trap();
  if (!WellFormed(removal) && !fs::exists(folder + "msg2.remove.bad") &&
      !fs::exists(folder + "msg2.remove"))
    __builtin_trap();  // dropped without being carried out or set aside
  return 0;
}
