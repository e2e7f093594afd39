/*
 * Talks to the account service: login and registration send URL-encoded form bodies and the update
 * check sends a JSON body, all through the client's HttpClient. Each reply body goes to a reader
 * in service_replies. A successful login stores the session token that check_update needs; without
 * a token, check_update sends nothing and returns an empty map.
 */
#include "service/service_client.h"

#include <nlohmann/json.hpp>

#include "service/account_token.h"
#include "program_random.h"
#include "service/service_settings.h"
#include "service_replies.h"

using json = nlohmann::json;

ServiceClient::ServiceClient() : ServiceClient(built_in_deployment()) {}

ServiceClient::ServiceClient(const ServiceDeployment& deployment)
    : rng(service_random::program_random()),
      http(),
      base_url(deployment.base_url),
      password_key(service_settings::password_key()),
      app_name("Velmora"),
      messenger_api_base(deployment.messenger_api_base),
      public_key(deployment.public_key)
{
}

std::string ServiceClient::login(const std::string& username, const std::string& password)
{
    const std::string body = "username=" + HttpClient::url_encode(username) +
                             "&password=" + HttpClient::url_encode(password) +
                             "&app_name=" + HttpClient::url_encode(app_name);
    const HttpReply reply = http.post(base_url + "api-token-auth/", body, {});
    // A failed transfer leaves the body empty, which the reader turns into its JSON error text,
    // and the network reason follows it, e.g. "Json error (2)! Please check internet or contact
    // admin (time-out)".
    LoginAnswer answer = read_login_reply(reply.body);
    // The network error text, with what kept the service away: a wrong CA file, a refused
    // connection and a silent service each want a different remedy.
    if (!reply.completed)
        answer.text += " (" + reply.error + ")";
    // Only "OK" replaces the token; a refused login keeps any earlier one.
    if (answer.text == "OK")
        account_token = std::move(answer.token);
    return answer.text;
}

std::string ServiceClient::register_account(const std::string& username,
                                            const std::string& password, const std::string& email)
{
    const std::string body = "username=" + HttpClient::url_encode(username) +
                             "&email=" + HttpClient::url_encode(email) +
                             "&password=" + HttpClient::url_encode(password);
    return read_register_reply(http.http_post(base_url + "api-register/", body, {}));
}

std::map<std::string, std::string> ServiceClient::check_update(const std::string& version)
{
    if (account_token.empty())
        return {};
    // Compact JSON such as {"current_version":"1.2"}; invalid UTF-8 in the version is replaced
    // rather than making dump throw.
    const std::string body = json{{"current_version", version}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    const std::vector<std::string> headers = {"Content-Type: application/json",
                                              "Authorization: Token " + account_token,
                                              "App-Name: " + app_name};
    return read_update_reply(http.http_post(base_url + "korvath/check-update/", body, headers));
}
