// The web service's reply bodies: login, registration, update check and game data (whose
// message is decrypted with the request's AES key). Every body gives an answer of the
// documented shape; none throws.

#include "fuzz_support.h"
#include "service_replies.h"

namespace {

// The AES key of the game-data seeds: 32 bytes.
const std::string kGameDataKey = "0123456789abcdef0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(bytes), size);

    const LoginAnswer login = read_login_reply(body);
    FUZZ_CHECK(!login.text.empty());
    FUZZ_CHECK((login.text == "OK") == !login.token.empty());

    FUZZ_CHECK(!read_register_reply(body).empty());

    const auto update = read_update_reply(body);
    for (const auto& [name, value] : update)
        FUZZ_CHECK(name == "success" || (name == "url" && update.at("success") == "False"));
    if (update.count("success"))
        FUZZ_CHECK(update.at("success") == "True" || update.at("success") == "False");

    const auto game_data = read_game_data_reply(body, kGameDataKey);
    FUZZ_CHECK(game_data.size() <= kGameDataMembers);
    for (const auto& [name, value] : game_data)
        FUZZ_CHECK(name.size() <= kGameDataTextBytes && value.size() <= kGameDataTextBytes);
    return 0;
}
