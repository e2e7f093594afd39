#pragma once
// The few socket calls the client makes, one backend per operating system.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "memclient/qz.h"

namespace memclient::net {

// Prepares the socket library (Winsock 2.2); returns 0 or the library's error code.
int start_up();

// A TCP socket for IPv4 that child processes do not inherit, with Nagle's algorithm off
// (a request goes out in small parts and each must leave at once; the bytes do not
// change). Each later blocking send or receive on it waits at most `io_limit`. 0 when it
// cannot be made.
QzSocket open_stream(std::chrono::milliseconds io_limit);
void close(QzSocket socket);
// Ends the connection in both directions but keeps the handle, so a caller still holding
// it gets failures instead of someone else's connection.
void shut_down(QzSocket socket);

// Switches between non-blocking and blocking mode; `status` receives what the system
// call returned.
bool set_non_blocking(QzSocket socket, bool non_blocking, long* status);

enum class ConnectStart { Connected, InProgress, Failed };
ConnectStart start_connect(QzSocket socket, const char* host, std::uint16_t port);
// Waits for a started connection; true only when it was established.
bool wait_connected(QzSocket socket, std::chrono::milliseconds wait);

// Results beside byte counts: 0 = nothing sent / peer closed, kFailed, kTimedOut (the
// socket's time limit passed).
constexpr long kFailed = -1;
constexpr long kTimedOut = -2;
// Sends at most `size` bytes. Never raises SIGPIPE. `more_follows`: the next send
// continues the same request, so the bytes may wait for it.
long send_some(QzSocket socket, const void* data, std::size_t size, bool more_follows);
// Receives at most `size` bytes.
long receive_some(QzSocket socket, void* data, std::size_t size, int flags);

// The peer's port in host order; 0 when it cannot be read.
std::uint16_t peer_port(QzSocket socket);
// A port of 127.0.0.1 that the system hands out as free; 0 on failure.
std::uint16_t unused_local_port();

}  // namespace memclient::net
