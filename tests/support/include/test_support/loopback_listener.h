#pragma once
// A TCP listener on 127.0.0.1 that never accepts: connections wait in the kernel's queue
// and hear nothing.

#include <cstdint>
#include <vector>

namespace test_support {

class LoopbackListener {
public:
    explicit LoopbackListener(int backlog);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }

    // Connects until the queue is full, so that a further connection stays pending.
    void fill_queue();

    // Stops listening; the port then refuses connections.
    void close();

private:
    std::intptr_t fd_ = -1;  // a descriptor or a Winsock SOCKET
    std::uint16_t port_ = 0;
    std::vector<std::intptr_t> fillers_;
};

}  // namespace test_support
