/*
 * Implements the same socket layer on Winsock, where start_up's WSAStartup must succeed before any
 * other call. Sockets are made non-inheritable, with Nagle off and millisecond time limits. A
 * failed call becomes kTimedOut when Winsock reports WSAETIMEDOUT and kFailed otherwise. Transfers
 * are capped at 65536 bytes per call because Winsock takes int lengths, and more_follows has no
 * effect here.
 */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "socket_io.h"

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
// Supplied when the headers do not define it; the value goes to WSASocketW unchanged.
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

namespace memclient::net {
namespace {

SOCKET handle_of(QzSocket socket) { return static_cast<SOCKET>(socket); }

timeval to_timeval(std::chrono::milliseconds wait)
{
    // A negative wait becomes 0, which makes select return at once.
    const long long ms = wait.count() > 0 ? wait.count() : 0;
    timeval tv;
    // Example: 1500 ms gives tv_sec 1 and tv_usec 500000.
    tv.tv_sec = static_cast<long>(ms / 1000);
    tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
    return tv;
}

void set_time_limit(SOCKET s, int option, std::chrono::milliseconds limit)
{
    // Winsock takes these limits as a DWORD of milliseconds, where 0 means wait forever, so a
    // non-positive limit becomes 1 ms.
    const DWORD ms = static_cast<DWORD>(limit.count() > 0 ? limit.count() : 1);
    ::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms);
}

long failure_of_last_call()
{
    // WSAETIMEDOUT is what a blocking send or recv reports once its SO_SNDTIMEO or SO_RCVTIMEO
    // limit has passed.
    return ::WSAGetLastError() == WSAETIMEDOUT ? kTimedOut : kFailed;
}

}  // namespace

int start_up()
{
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
}

QzSocket open_stream(std::chrono::milliseconds io_limit)
{
    // Sockets are inheritable by default; adb children (and the adb server they start)
    // must not keep our connections alive.
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    // When WSASocketW fails, a plain socket is made instead and its handle's inherit flag is
    // cleared afterwards, reaching the same state in two steps.
    if (s == INVALID_SOCKET) {
        s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET)
            return 0;
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A timed-out call leaves the connection in an unknown state; the client gives it up.
    set_time_limit(s, SO_RCVTIMEO, io_limit);
    set_time_limit(s, SO_SNDTIMEO, io_limit);
    // INVALID_SOCKET never leaves this function; 0 is what callers receive on failure.
    return static_cast<QzSocket>(s);
}

void close(QzSocket socket)
{
    if (socket != 0)
        ::closesocket(handle_of(socket));
}

void shut_down(QzSocket socket)
{
    if (socket != 0)
        ::shutdown(handle_of(socket), SD_BOTH);
}

bool set_non_blocking(QzSocket socket, bool non_blocking, long* status)
{
    u_long mode = non_blocking ? 1 : 0;
    // FIONBIO with 1 turns non-blocking mode on and with 0 turns it off. ioctlsocket returns 0 on
    // success and SOCKET_ERROR otherwise.
    const int r = ::ioctlsocket(handle_of(socket), FIONBIO, &mode);
    if (status)
        *status = r;
    return r == 0;
}

ConnectStart start_connect(QzSocket socket, const char* host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (host == nullptr || ::inet_pton(AF_INET, host, &address.sin_addr) != 1)
        return ConnectStart::Failed;
    if (::connect(handle_of(socket), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 0)
        return ConnectStart::Connected;
    // A non-blocking connect reports WSAEWOULDBLOCK where POSIX uses EINPROGRESS. Any other error,
    // including that of a blocking connect, is Failed.
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::InProgress
                                                 : ConnectStart::Failed;
}

bool wait_connected(QzSocket socket, std::chrono::milliseconds wait)
{
    const SOCKET s = handle_of(socket);
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    fd_set failed;  // Winsock reports a failed connection here, not as writable
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval tv = to_timeval(wait);
    // Winsock's select ignores its first argument. An error or timeout (<= 0), a socket in the
    // failure set, or one that is not writable all count as not connected.
    if (::select(0, nullptr, &writable, &failed, &tv) <= 0 || FD_ISSET(s, &failed) ||
        !FD_ISSET(s, &writable))
        return false;
    int error = 0;
    int length = sizeof error;
    // SO_ERROR is read as well, so that a socket is reported connected only when no pending error
    // is stored.
    return ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
           error == 0;
}

long send_some(QzSocket socket, const void* data, std::size_t size, bool /*more_follows*/)
{
    // Example: a size of 100000 sends at most 65536 bytes, and the returned count tells the caller
    // how far it got. The cap also keeps the conversion to int in range.
    const int chunk = size > 65536 ? 65536 : static_cast<int>(size);
    const int n = ::send(handle_of(socket), static_cast<const char*>(data), chunk, 0);
    return n == SOCKET_ERROR ? failure_of_last_call() : n;
}

long receive_some(QzSocket socket, void* data, std::size_t size, int flags)
{
    // Same cap as send_some: a size above 65536 receives at most 65536 bytes.
    const int chunk = size > 65536 ? 65536 : static_cast<int>(size);
    const int n = ::recv(handle_of(socket), static_cast<char*>(data), chunk, flags);
    return n == SOCKET_ERROR ? failure_of_last_call() : n;
}

std::uint16_t peer_port(QzSocket socket)
{
    sockaddr_in address{};
    int length = sizeof address;
    // A failed getpeername, as on an unconnected socket, gives 0.
    if (::getpeername(handle_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

std::uint16_t unused_local_port()
{
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    std::uint16_t port = 0;
    // Port 0 lets the system pick a free loopback port, which getsockname reads back before the
    // socket is closed.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::closesocket(s);
    return port;
}

}  // namespace memclient::net
