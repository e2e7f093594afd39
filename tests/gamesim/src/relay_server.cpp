/*
 * Accepts loopback connections from the fake programs and answers each one on its own thread. The
 * constructor opens a listening socket on a free port and starts the acceptor thread, which polls
 * every 50 ms so that it notices stop(). Each accepted socket gets a time limit and becomes a
 * Call, whose thread reads one request, passes its words to the handler and writes back the
 * encoded reply. Finished calls are joined lazily at the next accept. stop() joins the acceptor
 * before it closes the listening socket, then joins every call still in the list.
 */
#include "relay_server.h"

#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/time.h>
#endif

#include "socket_shim.h"

namespace gamesim {
namespace {

// The acceptor's poll period, which also bounds how long stop() waits before the acceptor sees the
// stopping flag.
constexpr int kPollMs = 50;
// A fake program sends its request at once; one that does not is given up.
constexpr int kRequestTimeoutSeconds = 5;

using fakeprog::RelaySocket;

// Neither end of a call may hold its thread for ever: a silent or vanished fake program
// ends the call after the time limit.
void limit_call_time(RelaySocket s)
{
#ifdef _WIN32
    // SO_RCVTIMEO and SO_SNDTIMEO take milliseconds as a DWORD on Windows and a timeval elsewhere;
    // both give the same 5-second limit.
    const DWORD ms = kRequestTimeoutSeconds * 1000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
    timeval timeout{kRequestTimeoutSeconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
#endif
}

// Not handed on to the fake programs this process starts meanwhile.
RelaySocket kept_from_children(RelaySocket s)
{
    if (s == fakeprog::kNoRelaySocket)
        return s;
#ifdef _WIN32
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
#else
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    return s;
}

}  // namespace

RelayServer::RelayServer(Handler handler) : handler_(std::move(handler))
{
    if (!memserver::shim::start_sockets())
        throw std::runtime_error("relay: no sockets");
    listen_fd_ = kept_from_children(memserver::shim::listen_loopback(&port_));
    if (listen_fd_ == fakeprog::kNoRelaySocket)
        throw std::runtime_error("relay: cannot listen on 127.0.0.1");
    // The thread is started last, once listen_fd_ holds a valid socket, because accept_loop reads
    // that field without a lock.
    acceptor_ = std::thread([this] { accept_loop(); });
}

RelayServer::~RelayServer() { stop(); }

void RelayServer::stop()
{
    // The acceptor is joined before the listening socket is closed, so it never polls or accepts
    // on a closed descriptor.
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    if (listen_fd_ != fakeprog::kNoRelaySocket) {
        fakeprog::close_relay_socket(listen_fd_);
        listen_fd_ = fakeprog::kNoRelaySocket;
    }
    // Calls are moved out under the lock and joined outside it; the acceptor has already ended, so
    // no call can be added meanwhile. A call blocked inside the handler keeps stop() here until
    // the handler lets it go.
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
        if (!memserver::shim::wait_readable(listen_fd_, kPollMs))
            continue;
        const RelaySocket fd = kept_from_children(memserver::shim::accept_one(listen_fd_));
        if (fd == fakeprog::kNoRelaySocket)
            continue;
        limit_call_time(fd);
        // Reaping at each accept keeps the list from filling with finished threads during a long
        // test.
        reap_finished();
        auto call = std::make_unique<Call>();
        call->fd = fd;
        Call* raw = call.get();
        // The lock is held until the thread is stored in the Call, so reap_finished and stop never
        // see a Call whose thread is not yet assigned.
        std::lock_guard<std::mutex> lock(calls_mutex_);
        calls_.push_back(std::move(call));
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

void RelayServer::serve(Call& call)
{
    std::vector<std::string> words;
    // An unreadable or empty request gets no reply, but its socket is still closed.
    if (fakeprog::read_request(call.fd, words) && !words.empty())
        fakeprog::write_all(call.fd, fakeprog::encode_reply(handler_(words)));
    fakeprog::close_relay_socket(call.fd);
    // done is set last, after the socket is closed, so a reaper only joins a thread that has
    // nothing left to do.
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
