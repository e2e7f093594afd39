// The service client's codecs: the saved-password cipher, the game-data payload cipher and
// URL encoding. Encoding and decoding give back the input; arbitrary ciphertexts decode to
// an answer or an empty text, never a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "fuzz_support.h"
#include "service/service_client.h"

namespace {

std::string url_decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        FUZZ_CHECK(i + 2 < text.size());
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

// The service's side of the payload cipher: AES-256-CBC, zero IV, Base64.
std::string encrypt_payload(const std::string& plain, const std::string& key)
{
    CryptoPP::SecByteBlock key_block(32);
    std::fill(key_block.begin(), key_block.end(), CryptoPP::byte(0));
    std::copy_n(key.begin(), std::min<size_t>(key.size(), 32), key_block.begin());
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption(key_block, key_block.size(), iv);
    std::string out;
    CryptoPP::StringSource source(
        plain, true,
        new CryptoPP::StreamTransformationFilter(
            encryption, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out))));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static ServiceClient client;
    FuzzedDataProvider data(bytes, size);
    const std::string key = "k" + data.ConsumeRandomLengthString(40);
    const std::string text = data.ConsumeRemainingBytesAsString();

    const std::string hex = client.encrypt_password(text, key);
    FUZZ_CHECK(!hex.empty() && hex.size() % 32 == 0);
    FUZZ_CHECK(hex.find_first_not_of("0123456789ABCDEF") == std::string::npos);
    FUZZ_CHECK(client.decrypt_password(hex, key) == text);
    client.decrypt_password(text, key);

    FUZZ_CHECK(ServiceClient::decrypt_payload(encrypt_payload(text, key), key) == text);
    ServiceClient::decrypt_payload(text, key);

    const std::string encoded = HttpClient::url_encode(text);
    FUZZ_CHECK(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-._~%") == std::string::npos);
    FUZZ_CHECK(url_decode(encoded) == text);
    return 0;
}
