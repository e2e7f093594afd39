/*
 * Encrypts a password with AES-128 in CBC mode into hex text and back, under a key built from a
 * given text or, when that is empty, from password_key. Both directions derive the key the same
 * way and build the same IV, so a text encrypted here decrypts only under the same key text. On
 * any failure each returns an empty string rather than a partial result.
 */
#include <algorithm>
#include <exception>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include "platform/log.h"
#include "service/service_client.h"

using platform::log::Subsystem;

namespace {

constexpr size_t kKeyLength = CryptoPP::AES::DEFAULT_KEYLENGTH;  // AES-128

// The key text cut to 16 bytes or filled up with NUL bytes.
CryptoPP::SecByteBlock password_cipher_key(const std::string& key_text)
{
    // Zeroed first, so a short key text such as "abc" gives those 3 bytes followed by 13 NUL
    // bytes, while a text longer than 16 bytes is cut.
    CryptoPP::SecByteBlock key(kKeyLength);
    std::fill(key.begin(), key.end(), CryptoPP::byte(0));
    std::copy_n(key_text.begin(), std::min(key_text.size(), kKeyLength), key.begin());
    return key;
}

}  // namespace

std::string ServiceClient::encrypt_password(const std::string& password,
                                            const std::string& key_text)
{
    const CryptoPP::SecByteBlock key =
        password_cipher_key(key_text.empty() ? password_key : key_text);
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    std::string hex;
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption(key, key.size(), iv);
        // The source pumps everything through in its constructor and owns the filters chained to
        // it. Padding fills whole 16-byte blocks: a 5-byte password gives 32 hex characters and a
        // 16-byte one gives 64.
        CryptoPP::StringSource source(
            password, true,
            new CryptoPP::StreamTransformationFilter(
                encryption, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex))));
    } catch (const std::exception& e) {
        platform::log::error(Subsystem::service) << "Lỗi mã hóa: " << e.what();
        // A cut-off ciphertext would be saved and never decrypt again.
        hex.clear();
    }
    return hex;
}

std::string ServiceClient::decrypt_password(const std::string& hex_text,
                                            const std::string& key_text)
{
    const CryptoPP::SecByteBlock key =
        password_cipher_key(key_text.empty() ? password_key : key_text);
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    std::string password;
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption(key, key.size(), iv);
        CryptoPP::StringSource source(
            hex_text, true,
            new CryptoPP::HexDecoder(new CryptoPP::StreamTransformationFilter(
                decryption, new CryptoPP::StringSink(password))));
    } catch (const std::exception& e) {
        platform::log::error(Subsystem::service) << "Lỗi giải mã: " << e.what();
        // Under a wrong key the blocks before the bad padding are garbage, not a password.
        password.assign(password.size(), '\0');
        password.clear();
    }
    return password;
}
