// Certificates for the loopback HTTPS peer, made fresh for each test in its sandbox folder.
#pragma once

#include <string>

namespace platform::testing {

struct CertificateFiles {
  std::string cert;  // PEM
  std::string key;   // PEM
};

struct TestCertificates {
  std::string ca_file;           // the test CA, to trust through KR_CA_FILE
  CertificateFiles good;         // for localhost and 127.0.0.1, signed by the CA
  CertificateFiles self_signed;  // for localhost and 127.0.0.1, signed by itself
  CertificateFiles wrong_host;   // for "wrong.invalid" only, signed by the CA
  CertificateFiles expired;      // for localhost and 127.0.0.1, signed by the CA, expired
};

// Writes a CA and the server certificates into `folder`; throws std::runtime_error on failure.
TestCertificates MakeTestCertificates(const std::string& folder);

}  // namespace platform::testing
