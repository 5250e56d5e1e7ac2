// What a composer document asks of the form object that opened its window. The form server's
// form object implements it; tests answer it with the address book of a test profile.
#pragma once

#include <string>

#include "platform/base/types.h"

class KrFormObject {
 public:
  virtual ~KrFormObject() = default;
  // A new one-off entry id for the number with the address type; the caller frees the bytes with
  // MAPIFreeBuffer. 0 and null on failure.
  virtual void CmdCreateOneOff(const std::string& number, const std::string& addressType,
                               ULONG* byteCount, LPBYTE* entryId) = 0;
};
