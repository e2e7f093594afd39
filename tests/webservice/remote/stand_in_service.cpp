/*
 * Windows StandInService: each method becomes one named call on a control Connection owned by this
 * object. The constructor sends the three PEM files, the RSA private key and the port in a "start"
 * call. The server then builds a service tied to that connection and answers with the port it
 * serves on. Every later call on this connection reaches that service, and destroying the object
 * closes the connection, which ends the service. The static default_game_data uses the shared
 * connection instead, since it has no instance.
 */
#include "webservice/stand_in_service.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "control_client.h"

namespace webservice {

namespace {

using control::Json;

// Reads the whole file as bytes; a file that cannot be opened throws instead of yielding an empty
// string.
std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The connection is made in the initializer list, so "start" is its first call. The server answers
// any service call made before a start with "no service started".
StandInService::StandInService(const TlsFiles& tls, std::string rsa_private_key_pem,
                               std::uint16_t port)
    : connection_(std::make_unique<control::Connection>())
{
    port_ = connection_
                ->call({{"call", "start"},
                        {"ca", read_whole(tls.ca_cert_file)},
                        {"cert", read_whole(tls.server_cert_file)},
                        {"key", read_whole(tls.server_key_file)},
                        {"private_key_pem", rsa_private_key_pem},
                        {"port", port}})
                .get<std::uint16_t>();
}

// Closing the session ends the service on the other side.
StandInService::~StandInService() = default;

std::string StandInService::base_url() const { return messenger_api_base() + "/"; }

std::string StandInService::messenger_api_base() const
{
    return "https://localhost:" + std::to_string(port_);
}

void StandInService::add_account(const std::string& username, const std::string& password,
                                 const std::string& email)
{
    connection_->call(
        {{"call", "add_account"}, {"username", username}, {"password", password}, {"email", email}});
}

bool StandInService::has_account(const std::string& username) const
{
    // get<bool> throws if the server's result is not a boolean.
    return connection_->call({{"call", "has_account"}, {"username", username}}).get<bool>();
}

std::vector<std::string> StandInService::issued_tokens() const
{
    return connection_->call({{"call", "issued_tokens"}}).get<std::vector<std::string>>();
}

void StandInService::set_latest_version(const LatestVersionReply& reply)
{
    connection_->call({{"call", "set_latest_version"}, {"reply", control::to_json(reply)}});
}

LatestVersionReply StandInService::latest_version() const
{
    return control::latest_version_from(connection_->call({{"call", "latest_version"}}));
}

// The server answers this call without a started service, so the shared connection is enough.
std::map<std::string, std::string> StandInService::default_game_data()
{
    return control::shared_connection()
        .call({{"call", "default_game_data"}})
        .get<std::map<std::string, std::string>>();
}

void StandInService::set_game_data(const std::map<std::string, std::string>& offsets)
{
    connection_->call({{"call", "set_game_data"}, {"offsets", offsets}});
}

void StandInService::set_game_data_plaintext(const std::string& plaintext)
{
    connection_->call({{"call", "set_game_data_plaintext"}, {"plaintext", plaintext}});
}

void StandInService::set_game_data_wrong_key(bool wrong)
{
    connection_->call({{"call", "set_game_data_wrong_key"}, {"wrong", wrong}});
}

std::vector<std::string> StandInService::received_game_data_keys() const
{
    return connection_->call({{"call", "received_game_data_keys"}}).get<std::vector<std::string>>();
}

void StandInService::set_bot_token(const std::string& token)
{
    connection_->call({{"call", "set_bot_token"}, {"token", token}});
}

std::vector<SentMessage> StandInService::messages() const
{
    std::vector<SentMessage> messages;
    // Each message is turned back from its JSON form by message_from.
    for (const Json& message : connection_->call({{"call", "messages"}}))
        messages.push_back(control::message_from(message));
    return messages;
}

std::vector<StandInService::ClientSetting> StandInService::client_settings(
    const std::string& ca_file) const
{
    std::vector<ClientSetting> settings;
    // Each setting arrives as a three-element array in the order section, key, value, which is the
    // order the server builds at its client_settings branch.
    for (const Json& s : connection_->call({{"call", "client_settings"}, {"ca_file", ca_file}}))
        settings.push_back({s.at(0).get<std::string>(), s.at(1).get<std::string>(),
                            s.at(2).get<std::string>()});
    return settings;
}

void StandInService::add_file(const std::string& path, const std::string& content,
                              const std::string& content_type,
                              const std::vector<std::pair<std::string, std::string>>& headers)
{
    connection_->call({{"call", "add_file"},
                       {"path", path},
                       {"content", content},
                       {"content_type", content_type},
                       {"headers", headers}});
}

void StandInService::set_fault(const std::string& path, Reply reply, int times)
{
    // times keeps its default of -1 when not given and is sent unchanged.
    connection_->call(
        {{"call", "set_fault"}, {"path", path}, {"reply", control::to_json(reply)}, {"times", times}});
}

void StandInService::clear_faults() { connection_->call({{"call", "clear_faults"}}); }

std::vector<RecordedRequest> StandInService::requests() const
{
    std::vector<RecordedRequest> requests;
    for (const Json& request : connection_->call({{"call", "requests"}}))
        requests.push_back(control::request_from(request));
    return requests;
}

void StandInService::clear_requests() { connection_->call({{"call", "clear_requests"}}); }

// Only the service is stopped; the connection stays open until the destructor.
void StandInService::stop() { connection_->call({{"call", "stop"}}); }

}  // namespace webservice
