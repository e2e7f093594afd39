#include "webservice/stand_in_service.h"

#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "webservice/service_crypto.h"

namespace webservice {

namespace {

using json = nlohmann::json;

// Error body of the form {"detail": text} with the given status.
Reply detail(int status, const std::string& text) { return Reply::json(status, json{{"detail", text}}.dump()); }

// Each random byte becomes two lowercase hex digits, so 20 bytes give a 40-character token.
std::string random_hex(size_t bytes)
{
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&raw[0]), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : raw) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool is_json_request(const RecordedRequest& request)
{
    // Only a prefix match is done, so "application/json; charset=utf-8" is accepted.
    return starts_with(request.header("Content-Type"), "application/json");
}

bool is_form_request(const RecordedRequest& request)
{
    return starts_with(request.header("Content-Type"), "application/x-www-form-urlencoded");
}

// A part that is not wholly numeric counts as 0. For example, "3b" and "" both give 0.
long version_part(const std::string& part)
{
    long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return error == std::errc() && end == part.data() + part.size() ? value : 0;
}

// Keeps empty fields: "a..b" gives {"a", "", "b"} and "" gives {""}. When no separator is left, at
// is npos, and substr takes the rest of the text.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator);; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

// The whole text must parse as an integer, and a leading '-' is allowed. For example, "-100" gives
// -100, while "12a" and "" give nullopt.
std::optional<long long> chat_id_of(const std::string& text)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '+')
        return std::nullopt;
    return value;
}

}  // namespace

// Compares dot-separated parts numerically, and the first differing pair decides. When all shared
// parts are equal, the version with more parts is newer. For example, "1.10" is newer than "1.9",
// "1.2.0" is newer than "1.2", and "1.2" is not newer than "1.2".
bool is_newer_version(const std::string& x, const std::string& y)
{
    const std::vector<std::string> a = split(x, '.');
    const std::vector<std::string> b = split(y, '.');
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const long l = version_part(a[i]);
        const long r = version_part(b[i]);
        if (l != r)
            return l > r;
    }
    return a.size() > b.size();
}

// '+' becomes a space and a valid %XX escape becomes its byte; malformed escapes are copied
// literally. For example, "a%20b+c" gives "a b c" and "%zz" stays "%zz".
std::string form_decode(const std::string& text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
                   hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A pair without '=' gets an empty value. emplace keeps the first value of a repeated name, so
// "a=1&a=2&b" gives a=1 and b="".
std::map<std::string, std::string> parse_form(const std::string& text)
{
    std::map<std::string, std::string> fields;
    if (text.empty())
        return fields;
    for (const std::string& pair : split(text, '&')) {
        const size_t equals = pair.find('=');
        const std::string name = form_decode(pair.substr(0, equals));
        const std::string value =
            equals == std::string::npos ? std::string() : form_decode(pair.substr(equals + 1));
        fields.emplace(name, value);
    }
    return fields;
}

StandInService::StandInService(const TlsFiles& tls, std::string rsa_private_key_pem,
                               std::uint16_t port)
    : private_key_pem_(std::move(rsa_private_key_pem)),
      game_data_plaintext_(json(default_game_data()).dump()),
      server_(tls, [this](const RecordedRequest& request) { return handle(request); }, port)
{
    // Written under mutex_, like every other access to latest_.
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.download_url = base_url() + "files/GameUpdate.zip";
}

std::string StandInService::base_url() const { return messenger_api_base() + "/"; }

std::string StandInService::messenger_api_base() const
{
    return "https://127.0.0.1:" + std::to_string(port());
}

void StandInService::add_account(const std::string& username, const std::string& password,
                                 const std::string& email)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwrites the password and email of an existing username.
    accounts_[username] = {password, email};
}

bool StandInService::has_account(const std::string& username) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accounts_.count(username) != 0;
}

std::vector<std::string> StandInService::issued_tokens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Tokens in the order login issued them, including repeated logins by one user.
    return token_order_;
}

void StandInService::set_latest_version(const LatestVersionReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = reply;
}

LatestVersionReply StandInService::latest_version() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

