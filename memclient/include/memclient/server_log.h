#pragma once
// Receiving from the memory server with the closed and timed-out cases logged.

#include "memclient/qz.h"

// One receive that waits at most the reply time limit; a peer that closed the connection
// is logged. Returns the byte count, 0 when the peer closed, -1 on an error and
// kReceiveTimedOut when nothing arrived in time.
constexpr long kReceiveTimedOut = -2;
long RecvLogged(QzSocket socket, void* buffer, int length, int flags);
