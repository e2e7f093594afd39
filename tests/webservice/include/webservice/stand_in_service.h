#pragma once
// A stand-in for the maker's web service and the messenger's bot API on 127.0.0.1 over
// HTTPS: accounts and tokens, update check, encrypted game data, the latest-version query,
// sendMessage, plain file downloads, and knobs that make it answer badly.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webservice/http_exchange.h"
#include "webservice/https_server.h"
#include "webservice/service_values.h"
#include "webservice/test_pki.h"

namespace webservice {

class StandInService {
public:
    static constexpr const char* kAppName = "Velmora";

    // `rsa_private_key_pem` belongs to the public key the client is built or set up with.
    StandInService(const TlsFiles& tls, std::string rsa_private_key_pem, std::uint16_t port = 0);
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    std::uint16_t port() const { return server_.port(); }
    std::string base_url() const;            // "https://127.0.0.1:<port>/"
    std::string messenger_api_base() const;  // "https://127.0.0.1:<port>"

    void add_account(const std::string& username, const std::string& password,
                     const std::string& email = "");
    bool has_account(const std::string& username) const;
    std::vector<std::string> issued_tokens() const;

    // Drives both the update check and the latest-version query.
    void set_latest_version(const LatestVersionReply& reply);
    LatestVersionReply latest_version() const;

    // The plaintext of the game data: by default a JSON object with the 19 offset names.
    static std::map<std::string, std::string> default_game_data();
    void set_game_data(const std::map<std::string, std::string>& offsets);
    void set_game_data_plaintext(const std::string& plaintext);
    // Encrypts the game data under a key other than the client's.
    void set_game_data_wrong_key(bool wrong);
    // The AES keys the clients sent, unwrapped, in order.
    std::vector<std::string> received_game_data_keys() const;

    void set_bot_token(const std::string& token);
    std::vector<SentMessage> messages() const;

    // What a client's settings file needs to talk to this stand-in: the CA, short time
    // limits, a chat id and the bot token it accepts.
    struct ClientSetting {
        std::string section, key, value;
    };
    std::vector<ClientSetting> client_settings(const std::string& ca_file) const;

    // GET of `path` (e.g. "/files/GameUpdate.zip") returns `content`.
    void add_file(const std::string& path, const std::string& content,
                  const std::string& content_type = "application/octet-stream",
                  const std::vector<std::pair<std::string, std::string>>& headers = {});

    // Requests whose path is `path` ("*" for all) get `reply` instead, `times` times
    // (-1: until cleared).
    void set_fault(const std::string& path, Reply reply, int times = -1);
    void clear_faults();

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    void clear_requests() { server_.clear_requests(); }
    void set_request_observer(HttpsServer::Observer observer);

    void stop() { server_.stop(); }

private:
    struct Fault {
        std::string path;
        Reply reply;
        int times;
    };
    struct Account {
        std::string password;
        std::string email;
    };
    struct File {
        std::string content;
        std::string content_type;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    Reply handle(const RecordedRequest& request);
    std::optional<Reply> take_fault(const std::string& path);
    Reply login(const RecordedRequest& request);
    Reply register_account(const RecordedRequest& request);
    Reply check_update(const RecordedRequest& request);
    Reply game_data(const RecordedRequest& request);
    Reply last_version(const RecordedRequest& request);
    Reply send_message(const RecordedRequest& request, const std::string& token);
    // The token's user, or nullopt with the refusal in `refusal`.
    std::optional<std::string> authorise(const RecordedRequest& request, Reply& refusal) const;

    const std::string private_key_pem_;
    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> tokens_;  // token -> user name
    std::vector<std::string> token_order_;
    LatestVersionReply latest_;
    std::string game_data_plaintext_;
    bool game_data_wrong_key_ = false;
    std::vector<std::string> game_data_keys_;
    std::string bot_token_ = "1234567890:TestTokenForTheStandInMessengerBot01";
    std::vector<SentMessage> messages_;
    std::map<std::string, File> files_;
    std::vector<Fault> faults_;
    int message_id_ = 0;
    HttpsServer server_;  // last: it calls handle() from its threads
};

// Dotted versions: true when `x` is newer than `y` (parts compared as numbers).
bool is_newer_version(const std::string& x, const std::string& y);

// Percent-decoding of one form or query value ("+" is a blank).
std::string form_decode(const std::string& text);
// "a=1&b=2" into its decoded fields; a repeated name keeps its first value.
std::map<std::string, std::string> parse_form(const std::string& text);

}  // namespace webservice