// Names mapped to hex strings. Their JSON dump is the plaintext that game_data encrypts unless a
// test replaces it.
std::map<std::string, std::string> StandInService::default_game_data()
{
    return {
        {"add_character", "0x1C4D2E0"},  {"add_auto", "0x1C51A48"},
        {"add_idmap", "0x1C3F0B4"},      {"add_diemcong", "0x1C40D10"},
        {"add_selectNV", "0x1C61B20"},   {"add_itemid", "0x1C7A3C8"},
        {"add_chat", "0x1C52F00"},       {"add_posmap", "0x1C3F1E8"},
        {"add_popup", "0x1C66A14"},      {"add_party", "0x1C6B0C0"},
        {"add_popup_tinhche", "0x1C70D58"}, {"add_serverSelected", "0x1C5E2A4"},
        {"add_popupServer", "0x1C5E310"}, {"add_tile_TinhLuyen", "0x1C71F6C"},
        {"add_numberItems", "0x1C7A190"}, {"add_idItemSelected", "0x1C7A5D4"},
        {"add_opItemSelected", "0x1C7A6E0"}, {"add_serverFull", "0x1C5E37C"},
        {"add_checkMapOpen", "0x1C3F2F0"},
    };
}

void StandInService::set_game_data(const std::map<std::string, std::string>& offsets)
{
    set_game_data_plaintext(json(offsets).dump());
}

// Stored verbatim, so a test can make the service send text that is not JSON.
void StandInService::set_game_data_plaintext(const std::string& plaintext)
{
    std::lock_guard<std::mutex> lock(mutex_);
    game_data_plaintext_ = plaintext;
}

void StandInService::set_game_data_wrong_key(bool wrong)
{
    std::lock_guard<std::mutex> lock(mutex_);
    game_data_wrong_key_ = wrong;
}

std::vector<std::string> StandInService::received_game_data_keys() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return game_data_keys_;
}

void StandInService::set_bot_token(const std::string& token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bot_token_ = token;
}

std::vector<StandInService::ClientSetting> StandInService::client_settings(
    const std::string& ca_file) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries are section, key and value triples. The bot token is read under the lock because
    // set_bot_token may change it concurrently.
    return {{"network", "ca_file", ca_file},
            {"network", "connect_timeout_ms", "3000"},
            {"network", "transfer_timeout_ms", "5000"},
            {"Notification", "telegram_ID", "4242"},
            {"Notification", "telegram_bot_token", bot_token_}};
}

std::vector<SentMessage> StandInService::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void StandInService::add_file(const std::string& path, const std::string& content,
                              const std::string& content_type,
                              const std::vector<std::pair<std::string, std::string>>& headers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = {content, content_type, headers};
}

// A path of "*" matches every request. A positive times count limits how often the fault fires,
// while zero or a negative count makes it fire on every match.
void StandInService::set_fault(const std::string& path, Reply reply, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({path, std::move(reply), times});
}

void StandInService::clear_faults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

void StandInService::set_request_observer(HttpsServer::Observer observer)
{
    server_.set_observer(std::move(observer));
}

// Faults are tried in the order they were added, and the first match wins. The reply is copied
// before erase, so removing an exhausted entry is harmless. For example, times = 2 serves the
// reply twice and then removes the fault.
std::optional<Reply> StandInService::take_fault(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->path != "*" && it->path != path)
            continue;
        Reply reply = it->reply;
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return reply;
    }
    return std::nullopt;
}

