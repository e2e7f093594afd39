#pragma once
// The socket calls of the fake server on both systems.

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace memserver::shim {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
#endif

inline bool start_sockets()
{
#ifdef _WIN32
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    return true;
#endif
}

inline void close_socket(Socket s)
{
#ifdef _WIN32
    ::closesocket(s);
#else
    ::close(s);
#endif
}

inline void shut_down(Socket s)
{
#ifdef _WIN32
    ::shutdown(s, SD_BOTH);
#else
    ::shutdown(s, SHUT_RDWR);
#endif
}

inline void set_no_delay(Socket s)
{
    int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// True when the socket is ready within `ms`: to read (or to report its end), or to write.
inline bool wait_ready(Socket s, bool for_writing, int ms)
{
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, for_writing ? nullptr : &set, for_writing ? &set : nullptr, nullptr, &tv) > 0;
#else
    pollfd p{s, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, ms) > 0;
#endif
}

inline bool wait_readable(Socket s, int ms) { return wait_ready(s, false, ms); }

inline long receive(Socket s, void* data, std::size_t size)
{
    return ::recv(s, static_cast<char*>(data), static_cast<int>(size), 0);
}

// Connections never block in send: a peer that stops reading must not keep the server
// from stopping (a blocked send is not woken by shutdown under every socket layer).
inline void set_non_blocking(Socket s)
{
#ifdef _WIN32
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
#else
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
#endif
}

inline bool would_block()
{
#ifdef _WIN32
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
#endif
}

// Sends everything unless the peer goes or `stopping` is set.
inline bool send_all(Socket s, const void* data, std::size_t size, const std::atomic<bool>& stopping)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
#ifdef _WIN32
        const int n = ::send(s, p, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
#else
        const long n = ::send(s, p, size, MSG_NOSIGNAL);
#endif
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || !would_block() || stopping)
            return false;
        wait_ready(s, true, 50);
    }
    return true;
}

// A listening socket on 127.0.0.1; *port gets the port actually bound.
inline Socket listen_loopback(std::uint16_t* port)
{
    Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNoSocket)
        return kNoSocket;
#ifndef _WIN32
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(*port);
#ifdef _WIN32
    int length = sizeof address;
#else
    socklen_t length = sizeof address;
#endif
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 64) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_socket(s);
        return kNoSocket;
    }
    *port = ntohs(address.sin_port);
    return s;
}

inline Socket accept_one(Socket listener)
{
    return ::accept(listener, nullptr, nullptr);
}

}  // namespace memserver::shim
