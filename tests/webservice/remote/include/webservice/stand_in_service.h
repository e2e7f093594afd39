#pragma once
// The stand-in web service for tests built for Windows: the same calls as the Linux one
// (tests/webservice/include), each carried out by the Linux stand-in program, which serves
// HTTPS on 127.0.0.1 for as long as this object lives. Its URLs name the host "localhost",
// as Schannel matches a certificate's DNS names only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webservice/http_exchange.h"
#include "webservice/service_values.h"
#include "webservice/test_pki.h"

namespace webservice {

namespace control {
class Connection;
}

class StandInService {
public:
    static constexpr const char* kAppName = "Velmora";

    StandInService(const TlsFiles& tls, std::string rsa_private_key_pem, std::uint16_t port = 0);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base_url() const;            // "https://localhost:<port>/"
    std::string messenger_api_base() const;  // "https://localhost:<port>"

    void add_account(const std::string& username, const std::string& password,
                     const std::string& email = "");
    bool has_account(const std::string& username) const;
    std::vector<std::string> issued_tokens() const;

    void set_latest_version(const LatestVersionReply& reply);
    LatestVersionReply latest_version() const;

    static std::map<std::string, std::string> default_game_data();
    void set_game_data(const std::map<std::string, std::string>& offsets);
    void set_game_data_plaintext(const std::string& plaintext);
    void set_game_data_wrong_key(bool wrong);
    std::vector<std::string> received_game_data_keys() const;

    void set_bot_token(const std::string& token);
    std::vector<SentMessage> messages() const;

    // The settings a client needs for this service: its CA, short time limits, and the
    // messenger's id and token.
    struct ClientSetting {
        std::string section, key, value;
    };
    std::vector<ClientSetting> client_settings(const std::string& ca_file) const;

    void add_file(const std::string& path, const std::string& content,
                  const std::string& content_type = "application/octet-stream",
                  const std::vector<std::pair<std::string, std::string>>& headers = {});

    void set_fault(const std::string& path, Reply reply, int times = -1);
    void clear_faults();

    std::vector<RecordedRequest> requests() const;
    void clear_requests();

    void stop();

private:
    std::unique_ptr<control::Connection> connection_;
    std::uint16_t port_ = 0;
};

}  // namespace webservice
