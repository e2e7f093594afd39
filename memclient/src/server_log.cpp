/*
 * Receives through the socket layer and logs, at info level, when the peer has closed the socket
 * or the socket's time limit has passed.
 */
#include "memclient/server_log.h"

#include "platform/log.h"
#include "socket_io.h"

using platform::log::Level;
using platform::log::Subsystem;

long RecvLogged(QzSocket socket, void* buffer, int length, int flags)
{
    const long n = memclient::net::receive_some(
        socket, buffer, length > 0 ? static_cast<std::size_t>(length) : 0, flags);
    // A zero length, including a negative one clamped to 0 above, can also yield 0 and is then
    // logged as a close. kFailed is returned without a log line.
    if (n == 0)
        platform::log::writef(Subsystem::memserver, Level::info, "Socket closed: %p\n",
                              reinterpret_cast<void*>(socket));
    else if (n == memclient::net::kTimedOut)
        platform::log::writef(Subsystem::memserver, Level::info, "Socket timed out: %p\n",
                              reinterpret_cast<void*>(socket));
    return n;
}
