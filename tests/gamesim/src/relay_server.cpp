#include "relay_server.h"

#include <poll.h>
#include <stdexcept>
#include <sys/time.h>

namespace gamesim {
namespace {

constexpr int kPollMs = 50;
// A fake program sends its request at once; one that does not is given up.
constexpr int kRequestTimeoutSeconds = 5;

}  // namespace

RelayServer::RelayServer(Handler handler) : handler_(std::move(handler))
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        throw std::runtime_error("relay: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("relay: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RelayServer::~RelayServer() { stop(); }

void RelayServer::stop()
{
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    std::list<std::unique_ptr<Call>> calls;
    {
        std::lock_guard<std::mutex> lock(calls_mutex_);
        calls.swap(calls_);
    }
    for (auto& call : calls)
        call->thread.join();
}

void RelayServer::accept_loop()
{
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        timeval timeout{kRequestTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        reap_finished();
        auto call = std::make_unique<Call>();
        call->fd = fd;
        Call* raw = call.get();
        std::lock_guard<std::mutex> lock(calls_mutex_);
        calls_.push_back(std::move(call));
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

void RelayServer::serve(Call& call)
{
    std::vector<std::string> words;
    if (fakeprog::read_request(call.fd, words) && !words.empty())
        fakeprog::write_all(call.fd, fakeprog::encode_reply(handler_(words)));
    ::close(call.fd);
    call.done = true;
}

void RelayServer::reap_finished()
{
    std::list<std::unique_ptr<Call>> finished;
    {
        std::lock_guard<std::mutex> lock(calls_mutex_);
        for (auto it = calls_.begin(); it != calls_.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = calls_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& call : finished)
        call->thread.join();
}

}  // namespace gamesim
