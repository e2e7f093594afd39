
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "service/service_client.h"
#include "service/service_settings.h"

using platform::log::Subsystem;

namespace {

// The token is one path segment: a valid token (digits, ":", letters, "-", "_") stays as it
// is, while "/", "?", "#" or blanks from a hand-edited setting cannot change the request.
std::string encode_path_segment(const std::string& text)
{
    std::string out;
    size_t start = 0;
    for (size_t colon = text.find(':'); ; colon = text.find(':', start)) {
        out += HttpClient::url_encode(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        out += ':';
        start = colon + 1;
    }
    return out;
}

// The messenger says why it refused in the reply's "description".
std::string refusal_reason(const HttpReply& reply)
{
    std::string reason = "HTTP " + std::to_string(reply.status);
    const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    if (body.is_object() && body.contains("description") && body["description"].is_string()) {
        constexpr size_t kLongest = 200;
        reason += ": " + body["description"].get<std::string>().substr(0, kLongest);
    }
    // The messenger answers a token it does not know with 401 and one it cannot read with
    // 404: either way the setting is what the user has to change.
    if (reply.status == 401 || reply.status == 404)
        reason += " (the bot token was refused)";
    return reason;
}

}  // namespace

MessengerResult ServiceClient::send_telegram_message(const std::string& chat_id, const std::string& text)
{
    const std::string token = service_settings::telegram_bot_token();
    // The URL holds the token: it is never logged.
    const std::string url = messenger_api_base + "/bot" + encode_path_segment(token) +
                            "/sendMessage?chat_id=" + HttpClient::url_encode(chat_id) +
                            "&text=" + HttpClient::url_encode(text);
    const HttpReply reply = http.get(url, {});
    if (!reply.completed)
        return {false, reply.error};
    if (reply.status < 200 || reply.status > 299) {
        platform::log::error(Subsystem::service) << "Telegram: HTTP status " << reply.status;
        return {false, refusal_reason(reply)};
    }
    return {true, {}};
}
