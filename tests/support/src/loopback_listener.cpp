#include "test_support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

LoopbackListener::LoopbackListener(int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    fd_ = fd;
    // Port 0 lets the system choose a free port; getsockname then reads back the one it bound.
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, backlog);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    for (std::intptr_t fd : fillers_)
        ::close(static_cast<int>(fd));
    close();
}

void LoopbackListener::fill_queue()
{
    const sockaddr_in address = loopback(port_);
    // At most 16 fillers, so the loop ends even when the backlog takes more.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        fillers_.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        // A connection the listener queued becomes writable within the 100 ms; one that stays
        // unwritable found the queue full.
        if (::poll(&p, 1, 100) == 0)
            break;  // this one is already pending: the queue is full
    }
}

void LoopbackListener::close()
{
    if (fd_ >= 0)
        ::close(static_cast<int>(fd_));
    // Set to -1 so that the destructor's close after an explicit close does nothing.
    fd_ = -1;
}

}  // namespace test_support