Reply StandInService::handle(const RecordedRequest& request)
{
    const std::string path = request.path();
    // Faults are checked before routing, so they override even unknown paths and wrong methods.
    if (std::optional<Reply> fault = take_fault(path))
        return *fault;

    // Replies 405 when the method differs from the route's; otherwise it calls the member handler.
    auto route = [&](const char* method, Reply (StandInService::*handler)(const RecordedRequest&)) {
        if (request.method != method)
            return detail(405, "Method \"" + request.method + "\" not allowed.");
        return (this->*handler)(request);
    };
    if (path == "/api-token-auth/")
        return route("POST", &StandInService::login);
    if (path == "/api-register/")
        return route("POST", &StandInService::register_account);
    if (path == "/korvath/check-update/")
        return route("POST", &StandInService::check_update);
    if (path == "/korvath/get-game-data/")
        return route("POST", &StandInService::game_data);
    if (path == "/korvath/get-last-version/")
        return route("GET", &StandInService::last_version);

    const std::string suffix = "/sendMessage";
    // Matches "/bot<token>/sendMessage" and requires a non-empty token, so "/bot/sendMessage" (16
    // = 4 + 12 characters) falls through to 404. The token is form-decoded, so
    // "/bot12%3Aab/sendMessage" gives the token "12:ab".
    if (starts_with(path, "/bot") && path.size() > 4 + suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string token = form_decode(path.substr(4, path.size() - 4 - suffix.size()));
        return send_message(request, token);
    }

    // Other GET paths are served from files_, with the file's extra headers appended after those
    // Reply::text sets.
    if (request.method == "GET") {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto file = files_.find(path);
        if (file != files_.end()) {
            Reply reply = Reply::text(200, file->second.content, file->second.content_type);
            reply.headers.insert(reply.headers.end(), file->second.headers.begin(),
                                 file->second.headers.end());
            return reply;
        }
    }
    return detail(404, "Not found.");
}

// Requires a form-encoded body and an app_name equal to kAppName. A missing field compares as an
// empty string. On success, a 40-hex-character token is mapped to the username and recorded in
// token_order_.
Reply StandInService::login(const RecordedRequest& request)
{
    if (!is_form_request(request))
        return detail(415, "Unsupported media type.");
    const auto form = parse_form(request.body);
    auto field = [&](const char* name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    if (field("app_name") != kAppName)
        return Reply::json(400, json{{"success", false}, {"message", "Unknown application."}}.dump());
    std::lock_guard<std::mutex> lock(mutex_);
    const auto account = accounts_.find(field("username"));
    if (account == accounts_.end() || account->second.password != field("password"))
        return Reply::json(
            400, json{{"success", false}, {"message", "Invalid username or password."}}.dump());
    const std::string token = random_hex(20);
    tokens_[token] = account->first;
    token_order_.push_back(token);
    return Reply::json(200, json{{"success", true}, {"token", token}}.dump());
}

// Fields are checked in the order username, email, password, so only the first missing or empty
// one is named. An existing username gets 400, and a new account gets 201.
Reply StandInService::register_account(const RecordedRequest& request)
{
    if (!is_form_request(request))
        return detail(415, "Unsupported media type.");
    const auto form = parse_form(request.body);
    for (const char* name : {"username", "email", "password"}) {
        const auto it = form.find(name);
        if (it == form.end() || it->second.empty())
            return Reply::json(400, json{{"success", false},
                                         {"message", std::string("Missing field: ") + name}}
                                        .dump());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string& username = form.at("username");
    if (accounts_.count(username) != 0)
        return Reply::json(
            400, json{{"success", false}, {"message", "Username already exists."}}.dump());
    accounts_[username] = {form.at("password"), form.at("email")};
    return Reply::json(201, json{{"success", true}, {"message", "Account created."}}.dump());
}

// Checks run in a fixed order: missing "Token " prefix gives 401, unknown token gives 401, and a
// wrong App-Name header gives 403. App-Name is therefore only checked once the token is valid.
// refusal is written only on failure. On success it returns the username that owns the token.
std::optional<std::string> StandInService::authorise(const RecordedRequest& request,
                                                     Reply& refusal) const
{
    const std::string authorization = request.header("Authorization");
    const std::string prefix = "Token ";
    if (!starts_with(authorization, prefix)) {
        refusal = detail(401, "Authentication credentials were not provided.");
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = tokens_.find(authorization.substr(prefix.size()));
    if (it == tokens_.end()) {
        refusal = detail(401, "Invalid token.");
        return std::nullopt;
    }
    if (request.header("App-Name") != kAppName) {
        refusal = detail(403, "Unknown application.");
        return std::nullopt;
    }
    return it->second;
}

Reply StandInService::check_update(const RecordedRequest& request)
{
    Reply refusal;
    // Authorisation is checked before the content type, so an unauthenticated request gets 401
    // even with the wrong Content-Type.
    if (!authorise(request, refusal))
        return refusal;
    if (!is_json_request(request))
        return detail(415, "Unsupported media type.");
    // Parsing without exceptions yields a discarded value on bad JSON, which the is_object test
    // rejects.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("current_version") ||
        !body["current_version"].is_string())
        return Reply::json(400, json{{"success", false}, {"message", "Bad request."}}.dump());
    const LatestVersionReply latest = latest_version();
    // An available update is reported as success false plus the download URL. For example, latest
    // "1.2" against current "1.1" gives {"success": false, "url": …}.
    if (is_newer_version(latest.latest_version, body["current_version"].get<std::string>()))
        return Reply::json(200, json{{"success", false}, {"url", latest.download_url}}.dump());
    return Reply::json(200, json{{"success", true}}.dump());
}

// The "key" field is base64 of an RSA-OAEP ciphertext holding an AES key. Any failure to decode or
// decrypt it gives "Bad key."
Reply StandInService::game_data(const RecordedRequest& request)
{
    Reply refusal;
    if (!authorise(request, refusal))
        return refusal;
    if (!is_json_request(request))
        return detail(415, "Unsupported media type.");
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("key") || !body["key"].is_string())
        return Reply::json(400, json{{"success", false}, {"message", "Missing key."}}.dump());
    std::string key;
    try {
        key = rsa_oaep_sha1_decrypt(private_key_pem_, base64_decode(body["key"].get<std::string>()));
    } catch (const std::exception&) {
        return Reply::json(400, json{{"success", false}, {"message", "Bad key."}}.dump());
    }
    std::string plaintext;
    bool wrong_key = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The decrypted key is recorded before the length check, so tests can see keys of the
        // wrong size too.
        game_data_keys_.push_back(key);
        plaintext = game_data_plaintext_;
        wrong_key = game_data_wrong_key_;
    }
    // AES-256 needs exactly 32 key bytes; aes_cbc would otherwise throw.
    if (key.size() != 32)
        return Reply::json(400, json{{"success", false}, {"message", "Bad key length."}}.dump());
    if (wrong_key)
        key[0] = key[0] == 'A' ? 'B' : 'A';
    // The result is base64 of AES-256-CBC ciphertext with a zero IV.
    const std::string message = base64_encode(aes256_cbc_encrypt(key, plaintext));
    return Reply::json(200, json{{"success", true}, {"message", message}}.dump());
}

