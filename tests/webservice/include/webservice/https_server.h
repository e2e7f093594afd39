#pragma once
// A small HTTPS/1.1 server on 127.0.0.1: one connection per request, every request recorded.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webservice/http_exchange.h"
#include "webservice/test_pki.h"

namespace webservice {

class HttpsServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;
    using Observer = std::function<void(const RecordedRequest&)>;

    // Listens at once; port 0 takes a free one. Throws std::runtime_error on failure.
    HttpsServer(const TlsFiles& tls, Handler handler, std::uint16_t port = 0);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::uint16_t port() const { return port_; }

    std::vector<RecordedRequest> requests() const;
    void clear_requests();
    void set_observer(Observer observer);

    // Ends stalls, closes every connection and joins the threads.
    void stop();

private:
    struct Connection;

    void accept_loop();
    void serve(int fd);
    void reap_finished();

    struct SslContext;
    std::unique_ptr<SslContext> ssl_;
    Handler handler_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    Observer observer_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

}  // namespace webservice
