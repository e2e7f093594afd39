#include "relay_server.h"

#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#endif

namespace gamesim {
namespace {

constexpr int kPollMs = 50;
// A fake program sends its request at once; one that does not is given up.
constexpr int kRequestTimeoutSeconds = 5;

using fakeprog::RelaySocket;

bool wait_readable(RelaySocket s, int ms)
{
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &tv) > 0;
#else
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
#endif
}

// Neither end of a call may hold its thread for ever: a silent or vanished fake program
// ends the call after the time limit.
void limit_call_time(RelaySocket s)
{
#ifdef _WIN32
    const DWORD ms = kRequestTimeoutSeconds * 1000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
    timeval timeout{kRequestTimeoutSeconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
#endif
}

RelaySocket listen_loopback(std::uint16_t& port)
{
#ifdef _WIN32
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        throw std::runtime_error("relay: no sockets");
    const RelaySocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Not handed on to the fake programs this process starts.
    if (s != fakeprog::kNoRelaySocket)
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
#else
    const RelaySocket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
    if (s == fakeprog::kNoRelaySocket)
        throw std::runtime_error("relay: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s, 64) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        fakeprog::close_relay_socket(s);
        throw std::runtime_error("relay: cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return s;
}

RelaySocket accept_call(RelaySocket listener)
{
#ifdef _WIN32
    const RelaySocket s = ::accept(listener, nullptr, nullptr);
    if (s != fakeprog::kNoRelaySocket)
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
#else
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

}  // namespace

RelayServer::RelayServer(Handler handler) : handler_(std::move(handler))
{
    listen_fd_ = listen_loopback(port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RelayServer::~RelayServer() { stop(); }

void RelayServer::stop()
{
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    if (listen_fd_ != fakeprog::kNoRelaySocket) {
        fakeprog::close_relay_socket(listen_fd_);
        listen_fd_ = fakeprog::kNoRelaySocket;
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
        if (!wait_readable(listen_fd_, kPollMs))
            continue;
        const RelaySocket fd = accept_call(listen_fd_);
        if (fd == fakeprog::kNoRelaySocket)
            continue;
        limit_call_time(fd);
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
    fakeprog::close_relay_socket(call.fd);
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
