#pragma once
// What the web service's reply bodies mean. The bodies come from the network, so every
// reader here turns whatever arrives into an answer or an error text and never throws.

#include <cstddef>
#include <map>
#include <string>

struct LoginAnswer {
    std::string text;   // "OK" or the text to show
    std::string token;  // the session token; set only with "OK"
};
LoginAnswer read_login_reply(const std::string& body);

// The service's message, or an error text.
std::string read_register_reply(const std::string& body);

// "success" -> "True"/"False" and, with "False", "url" when the service names one; empty
// when the reply is unusable.
std::map<std::string, std::string> read_update_reply(const std::string& body);

// The members of the game-data reply whose values are texts (the game's offset names and
// their hexadecimal texts), after decrypting its message with the AES key sent along with
// the request. Other members are passed over, and so are keys and texts longer than
// kGameDataTextBytes and members past the first kGameDataMembers; empty when the reply is
// unusable.
inline constexpr std::size_t kGameDataMembers = 64;
inline constexpr std::size_t kGameDataTextBytes = 64;
std::map<std::string, std::string> read_game_data_reply(const std::string& body,
                                                        const std::string& key);
