#include "webservice/test_pki.h"

#include <cstdio>

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "ossl.h"
#include "webservice/service_crypto.h"

namespace webservice {

namespace {

using namespace ossl;

PKey make_ec_key() { return PKey(check(EVP_EC_gen("P-256"), "EVP_EC_gen")); }

// The CA signs with RSA: wine's certificate checks reject a few percent of ECDSA-signed
// certificates, which made Windows test runs fail at random.
PKey make_rsa_key() { return PKey(check(EVP_RSA_gen(2048), "EVP_RSA_gen")); }

// The context names both issuer and subject, so values such as "hash" and "keyid" can be computed.
// X509_add_ext stores its own copy of the extension, so ext is freed before the result is checked,
// and a failure does not leak it.
void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = check(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), "extension");
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(ok, "X509_add_ext");
}

Cert new_certificate(EVP_PKEY* key, const char* common_name)
{
    Cert cert(check(X509_new(), "X509_new"));
    // Version numbers are zero-based, so 2 marks an X.509 v3 certificate, which extensions
    // require.
    check(X509_set_version(cert.get(), 2), "X509_set_version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "RAND_bytes");
    // Clearing the top bit keeps the 16-byte serial a positive integer.
    serial[0] &= 0x7F;
    BIGNUM* bn = check(BN_bin2bn(serial, sizeof serial, nullptr), "BN_bin2bn");
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starts validity one hour in the past to tolerate clock skew. The end adds 3650 × 86400 =
    // 315,360,000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // The stand-in program keeps its files between runs: they must not lapse under it.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    check(X509_set_pubkey(cert.get(), key), "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Velmora tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

// `issuer`, when given, follows `cert`: the chain a server sends.
void write_pem(const std::string& path, X509* cert, EVP_PKEY* key, X509* issuer = nullptr)
{
    // Mode "w" truncates the file. The sections are written in the order certificate, issuer, key,
    // and null arguments are skipped.
    Bio bio(check(BIO_new_file(path.c_str(), "w"), path.c_str()));
    if (cert)
        check(PEM_write_bio_X509(bio.get(), cert), "PEM_write_bio_X509");
    if (issuer)
        check(PEM_write_bio_X509(bio.get(), issuer), "PEM_write_bio_X509");
    if (key)
        check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
              "PEM_write_bio_PrivateKey");
}

std::string bio_text(BIO* bio)
{
    char* data = nullptr;
    // Memory BIO data is not null-terminated, so the reported size sets the string length.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

}  // namespace

TlsFiles make_test_tls(const std::string& dir)
{
    PKey ca_key = make_rsa_key();
    Cert ca = new_certificate(ca_key.get(), "Velmora Test CA");
    // Self-signed: the CA's issuer is its own subject.
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())), "issuer");
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()), "X509_sign CA");

    PKey server_key = make_ec_key();
    Cert server = new_certificate(server_key.get(), "127.0.0.1");
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())), "issuer");
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    // "keyid" copies the CA's subject key identifier, so the CA must have that extension (added
    // above) before the server certificate is built.
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    check(X509_sign(server.get(), ca_key.get(), EVP_sha256()), "X509_sign server");

    TlsFiles files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    write_pem(files.ca_cert_file, ca.get(), nullptr);
    // The server sends its CA too, as many do. Qt on wine finds a root only among the
    // certificates sent (wine cannot import a CA list without a key); it still trusts that
    // root only when it is the one it was given.
    write_pem(files.server_cert_file, server.get(), nullptr, ca.get());
    write_pem(files.server_key_file, nullptr, server_key.get());
    return files;
}

RsaKeyPair make_rsa_key_pair(int bits)
{
    // i2d_PUBKEY is called twice: first with a null output to learn the DER size, then to write
    // the SubjectPublicKeyInfo into der. The second call advances out past the written bytes.
    PKey key(check(EVP_RSA_gen(static_cast<unsigned>(bits)), "EVP_RSA_gen"));
    RsaKeyPair pair;
    Bio pem(check(BIO_new(BIO_s_mem()), "BIO_new"));
    check(PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
          "PEM_write_bio_PrivateKey");
    pair.private_key_pem = bio_text(pem.get());

    const int der_size = i2d_PUBKEY(key.get(), nullptr);
    check(der_size, "i2d_PUBKEY");
    std::string der(static_cast<size_t>(der_size), '\0');
    auto* out = reinterpret_cast<unsigned char*>(&der[0]);
    check(i2d_PUBKEY(key.get(), &out), "i2d_PUBKEY");
    pair.public_key_base64 = base64_encode(der);
    return pair;
}

}  // namespace webservice
