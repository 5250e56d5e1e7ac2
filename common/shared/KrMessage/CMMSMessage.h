// An MMS message: the message text is the MM7 request body.
#pragma once

#include <string>

#include "common/shared/KrMessage/CKrMessage.h"

class CMMSMessage : public CKrMessage {
 public:
  explicit CMMSMessage(const std::string& xml = std::string()) : CKrMessage(xml) {}
  // The MM7 request body; traced at level 4.
  std::string GetMm7Message() const;
};
