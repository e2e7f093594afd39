// Connecting to a memory server, identifying it, and the commands of a connection.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "exchange.h"
#include "memclient/connection.h"
#include "memclient/qz.h"
#include "platform/log.h"
#include "socket_io.h"

using platform::log::Level;
using platform::log::Subsystem;

#ifndef VELMORA_MEMSERVER_ID
// The server's answer to the version command must begin with these four bytes for a connection to
// count as ours; a build can supply its own by defining the macro first.
#define VELMORA_MEMSERVER_ID "CHEA"
#endif
// sizeof a string literal counts its terminating zero, so 5 means exactly the four bytes that
// identifies_our_server compares.
static_assert(sizeof(VELMORA_MEMSERVER_ID) == 5, "the identification is four bytes");

namespace memclient {
namespace {

using Clock = std::chrono::steady_clock;

// Any thread may read or set the limits without a lock; each is a single value, so relaxed loads
// and stores are enough.
std::atomic<long long> g_reply_time_limit_ms{5000};
std::atomic<long long> g_walk_time_limit_ms{30000};

struct VersionAnswer {
    std::int32_t number = 0;
    std::string text;
};

// Command 0: the version number (0 on failure) and the whole version text.
VersionAnswer ask_version(QzSocket socket)
{
    Exchange exchange(socket);
    std::uint8_t block[VersionReply::kSize];
    if (!exchange.send_command(ServerCommand::GetVersion) || !exchange.receive(block, sizeof block))
        return {};
    // The fixed block carries the version number and how many text bytes follow it, so the text is
    // received in a second step whose length comes from the reply.
    const VersionReply reply = decode_version(block);
    std::string text(reply.text_length, '\0');
    // A zero length skips the receive and leaves the text empty; any failure returns the default
    // answer, whose number 0 marks it as failed.
    if (reply.text_length > 0 && !exchange.receive(text.data(), text.size()))
        return {};
    return {reply.version, std::move(text)};
}

bool identifies_our_server(const VersionAnswer& answer)
{
    const char* id = server_identification();
    // The size check comes before memcmp, so a text shorter than four bytes is refused without
    // reading past its end; a number of 0 is refused even when the text matches.
    return answer.number != 0 && answer.text.size() >= 4 && std::memcmp(answer.text.data(), id, 4) == 0;
}

void set_non_blocking_logged(QzSocket socket, bool non_blocking)
{
    long status = 0;
    if (!net::set_non_blocking(socket, non_blocking, &status))
        platform::log::writef(Subsystem::memserver, Level::error,
                              "ioctlsocket failed with error: %ld\n", status);
}

// Sends a command that has no reply and closes the socket. A socket whose command could not
// go out is closed all the same: its connection is already given up, and the caller drops
// the handle either way, so keeping it open would only leak it.
bool send_final_command(QzSocket socket, ServerCommand command)
{
    // 0 is what the connect functions store on failure, so it stands for no connection and nothing
    // is sent or closed.
    if (socket == 0)
        return false;
    const bool sent = Exchange(socket).send_command(command);
    net::close(socket);
    return sent;
}

}  // namespace

std::chrono::milliseconds reply_time_limit()
{
    return std::chrono::milliseconds(g_reply_time_limit_ms.load(std::memory_order_relaxed));
}

void set_reply_time_limit(std::chrono::milliseconds limit)
{
    g_reply_time_limit_ms.store(limit.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds walk_time_limit()
{
    return std::chrono::milliseconds(g_walk_time_limit_ms.load(std::memory_order_relaxed));
}

void set_walk_time_limit(std::chrono::milliseconds limit)
{
    g_walk_time_limit_ms.store(limit.count(), std::memory_order_relaxed);
}

const char* server_identification() { return VELMORA_MEMSERVER_ID; }

}  // namespace memclient

using namespace memclient;

bool ConnectWithTimeout(QzSocket* socket, const char* host, std::uint16_t port,
                        std::int32_t time_limit_ms)
{
    // The handle is stored before any check, so the caller holds 0 on every failure path below.
    const QzSocket s = net::open_stream(reply_time_limit());
    *socket = s;
    if (s == 0)
        return false;
    // The connect starts non-blocking so that its wait can be bounded by time_limit_ms; every
    // outcome puts the socket back to blocking for the exchanges that follow.
    set_non_blocking_logged(s, true);
    const net::ConnectStart start = net::start_connect(s, host, port);
    if (start == net::ConnectStart::Connected) {
        set_non_blocking_logged(s, false);
        return true;
    }
    if (start == net::ConnectStart::InProgress) {
        set_non_blocking_logged(s, false);
        // Only whole seconds are waited: 1500 ms waits 1 s, while 999 ms or a negative limit waits
        // 0 s.
        const std::int32_t whole_seconds = time_limit_ms > 0 ? time_limit_ms / 1000 : 0;
        if (net::wait_connected(s, std::chrono::seconds(whole_seconds)))
            return true;
    }
    // A refused or timed-out connect closes the socket and clears the caller's handle, so no
    // half-open socket is handed back.
    net::close(s);
    *socket = 0;
    return false;
}

std::uint16_t FindFreePort() { return net::unused_local_port(); }

QzSocket QzServerConnect(std::uint16_t port, std::int32_t time_limit_ms)
{
    // The start time bounds only the retries. A failed connect ends the loop at once, but a
    // listener that answers as some other server is closed and tried again until time_limit_ms has
    // passed since the first attempt.
    const auto start = Clock::now();
    for (;;) {
        QzSocket socket = 0;
        if (!ConnectWithTimeout(&socket, "127.0.0.1", port, time_limit_ms))
            return 0;
        if (identifies_our_server(ask_version(socket)))
            return socket;
        net::close(socket);
        if (Clock::now() - start > std::chrono::milliseconds(time_limit_ms))
            return 0;
    }
}

std::int32_t QzServerGetVersion(QzSocket socket, char* buffer, std::int32_t buffer_length)
{
    const VersionAnswer answer = ask_version(socket);
    // Copies at most buffer_length bytes and adds no terminating zero; a null or empty buffer
    // still performs the exchange and returns the number.
    if (buffer != nullptr && buffer_length > 0)
        std::memcpy(buffer, answer.text.data(),
                    std::min<std::size_t>(answer.text.size(), static_cast<std::size_t>(buffer_length)));
    return answer.number;
}

std::uint16_t QzServerGetPort(QzSocket socket) { return net::peer_port(socket); }

bool QzServerCloseConnection(QzSocket socket)
{
    return send_final_command(socket, ServerCommand::CloseConnection);
}

bool QzServerTerminate(QzSocket socket)
{
    return send_final_command(socket, ServerCommand::TerminateServer);
}
