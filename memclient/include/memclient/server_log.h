#pragma once
// The memory-server client's console log: standard output and standard error, behind one
// process-wide switch.

#include <atomic>

#include "memclient/qz.h"

#if defined(__GNUC__)
#define MEMCLIENT_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define MEMCLIENT_PRINTF(fmt, first)
#endif

// Non-zero while the three print functions write; 1 from the start.
extern std::atomic<unsigned char> server_log_enabled;

// Each returns what the print function returned, or 0 while logging is off.
int LogOut(const char* format, ...) MEMCLIENT_PRINTF(1, 2);
// Wide format (%ls for wide text); written as UTF-8, so it mixes with narrow output.
int LogOutW(const wchar_t* format, ...);
int LogErr(const char* format, ...) MEMCLIENT_PRINTF(1, 2);

// One receive that waits at most the reply time limit; a peer that closed the connection
// is logged. Returns the byte count, 0 when the peer closed, -1 on an error and
// kReceiveTimedOut when nothing arrived in time.
constexpr long kReceiveTimedOut = -2;
long RecvLogged(QzSocket socket, void* buffer, int length, int flags);
