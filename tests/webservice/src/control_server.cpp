#include "webservice/control_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../control/control_wire.h"
#include "webservice/service_crypto.h"
#include "webservice/stand_in_service.h"
#include "webservice/test_pki.h"

namespace webservice {

namespace {

using control::Json;

// MSG_NOSIGNAL turns a write to a client that has gone into a false return instead of SIGPIPE.
bool send_all(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool receive_all(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives an empty string when the file cannot be opened.
std::string read_whole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_whole(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A throw-away folder for certificate files, removed with the session.
class ScratchDir {
public:
    // mkdtemp replaces the XXXXXX in place and creates the folder, so pattern then holds the real
    // path; a failure throws.
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-control.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // remove_all takes an error_code, so the destructor never throws.
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// One connection's state: the calls that need no service, and the one it may start.
class Session {
public:
    // The calls that need no service are handled first, then "start". Every other name goes to
    // service_call, which needs a started service.
    Json call(const Json& request)
    {
        const std::string name = request.at("call").get<std::string>();
        if (name == "make_test_tls") {
            // The scratch folder lives only inside this branch; the files are read back into the
            // answer before it is removed.
            ScratchDir dir;
            const TlsFiles files = make_test_tls(dir.path().string());
            return {{"ca", read_whole(files.ca_cert_file)},
                    {"cert", read_whole(files.server_cert_file)},
                    {"key", read_whole(files.server_key_file)}};
        }
        if (name == "make_rsa_key_pair") {
            const RsaKeyPair pair = make_rsa_key_pair(request.at("bits").get<int>());
            return {{"private_key_pem", pair.private_key_pem},
                    {"public_key_base64", pair.public_key_base64}};
        }
        if (name == "base64_encode")
            return base64_encode(text(request, "bytes"));
        if (name == "base64_decode")
            return base64_decode(text(request, "text"));
        if (name == "rsa_oaep_sha1_decrypt")
            return rsa_oaep_sha1_decrypt(text(request, "key"), text(request, "data"));
        if (name == "aes256_cbc_encrypt")
            return aes256_cbc_encrypt(text(request, "key"), text(request, "data"));
        if (name == "aes256_cbc_decrypt")
            return aes256_cbc_decrypt(text(request, "key"), text(request, "data"));
        if (name == "aes128_cbc_encrypt")
            return aes128_cbc_encrypt(text(request, "key"), text(request, "data"));
        if (name == "default_game_data")
            return StandInService::default_game_data();
        if (name == "start")
            return start(request);
        return service_call(name, request);
    }

private:
    static std::string text(const Json& request, const char* field)
    {
        return request.at(field).get<std::string>();
    }

    // One service per session: a second start throws, and the client sees that message as the
    // error. The TLS files are written into the session's tls_dir_ before the service is built
    // from them.
    Json start(const Json& request)
    {
        if (service_)
            throw std::runtime_error("this session has a service already");
        const std::filesystem::path dir = tls_dir_.path();
        const TlsFiles tls{(dir / "ca.pem").string(), (dir / "server.pem").string(),
                           (dir / "server.key").string()};
        write_whole(tls.ca_cert_file, text(request, "ca"));
        write_whole(tls.server_cert_file, text(request, "cert"));
        write_whole(tls.server_key_file, text(request, "key"));
        service_ = std::make_unique<StandInService>(tls, text(request, "private_key_pem"),
                                                    request.at("port").get<std::uint16_t>());
        return service_->port();
    }

    // Setters fall through to return null, so their answer is {"result": null}.
    Json service_call(const std::string& name, const Json& r)
    {
        // This check comes before the name is matched, so an unknown name on a session without a
        // service is reported as "no service started for '<name>'".
        if (!service_)
            throw std::runtime_error("no service started for '" + name + "'");
        StandInService& s = *service_;
        if (name == "add_account") {
            s.add_account(text(r, "username"), text(r, "password"), text(r, "email"));
        } else if (name == "has_account") {
            return s.has_account(text(r, "username"));
        } else if (name == "issued_tokens") {
            return s.issued_tokens();
        } else if (name == "set_latest_version") {
            s.set_latest_version(control::latest_version_from(r.at("reply")));
        } else if (name == "latest_version") {
            return control::to_json(s.latest_version());
        } else if (name == "set_game_data") {
            s.set_game_data(r.at("offsets").get<std::map<std::string, std::string>>());
        } else if (name == "set_game_data_plaintext") {
            s.set_game_data_plaintext(text(r, "plaintext"));
        } else if (name == "set_game_data_wrong_key") {
            s.set_game_data_wrong_key(r.at("wrong").get<bool>());
        } else if (name == "received_game_data_keys") {
            return s.received_game_data_keys();
        } else if (name == "set_bot_token") {
            s.set_bot_token(text(r, "token"));
        } else if (name == "messages") {
            Json list = Json::array();
            for (const SentMessage& message : s.messages())
                list.push_back(control::to_json(message));
            return list;
        } else if (name == "client_settings") {
            Json list = Json::array();
            for (const auto& setting : s.client_settings(text(r, "ca_file")))
                list.push_back({setting.section, setting.key, setting.value});
            return list;
        } else if (name == "add_file") {
            s.add_file(text(r, "path"), text(r, "content"), text(r, "content_type"),
                       r.at("headers").get<std::vector<std::pair<std::string, std::string>>>());
        } else if (name == "set_fault") {
            s.set_fault(text(r, "path"), control::reply_from(r.at("reply")), r.at("times").get<int>());
        } else if (name == "clear_faults") {
            s.clear_faults();
        } else if (name == "requests") {
            Json list = Json::array();
            for (const RecordedRequest& request : s.requests())
                list.push_back(control::to_json(request));
            return list;
        } else if (name == "clear_requests") {
            s.clear_requests();
        } else if (name == "stop") {
            s.stop();
        } else {
            throw std::runtime_error("unknown call '" + name + "'");
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so service_ goes before tls_dir_ and the TLS files
    // outlive the service that uses them.
    ScratchDir tls_dir_;
    std::unique_ptr<StandInService> service_;
};

// The Session lives for one connection. The loop returns on end of file, an oversized length, a
// short body or a failed send, and the return destroys the Session together with its service and
// folder. The fd is closed later by reap_finished or stop, not here.
void serve_session(int fd)
{
    Session session;
    for (;;) {
        unsigned char header[4];
        if (!receive_all(fd, reinterpret_cast<char*>(header), sizeof header))
            return;
        const std::uint32_t length = control::frame_length(header);
        if (length > control::kMaxFrame)
            return;
        std::string body(length, '\0');
        if (!receive_all(fd, body.data(), body.size()))
            return;
        Json answer;
        // Anything decode_body or the call throws, such as a missing field, a wrong type or a
        // service error, becomes an error answer, and the session keeps serving.
        try {
            answer = {{"result", session.call(control::decode_body(body))}};
        } catch (const std::exception& e) {
            answer = {{"error", e.what()}};
        }
        if (!send_all(fd, control::encode_frame(answer)))
            return;
    }
}

}  // namespace

// Held behind a unique_ptr, so its address stays fixed for the threads that capture references
// into it.
struct ControlServer::State {
    struct Connection {
        int fd;
        std::thread thread;
        // Set by the session thread when serve_session returns and read by the acceptor, which
        // joins only finished threads.
        std::atomic<bool> finished{false};
    };

    int listen_fd = -1;
    int wake_pipe[2] = {-1, -1};
    std::uint16_t port = 0;
    std::mutex mutex;
    // A std::list does not move its elements on emplace_back or on erasing others, so the
    // reference each session thread captures stays valid.
    std::list<Connection> connections;
    std::thread acceptor;
    bool stopped = false;

    // The one-second poll timeout lets finished sessions be reaped even when no new connection
    // arrives.
    void accept_loop()
    {
        for (;;) {
            pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
                return;
            // Any event on the wake pipe, written by stop, ends the loop.
            if (fds[1].revents)
                return;
            reap_finished();
            if (!(fds[0].revents & POLLIN))
                continue;
            // SOCK_CLOEXEC keeps children spawned by the services from inheriting the connection;
            // a failed accept is simply skipped.
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Locked because reap_finished and stop walk the same list.
            std::lock_guard<std::mutex> lock(mutex);
            Connection& connection = connections.emplace_back();
            connection.fd = fd;
            connection.thread = std::thread([&connection] {
                serve_session(connection.fd);
                connection.finished = true;
            });
        }
    }

    void reap_finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (!it->finished) {
                ++it;
                continue;
            }
            // The thread has already set finished, so join returns quickly. The fd is closed only
            // after the join, when nothing uses it any more.
            it->thread.join();
            ::close(it->fd);
            it = connections.erase(it);
        }
    }
};

ControlServer::ControlServer() : state_(std::make_unique<State>())
{
    State& s = *state_;
    // The address's port stays 0, so the kernel picks a free one, and getsockname reads it back.
    s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s.listen_fd < 0 || ::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listen_fd, 64) != 0 ||
        ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(s.wake_pipe, O_CLOEXEC) != 0) {
        // errno is saved before close can change it.
        const std::string error = std::strerror(errno);
        if (s.listen_fd >= 0)
            ::close(s.listen_fd);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + error);
    }
    s.port = ntohs(address.sin_port);
    // The acceptor starts last, once the socket, the port and the wake pipe are all ready.
    s.acceptor = std::thread([&s] { s.accept_loop(); });
}

ControlServer::~ControlServer()
{
    // stop joins every thread first, so no thread still uses these descriptors when they are
    // closed.
    stop();
    ::close(state_->listen_fd);
    ::close(state_->wake_pipe[0]);
    ::close(state_->wake_pipe[1]);
}

std::uint16_t ControlServer::port() const { return state_->port; }

void ControlServer::stop()
{
    State& s = *state_;
    // stopped makes a second stop, such as the one in the destructor after an explicit stop, do
    // nothing.
    if (s.stopped)
        return;
    s.stopped = true;
    const char wake = 0;
    (void)!::write(s.wake_pipe[1], &wake, 1);
    // The acceptor is joined before the list is touched, so no connection can be added during the
    // shutdown below.
    s.acceptor.join();
    // Sessions blocked in recv() end once their sockets are shut down.
    std::lock_guard<std::mutex> lock(s.mutex);
    // shutdown makes each session's blocked recv return, serve_session then returns and destroys
    // its Session and service, and the join below completes.
    for (State::Connection& connection : s.connections)
        ::shutdown(connection.fd, SHUT_RDWR);
    for (State::Connection& connection : s.connections) {
        connection.thread.join();
        ::close(connection.fd);
    }
    s.connections.clear();
}

}  // namespace webservice
