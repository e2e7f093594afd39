#include "service/service_client.h"

#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>

#include "service/account_token.h"
#include "service/service_settings.h"

using json = nlohmann::json;

ServiceClient::ServiceClient() : ServiceClient(built_in_deployment()) {}

ServiceClient::ServiceClient(const ServiceDeployment& deployment)
    : http(),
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
    const std::string reply = http.http_post(base_url + "api-token-auth/", body, {});
    try {
        const json data = json::parse(reply);
        if (!data.contains("success"))
            return "Json error (1)";
        if (!data.at("success").get<bool>()) {
            if (data.contains("message"))
                return data.at("message").get<std::string>();
            return "Unknown Error";
        }
        if (data.contains("token")) {
            std::string token = data.at("token").get<std::string>();
            if (!token.empty()) {
                account_token = std::move(token);
                return "OK";
            }
        }
        return "Unknown Error";
    } catch (const std::exception& e) {
        std::cerr << "JSON error: " << e.what() << std::endl;
        return "Json error (2)! Please check internet or contact admin";
    }
}

std::string ServiceClient::register_account(const std::string& username,
                                            const std::string& password, const std::string& email)
{
    const std::string body = "username=" + HttpClient::url_encode(username) +
                             "&email=" + HttpClient::url_encode(email) +
                             "&password=" + HttpClient::url_encode(password);
    const std::string reply = http.http_post(base_url + "api-register/", body, {});
    try {
        const json data = json::parse(reply);
        if (!data.contains("message"))
            return "Json error (1)";
        std::string message = data.at("message").get<std::string>();
        if (message.empty())
            return "Unknown Error";
        return message;
    } catch (const std::exception& e) {
        std::cerr << "Error JSON: " << e.what() << std::endl;
        return "Json error (2): ";
    }
}

std::map<std::string, std::string> ServiceClient::check_update(const std::string& version)
{
    std::map<std::string, std::string> result;
    if (account_token.empty())
        return result;
    try {
        const std::string body = json{{"current_version", version}}.dump();
        const std::vector<std::string> headers = {"Content-Type: application/json",
                                                  "Authorization: Token " + account_token,
                                                  "App-Name: " + app_name};
        const std::string reply = http.http_post(base_url + "korvath/check-update/", body, headers);
        const json data = json::parse(reply);
        if (data.contains("success")) {
            if (data.at("success").get<bool>()) {
                result["success"] = "True";
            } else {
                result["success"] = "False";
                if (data.is_object() && data.contains("url"))
                    result["url"] = data.at("url").get<std::string>();
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "Error JSON check token: " << e.what() << std::endl;
    }
    return result;
}
