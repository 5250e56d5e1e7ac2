/*
 * Builds a small certificate chain with OpenSSL and keeps it as PEM files: a self-signed authority
 * and a localhost server certificate issued by it. MakeTestCertificates first tries the files
 * already in the folder and makes a new set when Reusable rejects them. MakeCert serves both
 * levels: without an issuer the certificate names itself as issuer, with one it is issued by the
 * authority. The OpenSSL objects passed between these steps sit in unique_ptr wrappers, so early
 * returns free them.
 */
#include "tools/msgserver/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "tools/msgserver/message_store.h"

namespace msgserver {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The context gives OpenSSL the subject and issuer certificates, from which values such as "hash"
// and "keyid:always" are worked out; the subject's public key must therefore be set beforehand.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so the extension made here still has to be freed, whether or not
  // adding it worked.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

CertPtr MakeCert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // A clear top bit keeps the DER integer within 16 bytes: a first byte of 0xff becomes 0x7f,
  // where 0xff would need a leading zero byte to stay positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  ok = ok && X509_set_version(cert.get(), 2) == 1;
  // Starting a day (86400 seconds) in the past lets a client whose clock runs a little behind
  // accept the certificate.
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400);
  ok = ok && X509_set_pubkey(cert.get(), key) == 1;
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                        0) == 1;
  X509* signer = issuer ? issuer : cert.get();
  // For the authority the signer is this same certificate, so its subject must be filled in before
  // it is copied as the issuer.
  ok = ok && X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1;
  ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage,
                            "critical,digitalSignature,keyEncipherment");
    ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  // The signature covers everything set above, so a field changed after this point would make it
  // invalid.
  ok = ok && X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

template <typename Writer>
bool Pem(Writer write, std::string* out) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return false;
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO and go away with it, so they are copied out first.
  out->assign(data, static_cast<size_t>(n));
  return true;
}

CertPtr ReadCert(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  return CertPtr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The files of an earlier run: a server certificate still valid, issued by the authority.
bool Reusable(const CertificateFiles& files) {
  CertPtr ca = ReadCert(files.ca);
  CertPtr cert = ReadCert(files.cert);
  BioPtr key_bio(BIO_new_file(files.key.c_str(), "r"));
  KeyPtr key(key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!ca || !cert || !key) return false;
  EVP_PKEY* ca_key = X509_get0_pubkey(ca.get());
  // X509_cmp_current_time returns 0 for a time it cannot read, so the strict comparisons reject
  // that as well.
  return X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0 &&
         X509_cmp_current_time(X509_get0_notBefore(cert.get())) < 0 && ca_key &&
         X509_verify(cert.get(), ca_key) == 1 && X509_check_private_key(cert.get(), key.get()) == 1;
}

}  // namespace

bool MakeTestCertificates(const std::string& dir, CertificateFiles* files, std::string* error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + dir;
    return false;
  }
  files->ca = dir + "/ca.pem";
  files->cert = dir + "/server.pem";
  files->key = dir + "/server.key";
  if (Reusable(*files)) return true;
  // The authority's key is not written to disk, so a lost or expired server certificate cannot be
  // reissued under the old authority; both are made anew.
  KeyPtr ca_key(EVP_EC_gen("P-256"));
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!ca_key || !key) {
    *error = "cannot make keys";
    return false;
  }
  CertPtr ca = MakeCert(ca_key.get(), "msgserver test CA", nullptr, ca_key.get());
  CertPtr cert = ca ? MakeCert(key.get(), "localhost", ca.get(), ca_key.get()) : nullptr;
  if (!cert) {
    *error = "cannot make certificates";
    return false;
  }
  std::string ca_pem, cert_pem, key_pem;
  bool ok = Pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; }, &ca_pem) &&
            Pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()) == 1; }, &cert_pem) &&
            Pem(
                [&](BIO* b) {
                  return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr,
                                                  nullptr) == 1;
                },
                &key_pem);
  // Writing stops at the first failure. A mixture of old and new files does not pass Reusable, as
  // the signature or the key no longer matches, so the next run makes a full set.
  ok = ok && WriteFileAtomic(files->ca, ca_pem) && WriteFileAtomic(files->cert, cert_pem) &&
       WriteFileAtomic(files->key, key_pem, 0600);
  if (!ok) *error = "cannot write the certificate files into " + dir;
  return ok;
}

}  // namespace msgserver
