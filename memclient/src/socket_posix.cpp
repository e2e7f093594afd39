/*
 * Implements the socket layer with BSD sockets on POSIX systems. open_stream makes a close-on-exec
 * TCP socket with Nagle off and per-call time limits. start_connect and wait_connected connect it,
 * with the mode switched by set_non_blocking where the caller wants a bounded wait. send_some and
 * receive_some then move bytes, retry on EINTR, and map the EAGAIN that a passed time limit
 * produces to kTimedOut. Descriptor 0 means "no connection", so opening moves a socket off it, and
 * the closing, transfer and peer calls refuse it. start_up has nothing to prepare here.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace memclient::net {
namespace {

int fd_of(QzSocket socket) { return static_cast<int>(socket); }

void set_time_limit(int fd, int option, std::chrono::milliseconds limit)
{
    // A zero or negative limit becomes 1 ms, because a zero timeval would mean no limit at all.
    // Example: 2500 ms gives tv_sec 2 and tv_usec 500000.
    const long long ms = limit.count() > 0 ? limit.count() : 1;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

int start_up() { return 0; }

QzSocket open_stream(std::chrono::milliseconds io_limit)
{
    // SOCK_CLOEXEC closes the descriptor in any program started by exec, so such programs do not
    // keep the connection open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    if (fd == 0) {
        // 0 means "no connection" to callers.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        // F_DUPFD_CLOEXEC takes the lowest free descriptor of 1 or above. The original is already
        // closed, so a failure leaks nothing.
        if (moved < 0)
            return 0;
        fd = moved;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    set_time_limit(fd, SO_RCVTIMEO, io_limit);
    set_time_limit(fd, SO_SNDTIMEO, io_limit);
    return static_cast<QzSocket>(fd);
}

void close(QzSocket socket)
{
    if (socket != 0)
        ::close(fd_of(socket));
}

void shut_down(QzSocket socket)
{
    if (socket != 0)
        ::shutdown(fd_of(socket), SHUT_RDWR);
}

bool set_non_blocking(QzSocket socket, bool non_blocking, long* status)
{
    const int fd = fd_of(socket);
    const int flags = ::fcntl(fd, F_GETFL);
    int r = flags;
    // When F_GETFL fails, its -1 skips the set and becomes both the reported status and the false
    // result.
    if (flags >= 0)
        r = ::fcntl(fd, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
    if (status)
        *status = r;
    return r >= 0;
}

ConnectStart start_connect(QzSocket socket, const char* host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton does no name lookup, so host must be a dotted IPv4 literal; a host name gives
    // Failed.
    if (host == nullptr || ::inet_pton(AF_INET, host, &address.sin_addr) != 1)
        return ConnectStart::Failed;
    if (::connect(fd_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return ConnectStart::Connected;
    // An interrupted connect goes on in the background like one in progress.
    return errno == EINPROGRESS || errno == EINTR ? ConnectStart::InProgress : ConnectStart::Failed;
}

bool wait_connected(QzSocket socket, std::chrono::milliseconds wait)
{
    const int fd = fd_of(socket);
    // The deadline is fixed once, so a poll interrupted by a signal resumes with only the time
    // left rather than the full wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        // A deadline that has already passed polls with 0, a single check without waiting.
        const int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (r > 0)
            break;
        // r == 0 is the timeout. Any error other than EINTR also ends the wait.
        if (r == 0 || errno != EINTR)
            return false;
    }
    // A refused connection also makes the socket writable.
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the background connect, and only 0 there means connected.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

long send_some(QzSocket socket, const void* data, std::size_t size, bool more_follows)
{
    // Socket 0 is "no connection" to callers, but descriptor 0 is standard input.
    if (socket == 0)
        return kFailed;
    // With MSG_MORE the command byte waits for its parameter block instead of leaving
    // as a segment of its own; the peer then wakes once per request.
    const int flags = MSG_NOSIGNAL | (more_follows ? MSG_MORE : 0);
    // Once SO_SNDTIMEO passes, a blocked send fails with EAGAIN or EWOULDBLOCK, which becomes
    // kTimedOut. EINTR restarts the same call.
    for (;;) {
        const ssize_t n = ::send(fd_of(socket), data, size, flags);
        // The count may be less than size; the rest is left to the caller.
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kTimedOut : kFailed;
    }
}

long receive_some(QzSocket socket, void* data, std::size_t size, int flags)
{
    if (socket == 0)
        return kFailed;
    for (;;) {
        const ssize_t n = ::recv(fd_of(socket), data, size, flags);
        // 0 here is an orderly close by the peer, or the result of a zero size.
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kTimedOut : kFailed;
    }
}

std::uint16_t peer_port(QzSocket socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // An unconnected socket makes getpeername fail, which also gives 0.
    if (socket == 0 ||
        ::getpeername(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

std::uint16_t unused_local_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
    // socket is closed right after, so the port is only known to be free at that moment.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace memclient::net
