#pragma once
// What the web service's reply bodies mean. The bodies come from the network, so every
// reader here turns whatever arrives into an answer or an error text and never throws.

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

// The offset names a game-data reply may deliver, in the order in which they are read.
inline constexpr const char* kGameDataOffsetNames[] = {
    "add_character",      "add_auto",          "add_idmap",         "add_diemcong",
    "add_selectNV",       "add_itemid",        "add_chat",          "add_posmap",
    "add_popup",          "add_party",         "add_popup_tinhche", "add_serverSelected",
    "add_popupServer",    "add_tile_TinhLuyen", "add_numberItems",  "add_idItemSelected",
    "add_opItemSelected", "add_serverFull",    "add_checkMapOpen",
};

// The offset names of the game-data reply, each with its text, after decrypting its
// message with the AES key sent along with the request. Only the known names are taken;
// empty when the reply is unusable.
std::map<std::string, std::string> read_game_data_reply(const std::string& body,
                                                        const std::string& key);
