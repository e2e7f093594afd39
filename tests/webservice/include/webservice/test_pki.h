#pragma once
// Throw-away certificates and keys for the stand-in service, made at test time.

#include <string>

namespace webservice {

struct TlsFiles {
    std::string ca_cert_file;      // PEM; what the client is told to trust
    std::string server_cert_file;  // PEM; for 127.0.0.1 and localhost, signed by the CA
    std::string server_key_file;   // PEM
};

// Writes ca.pem, server.pem and server.key into `dir` (which must exist); the certificates
// stay valid for ten years.
TlsFiles make_test_tls(const std::string& dir);

struct RsaKeyPair {
    std::string private_key_pem;
    std::string public_key_base64;  // DER SubjectPublicKeyInfo, Base64 on one line
};

RsaKeyPair make_rsa_key_pair(int bits = 2048);

}  // namespace webservice
