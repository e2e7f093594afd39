/*
 * Downloads the game data. A fresh random AES key is encrypted with RSA-OAEP under the service key
 * and posted with the account token, and the reply is read with that key. The key is wiped
 * whatever happens. Failures end up as a short cause and a refusal flag instead of exceptions, and
 * get_game_data keeps only the offsets.
 */
#include <algorithm>
#include <exception>
#include <string>

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/oaep.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "service/account_token.h"
#include "service/service_client.h"
#include "service_replies.h"

using platform::log::Subsystem;

using json = nlohmann::json;

namespace {

// 62 characters; random_string draws indexes 0 to 61 inclusive.
constexpr const char* kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kAesKeyLength = 32;

void wipe(std::string& text)
{
    // SecureWipeBuffer overwrites the bytes in a way the compiler does not remove; clear alone
    // would leave them in memory.
    if (!text.empty())
        CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(&text[0]), text.size());
    text.clear();
}

// The service's answer to a token it does not take.
bool is_refusal(long status) { return status == 401 || status == 403; }

// Checked in order: a transfer that did not complete gives its error or "no answer", and a status
// other than 200 gives, for example, "status 502". A 200 with no offsets says so, and a 200 with
// offsets gives an empty text.
std::string game_data_failure(const HttpReply& reply, bool has_offsets)
{
    if (!reply.completed)
        return reply.error.empty() ? std::string("no answer") : reply.error;
    if (reply.status != 200)
        return "status " + std::to_string(reply.status);
    return has_offsets ? std::string() : std::string("no game data in the answer");
}

}  // namespace

std::map<std::string, std::string> ServiceClient::get_game_data()
{
    return download_game_data().offsets;
}

GameDataDownload ServiceClient::download_game_data()
{
    GameDataDownload download;
    // Not logged in: no request is made, and the failure text stays empty.
    if (account_token.empty())
        return download;

    std::string key;
    try {
        key = random_string(kAesKeyLength);
        key.resize(kAesKeyLength, '\0');
        const std::string body = json{{"key", rsa_encrypt(key)}}.dump();
        const std::vector<std::string> headers = {"Content-Type: application/json",
                                                  "Authorization: Token " + account_token,
                                                  "App-Name: " + app_name};
        const HttpReply reply = http.post(base_url + "korvath/get-game-data/", body, headers);
        download.offsets = read_game_data_reply(reply.body, key);
        download.failure = game_data_failure(reply, !download.offsets.empty());
        // Only a completed 401 or 403 counts as a refusal; a time-out does not.
        download.refused = reply.completed && is_refusal(reply.status);
    } catch (const std::exception& e) {
        platform::log::error(Subsystem::service) << "Error JSON check token: " << e.what();
        // Any throw, such as from a public key that does not decode, becomes the failure text.
        download.failure = e.what();
    }
    wipe(key);
    return download;
}

std::string ServiceClient::random_string(unsigned length)
{
    std::string text;
    text.reserve(length);
    for (unsigned i = 0; i < length; ++i)
        text.push_back(kAlphabet[rng.GenerateWord32(0, 61)]);
    return text;
}

CryptoPP::RSAFunction ServiceClient::load_public_key(const std::string& key_text)
{
    CryptoPP::ByteQueue queue;
    CryptoPP::StringSource source(key_text, true,
                                  new CryptoPP::Base64Decoder(new CryptoPP::Redirector(queue)));
    queue.MessageEnd();
    CryptoPP::RSAFunction key;
    // Throws when the Base64 text does not hold a valid DER key.
    key.BERDecode(queue);
    return key;
}

std::string ServiceClient::rsa_encrypt(const std::string& plain)
{
    // The key is decoded anew on each call.
    const CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor encryptor(
        load_public_key(public_key));
    std::string encoded;
    CryptoPP::StringSource source(
        plain, true,
        new CryptoPP::PK_EncryptorFilter(
            rng, encryptor,
            new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), true, 72)));
    return encoded;
}

std::string ServiceClient::decrypt_payload(const std::string& base64_text, const std::string& key)
{
    CryptoPP::SecByteBlock key_block(kAesKeyLength);
    std::fill(key_block.begin(), key_block.end(), CryptoPP::byte(0));
    // A shorter key is padded with zero bytes and a longer one cut to 32.
    std::copy_n(key.begin(), std::min<size_t>(key.size(), kAesKeyLength), key_block.begin());
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};

    std::string plain;
    try {
        std::string cipher;
        CryptoPP::StringSource decode(base64_text, true,
                                      new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipher)));
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption(key_block, key_block.size(), iv);
        CryptoPP::StringSource source(
            cipher, true,
            new CryptoPP::StreamTransformationFilter(decryption, new CryptoPP::StringSink(plain)));
    } catch (const std::exception& e) {
        platform::log::error(Subsystem::service) << "Error: " << e.what();
        // A wrong key or damaged text: what came out so far is garbage.
        wipe(plain);
    }
    return plain;
}
