#include "webservice/https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "ossl.h"

namespace webservice {

namespace {

// serve() gives up once an unfinished head has grown past 64 KiB, and answers 400 to a declared
// Content-Length above 16 MiB.
constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kBodyLimit = 16 * 1024 * 1024;
// How long an answer of known length waits for the client to close first.
constexpr std::chrono::milliseconds kClientCloseWait{5000};

// A code not listed still gets a valid status line, with the generic word "Status" after the
// number.
const char* reason_phrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Strips only spaces and tabs; a value made only of blanks becomes empty.
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// SSL_write may take fewer bytes than asked, so this loops until all are written. A closed peer or
// a send timeout returns false, possibly after part was sent.
bool write_all(SSL* ssl, const char* data, size_t size)
{
    while (size > 0) {
        const int n = SSL_write(ssl, data, static_cast<int>(size));
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(SSL* ssl, const std::string& text) { return write_all(ssl, text.data(), text.size()); }

// Parses the request line and the header lines; false when they are malformed.
bool parse_head(const std::string& head, RecordedRequest& request)
{
    // serve() cuts the head off before its blank line, so the last header line has no "\r\n"; the
    // loop below then takes the rest of the string as that line.
    size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const size_t first_blank = request_line.find(' ');
    const size_t last_blank = request_line.rfind(' ');
    // At least two spaces are needed: "GET / HTTP/1.1" gives method "GET" and target "/", while
    // "GET /" is rejected.
    if (first_blank == std::string::npos || last_blank == first_blank)
        return false;
    request.method = request_line.substr(0, first_blank);
    request.target = request_line.substr(first_blank + 1, last_blank - first_blank - 1);
    if (request_line.compare(last_blank + 1, std::string::npos, "HTTP/1.1") != 0 &&
        request_line.compare(last_blank + 1, std::string::npos, "HTTP/1.0") != 0)
        return false;
    while (line_end != std::string::npos) {
        const size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos
                                                        ? std::string::npos
                                                        : line_end - start);
        if (line.empty())
            continue;
        const size_t colon = line.find(':');
        // A single header line without a name before its colon makes the whole request malformed,
        // which serve() answers with 400.
        if (colon == std::string::npos || colon == 0)
            return false;
        // Header order and duplicates are kept as received; only the value is trimmed.
        request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    return true;
}

// Content-Length comes from the full body whenever send_length is set, even for partial kinds. For
// example, a 1000-byte body with sent_bytes 10 announces 1000 bytes but delivers 10.
std::string head_of(const Reply& reply)
{
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       reason_phrase(reply.status) + "\r\n";
    bool has_type = false;
    for (const auto& [name, value] : reply.headers) {
        has_type = has_type || strcasecmp(name.c_str(), "Content-Type") == 0;
        head += name + ": " + value + "\r\n";
    }
    if (!has_type)
        head += "Content-Type: application/json\r\n";
    if (reply.send_length)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace

// Owns the TLS context from which each connection's SSL object is made.
struct HttpsServer::SslContext {
    ossl::SslCtx ctx;
};

// done is set by the connection's own thread as its last step. fd stays open until reap_finished()
// or stop() closes it.
struct HttpsServer::Connection {
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread thread;
};

HttpsServer::HttpsServer(const TlsFiles& tls, Handler handler, std::uint16_t port)
    : ssl_(std::make_unique<SslContext>()), handler_(std::move(handler))
{
    // A client that hangs up while we write must not end the process.
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });

    using namespace ossl;
    ssl_->ctx.reset(check(SSL_CTX_new(TLS_server_method()), "SSL_CTX_new"));
    SSL_CTX* ctx = ssl_->ctx.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // No ALPN callback: clients that offer h2 fall back to HTTP/1.1.
    check(SSL_CTX_use_certificate_chain_file(ctx, tls.server_cert_file.c_str()), "certificate");
    check(SSL_CTX_use_PrivateKey_file(ctx, tls.server_key_file.c_str(), SSL_FILETYPE_PEM),
          "private key");
    check(SSL_CTX_check_private_key(ctx), "key does not match certificate");

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    const int one = 1;
    // SO_REUSEADDR lets a fixed port be bound again soon after an earlier server on it has closed.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Port 0 lets the kernel pick a free port, which getsockname below reads back into port_.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        const std::string error = std::strerror(errno);
        ::close(listen_fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
    }
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The pipe gives accept_loop's poll a second descriptor that stop() can make readable.
    if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    // Started last, once the context, socket and pipe it uses all exist.
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer()
{
    // stop() joins every thread before the descriptors they poll are closed.
    stop();
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

void HttpsServer::stop()
{
    // exchange makes stop() run only once; a second call, including the destructor's, returns at
    // once.
    if (stopping_.exchange(true))
        return;
    const char byte = 0;
    // One byte makes the pipe readable and wakes the acceptor's poll.
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe_[1], &byte, 1);
    if (acceptor_.joinable())
        acceptor_.join();
    // The list is moved out under the lock so the joins below run without mutex_, which connection
    // threads still need to record requests.
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections)
        ::shutdown(connection->fd, SHUT_RDWR);
    for (auto& connection : connections) {
        connection->thread.join();
        ::close(connection->fd);
    }
}

std::vector<RecordedRequest> HttpsServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpsServer::clear_requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void HttpsServer::set_observer(Observer observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

// The caller must hold mutex_. Joining here cannot block for long, because done is the thread's
// last step.
void HttpsServer::reap_finished()
{
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            ::close((*it)->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpsServer::accept_loop()
{
    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        // Waits without a timeout; EINTR retries, and any other poll error ends the acceptor.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // stop() sets stopping_ before it writes to the pipe, so a wake-up through the pipe is
        // seen here.
        if (stopping_)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // Reaping on every accept keeps the list to live connections plus those that ended since
        // the last accept.
        reap_finished();
        auto connection = std::make_unique<Connection>();
        // raw stays valid in the thread because the list owns the Connection until after the
        // thread is joined.
        Connection* raw = connection.get();
        raw->fd = fd;
        raw->thread = std::thread([this, raw] {
            serve(raw->fd);
            // The descriptor stays open until it is reaped, so that stop() never shuts down
            // a number that was reused meanwhile.
            ::shutdown(raw->fd, SHUT_RDWR);
            raw->done = true;
        });
        connections_.push_back(std::move(connection));
    }
}

void HttpsServer::serve(int fd)
{
    // These timeouts bound each blocking SSL_read and SSL_write, so a silent client ends serve()
    // instead of holding the thread.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    // Small writes, such as trickle chunks, go out at once instead of being merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    ossl::Ssl ssl(SSL_new(ssl_->ctx.get()));
    // A failed handshake just ends the connection; the error queue is cleared so it does not
    // affect later OpenSSL calls on this thread.
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) <= 0) {
        ERR_clear_error();
        return;
    }
    SSL* s = ssl.get();

    std::string buffer;
    char chunk[16384];
    size_t head_end;
    // Bytes read after the blank line are the start of the body, and they are used below.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kHeaderLimit || stopping_)
            return;
        const int n = SSL_read(s, chunk, sizeof chunk);
        if (n <= 0)
            return;
        buffer.append(chunk, static_cast<size_t>(n));
    }

    RecordedRequest request;
    Reply reply;
    bool answered = false;
    // The first failed check decides the answer: a malformed head gives 400, any Transfer-Encoding
    // gives 501, then a bad Content-Length gives 400.
    if (!parse_head(buffer.substr(0, head_end), request)) {
        reply = Reply::json(400, R"({"detail":"Malformed request"})");
        answered = true;
    }
    size_t body_size = 0;
    if (!answered && request.has_header("Transfer-Encoding")) {
        reply = Reply::json(501, R"({"detail":"Chunked bodies are not supported"})");
        answered = true;
    }
    if (!answered && request.has_header("Content-Length")) {
        const std::string text = request.header("Content-Length");
        // from_chars rejects a sign, blanks and overflow, and the end check rejects trailing text:
        // "12abc" fails, and "20000000" passes parsing but is over the limit.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), body_size);
        if (error != std::errc() || end != text.data() + text.size() || body_size > kBodyLimit) {
            reply = Reply::json(400, R"({"detail":"Bad Content-Length"})");
            answered = true;
        }
    }
    if (answered) {
        write_all(s, head_of(reply) + reply.body);
        SSL_shutdown(s);
        return;
    }

    // The buffer may hold more than body_size bytes; the resize below drops the extra.
    request.body = buffer.substr(head_end + 4);
    // 100 Continue goes out only when the body is not all here yet and the client asked for it.
    if (request.body.size() < body_size &&
        strcasecmp(request.header("Expect").c_str(), "100-continue") == 0)
        write_all(s, "HTTP/1.1 100 Continue\r\n\r\n");
    while (request.body.size() < body_size) {
        const int n = SSL_read(s, chunk, sizeof chunk);
        // If the client closes before the whole body arrives, the request is neither recorded nor
        // answered.
        if (n <= 0)
            return;
        request.body.append(chunk, static_cast<size_t>(n));
    }
    request.body.resize(body_size);

    // The observer is copied under the lock and called outside it, so it can call requests() or
    // set_observer() without deadlocking on mutex_.
    Observer observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        observer = observer_;
    }
    if (observer)
        observer(request);

