/*
 * Makes a throwaway certificate authority and four server certificates with OpenSSL and writes
 * them as PEM files. MakeTestCertificates drives the work: NewKey makes a key, NewCert fills in
 * and signs a certificate, and WritePair stores it beside its key. The CA comes first because
 * three of the server certificates are signed with its key. A failed Check throws, and the smart
 * pointers free the keys and certificates on the way out.
 */
#include "platform/net/tests/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace platform::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Check(key != nullptr, "key");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" is worked
// out from the public key of `cert`, so the key must be set before this call.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so `ext` still has to be freed here; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `common_name`; signed by `issuer` (null = itself).
Cert NewCert(EVP_PKEY* key, const char* common_name, const char* alt_names, bool ca, X509* issuer,
             EVP_PKEY* issuer_key, long not_before_s, long not_after_s, long serial) {
  Cert cert(X509_new(), &X509_free);
  Check(cert != nullptr, "cert");
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Both limits are offsets in seconds from now, so a negative one lies in the past.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before_s);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after_s);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate takes its own subject as issuer, so the subject must be filled in
  // before this point.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_alt_name, alt_names);
  }
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all the fields above. X509_sign returns the
  // signature's length, or 0 on failure.
  Check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return cert;
}

void WritePem(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "open cert file");
  // The result is kept until the file is closed, since Check may throw.
  bool ok = PEM_write_X509(f, cert) == 1;
  std::fclose(f);
  Check(ok, "write cert");
}

void WritePem(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "open key file");
  bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  Check(ok, "write key");
}

CertificateFiles WritePair(const std::string& folder, const std::string& name, X509* cert,
                           EVP_PKEY* key) {
  CertificateFiles files{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
  WritePem(files.cert, cert);
  WritePem(files.key, key);
  return files;
}

}  // namespace

TestCertificates MakeTestCertificates(const std::string& folder) {
  constexpr long kDay = 24 * 3600;
  constexpr const char* kLoopback = "DNS:localhost,IP:127.0.0.1";
  TestCertificates out;
  Key ca_key = NewKey();
  Cert ca = NewCert(ca_key.get(), "Test CA", nullptr, true, nullptr, nullptr, -kDay, 30 * kDay, 1);
  out.ca_file = folder + "/ca.crt";
  WritePem(out.ca_file, ca.get());

  // One key serves the good, wrong-host and expired certificates, so these differ in name, dates
  // and serial number but not in key.
  Key key = NewKey();
  Cert good = NewCert(key.get(), "localhost", kLoopback, false, ca.get(), ca_key.get(), -kDay,
                      30 * kDay, 2);
  out.good = WritePair(folder, "good", good.get(), key.get());

  Key self_key = NewKey();
  Cert self =
      NewCert(self_key.get(), "localhost", kLoopback, false, nullptr, nullptr, -kDay, 30 * kDay, 3);
  out.self_signed = WritePair(folder, "self_signed", self.get(), self_key.get());

  Cert wrong = NewCert(key.get(), "wrong.invalid", "DNS:wrong.invalid", false, ca.get(),
                       ca_key.get(), -kDay, 30 * kDay, 4);
  out.wrong_host = WritePair(folder, "wrong_host", wrong.get(), key.get());

  // Valid from ten days ago until two days ago, while the CA is still valid, so the failure comes
  // from this certificate's dates.
  Cert expired = NewCert(key.get(), "localhost", kLoopback, false, ca.get(), ca_key.get(),
                         -10 * kDay, -2 * kDay, 5);
  out.expired = WritePair(folder, "expired", expired.get(), key.get());
  return out;
}

}  // namespace platform::testing
