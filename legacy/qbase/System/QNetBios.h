// The network adapters' hardware addresses.
#pragma once

#include <string>

class QNetBios {
 public:
  virtual ~QNetBios() = default;
  // Sets text to the addresses of the answering adapters, 12 lower-case hexadecimal digits each,
  // in adapter order, and answers the number of adapters. With none the text is left unchanged and
  // the answer is 0.
  int GetAdapterAddresses(std::string& text);
};