    try {
        // Only std::exception is caught; the client then gets a JSON 500.
        reply = handler_(request);
    } catch (const std::exception&) {
        reply = Reply::json(500, R"({"detail":"Stand-in failure"})");
    }

    // Until the client closes, the service stops, or `limit` has passed.
    auto wait_for_peer_to_leave = [&](std::chrono::milliseconds limit = std::chrono::hours(24)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stopping_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 20);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready > 0) {
                if (p.revents & (POLLHUP | POLLERR))
                    return;
                if (SSL_read(s, chunk, sizeof chunk) <= 0)
                    return;
            }
        }
    };

    // An answer of known length ends where the client knows to stop, and the client closes
    // first. Wine's TLS client sometimes takes a close right behind the last bytes of a
    // large answer for a broken connection and loses those bytes.
    const auto close_after_answer = [&] {
        // Only a reply with a length waits; without one, the close itself tells the client where
        // the body ends.
        if (reply.send_length)
            wait_for_peer_to_leave(kClientCloseWait);
        SSL_shutdown(s);
    };

    using Kind = Reply::Kind;
    switch (reply.kind) {
    case Kind::normal:
        // If the write fails, the connection is left without a TLS close_notify.
        if (write_all(s, head_of(reply) + reply.body))
            close_after_answer();
        break;
    case Kind::drop:
        // Nothing is written; the thread's shutdown then closes the connection right after the
        // request.
        break;
    case Kind::partial_then_drop:
        // A sent_bytes beyond the body size simply sends the whole body.
        write_all(s, head_of(reply) + reply.body.substr(0, reply.sent_bytes));
        break;
    case Kind::stall:
        // Sends nothing and holds the connection until the client leaves or the server stops.
        wait_for_peer_to_leave();
        break;
    case Kind::partial_then_stall:
        if (write_all(s, head_of(reply) + reply.body.substr(0, reply.sent_bytes)))
            wait_for_peer_to_leave();
        break;
    case Kind::trickle: {
        bool sent = write_all(s, head_of(reply));
        // For a 10-byte body and sent_bytes 4, chunks start at 0, 4 and 8 with 4, 4 and 2 bytes,
        // and a pause_ms sleep comes before the second and third.
        for (size_t at = 0; sent && at < reply.body.size() && !stopping_; at += reply.sent_bytes) {
            if (at > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.pause_ms));
            sent = write_all(s, reply.body.substr(at, reply.sent_bytes));
        }
        // Closes in order only when every chunk was sent and no stop is under way.
        if (sent && !stopping_)
            close_after_answer();
        break;
    }
    }
    // Failed SSL calls on a dead connection leave entries in this thread's error queue.
    ERR_clear_error();
}

}  // namespace webservice