Reply StandInService::last_version(const RecordedRequest&)
{
    const LatestVersionReply latest = latest_version();
    json reply = {{"open-url", latest.open_url},
                  {"changelog", latest.changelog},
                  {"download-url", latest.download_url},
                  {"latest-version", latest.latest_version}};
    // Optional fields are included only when a test has set them.
    if (latest.mandatory_update)
        reply["mandatory-update"] = *latest.mandatory_update;
    if (latest.sha256)
        reply["sha256"] = *latest.sha256;
    return Reply::json(200, reply.dump());
}

// Errors use the {"ok": false, "error_code", "description"} shape. Checks run in this order:
// method, token (401), empty chat_id, non-integer chat_id, empty text. Parameters are always read
// from the query string, even on POST.
Reply StandInService::send_message(const RecordedRequest& request, const std::string& token)
{
    auto refuse = [](int code, const std::string& description) {
        return Reply::json(code, json{{"ok", false}, {"error_code", code},
                                      {"description", description}}.dump());
    };
    if (request.method != "GET" && request.method != "POST")
        return refuse(405, "Method not allowed");
    const auto query = parse_form(request.query());
    const auto chat = query.find("chat_id");
    const auto text = query.find("text");
    std::lock_guard<std::mutex> lock(mutex_);
    if (token != bot_token_)
        return refuse(401, "Unauthorized");
    if (chat == query.end() || chat->second.empty())
        return refuse(400, "Bad Request: chat_id is empty");
    const std::optional<long long> chat_id = chat_id_of(chat->second);
    if (!chat_id)
        return refuse(400, "Bad Request: chat not found");
    if (text == query.end() || text->second.empty())
        return refuse(400, "Bad Request: message text is empty");
    messages_.push_back({chat->second, text->second});
    // message_id rises by one on each accepted message. The replace error handler keeps invalid
    // UTF-8 in the text from throwing during dump.
    return Reply::json(200, json{{"ok", true},
                                 {"result",
                                  {{"message_id", ++message_id_},
                                   {"chat", {{"id", *chat_id}}},
                                   {"text", text->second}}}}
                                .dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace webservice
