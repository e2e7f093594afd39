#ifndef _WIN32_WINNT
// A default target version for the Windows headers, used only when the build sets none.
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "test_support/loopback_listener.h"

namespace test_support {
namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

SOCKET handle(std::intptr_t socket) { return static_cast<SOCKET>(socket); }

}  // namespace

LoopbackListener::LoopbackListener(int backlog)
{
    // A function-local static, so WSAStartup runs once, on the first construction, even with
    // threads.
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    (void)started;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    fd_ = static_cast<std::intptr_t>(s);
    sockaddr_in address = loopback(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(s, backlog);
    // Winsock takes the address length as int, not socklen_t.
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    for (std::intptr_t fd : fillers_)
        ::closesocket(handle(fd));
    close();
}

void LoopbackListener::fill_queue()
{
    const sockaddr_in address = loopback(port_);
    // At most 16 attempts, so the loop ends even if the backlog is larger.
    for (int i = 0; i < 16; ++i) {
        const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long non_blocking = 1;
        ::ioctlsocket(s, FIONBIO, &non_blocking);
        ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        fillers_.push_back(static_cast<std::intptr_t>(s));
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval wait{0, 100 * 1000};
        // Winsock ignores select's first argument. A zero result means the socket did not become
        // writable in 100 ms, so it is still waiting in a full queue.
        if (::select(0, nullptr, &writable, nullptr, &wait) == 0)
            break;  // this one is already pending: the queue is full
    }
}

void LoopbackListener::close()
{
    // The -1 mark stops a second closesocket when close ran before the destructor.
    if (fd_ != -1)
        ::closesocket(handle(fd_));
    fd_ = -1;
}

}  // namespace test_support
