#include <iostream>

#include "service/service_client.h"
#include "service/service_settings.h"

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

}  // namespace

bool ServiceClient::send_telegram_message(const std::string& chat_id, const std::string& text)
{
    const std::string token = service_settings::telegram_bot_token();
    // The URL holds the token: it is never logged.
    const std::string url = messenger_api_base + "/bot" + encode_path_segment(token) +
                            "/sendMessage?chat_id=" + HttpClient::url_encode(chat_id) +
                            "&text=" + HttpClient::url_encode(text);
    const HttpReply reply = http.get(url, {});
    if (!reply.completed)
        return false;
    if (reply.status < 200 || reply.status > 299) {
        std::cerr << "Telegram: HTTP status " << reply.status << std::endl;
        return false;
    }
    return true;
}
