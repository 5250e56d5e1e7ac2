#include "legacy/qbase/System/QNetBios.h"

#include <cstdio>

#include "platform/module/machine_facts.h"

int QNetBios::GetAdapterAddresses(std::string& text) {
  // The adapters come from the machine's facts (interface order), not from a NetBIOS query.
  const auto addresses = platform::GetMachineFacts()->AdapterAddresses();
  if (addresses.empty()) return 0;
  std::string running;
  for (const platform::MacAddress& address : addresses) {
    char hex[13];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    running += hex;
  }
  text = running;
  return static_cast<int>(addresses.size());
}
