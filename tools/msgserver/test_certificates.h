// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// so tests and the demo can talk HTTPS with certificate checks switched on.
#pragma once

#include <string>

namespace msgserver {

struct CertificateFiles {
  std::string ca;    // PEM certificate of the test authority: what a client trusts
  std::string cert;  // PEM server certificate
  std::string key;   // PEM private key of the server certificate (mode 0600)
};

// Makes "ca.pem", "server.pem" and "server.key" in `dir` (created 0700 when missing). Files
// left there by an earlier run are kept while the server certificate is valid and signed by
// that authority, so a restarted server keeps the authority its clients already trust.
bool MakeTestCertificates(const std::string& dir, CertificateFiles* files, std::string* error);

}  // namespace msgserver
