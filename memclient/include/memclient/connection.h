#pragma once
// Connecting to a memory server and the time limits of its exchanges.

#include <chrono>
#include <cstdint>

#include "memclient/qz.h"

namespace memclient {

// How long one send or receive may keep the client waiting before the connection is
// given up (5 s unless set). Process-wide; connections made later get it.
std::chrono::milliseconds reply_time_limit();
void set_reply_time_limit(std::chrono::milliseconds limit);

// How long a walk over a process or module list keeps asking for entries (30 s unless
// set); a reply still arriving one reply time limit later ends the connection. So a peer
// that never ends its list, or drips its replies, cannot hold the caller for ever.
std::chrono::milliseconds walk_time_limit();
void set_walk_time_limit(std::chrono::milliseconds limit);

// The four bytes that start the version text of the system's own memory server.
const char* server_identification();

}  // namespace memclient

// Connects a new TCP socket to host:port. A connection that does not complete at once is
// waited for time_limit_ms / 1000 whole seconds (under a second: one look, no wait). On
// failure the socket is closed and *socket set to 0.
bool ConnectWithTimeout(QzSocket* socket, const char* host, std::uint16_t port,
                        std::int32_t time_limit_ms);

// A local port that nothing listens on at the moment (the system picks it); 0 on failure.
std::uint16_t FindFreePort();
