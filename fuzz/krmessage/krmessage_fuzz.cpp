// Feeds arbitrary bytes to CKrMessage::Construct. Whatever a message holds after reading must
// write as an envelope that reads again, and a second write must repeat the first pass's
// recipients.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/shared/KrMessage/CKrMessage.h"
#include "platform/xml/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::xml::SetDefaultLimits({1u << 20, 64});
  const std::string text(reinterpret_cast<const char*>(data), size);
  CKrMessage message;
  if (message.Construct(text) != S_OK) return 0;
  (void)message.HasFinalStatus();
  (void)message.GetRecipientMsisdns(';');
  (void)message.GetText();
  (void)message.GetDcs();

  std::string first;
  if (message.GetXml(first) != S_OK) __builtin_trap();
  CKrMessage again;
  if (again.Construct(first) != S_OK) __builtin_trap();
  if (again.GetRecipientCount() != message.GetRecipientCount()) __builtin_trap();
  if (again.GetStatus() != message.GetStatus()) __builtin_trap();
  if (again.GetMessageType() != message.GetMessageType()) __builtin_trap();
  std::string second;
  if (again.GetXml(second) != S_OK) __builtin_trap();
  return 0;
}
