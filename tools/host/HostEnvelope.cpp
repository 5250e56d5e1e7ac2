#include "tools/host/HostEnvelope.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "common/shared/KrMessage/CKrMessage.h"
#include "foundation/time/CSmartTime.h"

namespace krhost {

std::string NewEntryId() {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  char text[64];
  std::snprintf(text, sizeof text, "0000HOST%016llX%08X%04X", static_cast<unsigned long long>(now),
                static_cast<unsigned>(getpid()), ++counter & 0xFFFFu);
  return text;
}

std::string BuildSmsEnvelope(const HostCommand& command, const std::string& entryId,
                             const std::string& sender) {
  CKrMessage message;
  // As a mail item would: its own entry id, the folder it sits in, and a global id that stays
  // when the item moves (the engine finds a message handed in again by these).
  message.SetEntryId(entryId);
  message.SetParentEntryId(kHostFolderEntryId);
  message.SetGlobalId("G" + entryId);
  message.SetText(command.text);
  if (!sender.empty()) message.SetSenderMsisdn(sender);
  message.SetMessageType(CKrMessage::kMessageTypeSms);
  for (const std::string& number : command.recipients) {
    auto recipient = std::make_unique<CMsgRecipient>(number, number, number, 0, "", "");
    if (message.AddRecipient(recipient.get(), RECIPIENTS_TO) == S_OK) recipient.release();
  }
  if (command.scheduled) {
    CSmartTime due;
    due.Add(0, 0, 0, static_cast<int>(command.delaySeconds), 0);
    message.SetSendDate(due.GetFileTime());
  }
  message.SetStatus(MSGSTATUS_PENDING, 1);
  return message.GetXmlText();
}

std::string WithText(const std::string& envelope, const std::string& text) {
  CKrMessage message(envelope);
  message.SetText(text);
  return message.GetXmlText();
}

}  // namespace krhost
