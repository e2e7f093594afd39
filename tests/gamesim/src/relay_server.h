#pragma once
// The loopback port the fake programs relay their calls to: one thread per call, so a
// call may block (as the memory server's start command does) without holding up others.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay.h"

namespace gamesim {

class RelayServer {
public:
    using Handler = std::function<fakeprog::RelayReply(const std::vector<std::string>& words)>;

    // Listens on 127.0.0.1 at a free port; throws std::runtime_error when it cannot.
    explicit RelayServer(Handler handler);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Stops accepting and waits for every call in progress; the handler must let blocked
    // calls go first.
    void stop();

private:
    struct Call {
        fakeprog::RelaySocket fd = fakeprog::kNoRelaySocket;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void accept_loop();
    void serve(Call& call);
    void reap_finished();

    Handler handler_;
    fakeprog::RelaySocket listen_fd_ = fakeprog::kNoRelaySocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex calls_mutex_;
    std::list<std::unique_ptr<Call>> calls_;
    std::thread acceptor_;
};

}  // namespace gamesim
