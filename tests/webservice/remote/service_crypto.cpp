// Certificates, keys and the service side's cryptography, made by the Linux stand-in's
// OpenSSL code, so the client's Crypto++ is still checked against another implementation.

#include <fstream>
#include <stdexcept>

#include "control_client.h"
#include "webservice/service_crypto.h"
#include "webservice/test_pki.h"

namespace webservice {

namespace {

// Adds the call name to the arguments and expects a string result; get<std::string> throws when
// the result is anything else.
std::string call(const char* name, const control::Json& arguments)
{
    control::Json request = arguments;
    request["call"] = name;
    return control::shared_connection().call(request).get<std::string>();
}

// Truncates any existing file and throws when the stream fails to write.
void write_whole(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace

// The server makes a fresh CA and server pair each time; here they are written into dir under the
// same three names that TlsFiles holds.
TlsFiles make_test_tls(const std::string& dir)
{
    const control::Json made = control::shared_connection().call({{"call", "make_test_tls"}});
    const TlsFiles files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    write_whole(files.ca_cert_file, made.at("ca").get<std::string>());
    write_whole(files.server_cert_file, made.at("cert").get<std::string>());
    write_whole(files.server_key_file, made.at("key").get<std::string>());
    return files;
}

// bits is passed unchanged to the server, which makes the key pair there.
RsaKeyPair make_rsa_key_pair(int bits)
{
    const control::Json made =
        control::shared_connection().call({{"call", "make_rsa_key_pair"}, {"bits", bits}});
    return {made.at("private_key_pem").get<std::string>(),
            made.at("public_key_base64").get<std::string>()};
}

// Byte strings travel inside JSON strings; the program test checks that bytes which are not UTF-8
// come back unchanged.
std::string base64_encode(const std::string& bytes) { return call("base64_encode", {{"bytes", bytes}}); }

std::string base64_decode(const std::string& text) { return call("base64_decode", {{"text", text}}); }

std::string rsa_oaep_sha1_decrypt(const std::string& private_key_pem, const std::string& cipher)
{
    return call("rsa_oaep_sha1_decrypt", {{"key", private_key_pem}, {"data", cipher}});
}

std::string aes256_cbc_encrypt(const std::string& key, const std::string& plain)
{
    return call("aes256_cbc_encrypt", {{"key", key}, {"data", plain}});
}

std::string aes256_cbc_decrypt(const std::string& key, const std::string& cipher)
{
    return call("aes256_cbc_decrypt", {{"key", key}, {"data", cipher}});
}

std::string aes128_cbc_encrypt(const std::string& key, const std::string& plain)
{
    return call("aes128_cbc_encrypt", {{"key", key}, {"data", plain}});
}

}  // namespace webservice
