// The envelope writer as it was first built, through the XML DOM: the reference the direct writer
// is held to byte for byte. A message class of the tests, so it reaches every field the envelope
// carries.
#pragma once

#include <string>

#include "common/shared/KrMessage/CKrMessage.h"

class DomWrittenMessage : public CKrMessage {
 public:
  // The envelope of this message as the DOM writer makes it.
  HRESULT GetXmlThroughDom(std::string& xml) const;
};
