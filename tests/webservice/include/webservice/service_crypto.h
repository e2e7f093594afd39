#pragma once
// The service side of the game-data exchange, written with OpenSSL so that the client's
// Crypto++ code is checked against an independent implementation.

#include <string>

namespace webservice {

std::string base64_encode(const std::string& bytes);  // standard alphabet, "=" padding, one line
// Characters outside the alphabet (line feeds, blanks) are skipped; decoding stops at "=".
std::string base64_decode(const std::string& text);

// RSAES-OAEP with SHA-1 and MGF1-SHA-1. Throws std::runtime_error when it does not decrypt.
std::string rsa_oaep_sha1_decrypt(const std::string& private_key_pem, const std::string& cipher);

// AES-256-CBC, zero IV, PKCS #7 padding; `key` must be 32 bytes.
std::string aes256_cbc_encrypt(const std::string& key, const std::string& plain);
// Throws std::runtime_error on a bad padding or length.
std::string aes256_cbc_decrypt(const std::string& key, const std::string& cipher);
// AES-128-CBC, zero IV, PKCS #7 padding; `key` must be 16 bytes.
std::string aes128_cbc_encrypt(const std::string& key, const std::string& plain);

}  // namespace webservice
