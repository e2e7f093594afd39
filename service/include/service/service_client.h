#pragma once
// Client of the maker's web service: account requests, update check, game data, the
// saved-password cipher and messenger notifications.

#include <map>
#include <string>

#include <cryptopp/cryptlib.h>
#include <cryptopp/rsa.h>

#include "service/deployment.h"
#include "service/game_data_download.h"
#include "service/http_client.h"

// What became of a message to the messenger chat.
struct MessengerResult {
    bool sent = false;
    std::string reason;  // why it was not sent; empty when it was
    explicit operator bool() const { return sent; }
};

class ServiceClient {
public:
    ServiceClient();  // the built-in deployment
    explicit ServiceClient(const ServiceDeployment& deployment);
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // "OK" on success (the token is then in account_token), else the text to show.
    std::string login(const std::string& username, const std::string& password);
    // The service's message or an error text, shown unchanged.
    std::string register_account(const std::string& username, const std::string& password,
                                 const std::string& email);
    // "success" -> "True"/"False" and, with "False", "url" when the service names one.
    // Empty when not logged in or when the reply is unusable.
    std::map<std::string, std::string> check_update(const std::string& version);

    // The offset names the service delivered, each with its hexadecimal text (every text
    // member of the decrypted data, within bounds: the caller picks the names it knows).
    std::map<std::string, std::string> get_game_data();
    // The same request, with the cause when it gives nothing.
    GameDataDownload download_game_data();
    // `length` characters of 0-9 A-Z a-z from a cryptographically secure source.
    std::string random_string(unsigned length);
    // Base64 (72-character lines) of the RSAES-OAEP (SHA-1) ciphertext under the service key.
    std::string rsa_encrypt(const std::string& plain);
    static CryptoPP::RSAFunction load_public_key(const std::string& key_text);
    // AES-256-CBC with a zero IV; empty when the text does not decrypt.
    static std::string decrypt_payload(const std::string& base64_text, const std::string& key);

    // Saved password: upper-case hex of its AES-128-CBC ciphertext. An empty key text stands
    // for password_key. Both give an empty text on failure.
    std::string encrypt_password(const std::string& password, const std::string& key_text);
    std::string decrypt_password(const std::string& hex_text, const std::string& key_text);

    // Sends `text` to the messenger chat; not sent when the request failed or was refused.
    MessengerResult send_telegram_message(const std::string& chat_id, const std::string& text);

private:
    CryptoPP::RandomNumberGenerator& rng;  // the program's, shared by every client
    HttpClient http;
    std::string base_url;
    std::string password_key;
    std::string app_name;
    std::string messenger_api_base;
    std::string public_key;
};
