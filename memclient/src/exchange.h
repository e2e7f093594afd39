#pragma once
// One request/reply exchange on a connection: each request part goes out in a send of
// its own, each reply part is received whole.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "memclient/qz.h"
#include "wire_format.h"

namespace memclient {

// The longest process or module name taken from a server; longer announcements mean the
// stream is not what we think it is.
constexpr std::int32_t kMaxNameLength = 64 * 1024;
// The most reply bytes received beyond what was asked for, only to stay in step.
constexpr std::int64_t kMaxDiscardedBytes = 1024 * 1024;

// Said of a request part that another part of the same request follows at once: the
// system may then put both into one segment (the bytes stay the same).
constexpr bool kMoreFollows = true;

using Deadline = std::chrono::steady_clock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();

class Exchange {
public:
    // A reply still arriving at `deadline` is given up, however steadily its bytes come.
    explicit Exchange(QzSocket socket, Deadline deadline = kNoDeadline)
        : socket_(socket), deadline_(deadline)
    {
    }

    bool send_command(ServerCommand command, bool more_follows = false);
    bool send(const void* data, std::size_t size, bool more_follows = false);
    template <std::size_t N>
    bool send(const std::array<std::uint8_t, N>& block, bool more_follows = false)
    {
        return send(block.data(), N, more_follows);
    }

    bool receive(void* data, std::size_t size);
    // Receives at least `least` and at most `most` bytes; how many, or 0 on failure.
    std::size_t receive_between(void* data, std::size_t least, std::size_t most);
    bool discard(std::size_t size);
    bool receive_int32(std::int32_t* value);

    // A failure in the middle of an exchange leaves the rest of the reply in the stream,
    // where the next request would read it as its own; so the connection ends here.
    void abandon();

private:
    // True, after giving the connection up, once the deadline has passed.
    bool past_deadline();

    QzSocket socket_;
    Deadline deadline_;
};

}  // namespace memclient
