// The bytes on the wire and how the client copes with the ways a reply can go wrong.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "memclient_fixture.h"
#include "test_support/timing.h"

using namespace memclient_test;
using memserver::Fault;
using memserver::ReadCount;
using Clock = std::chrono::steady_clock;
using test_support::ms_since;

namespace {

// Command bytes the fake server records for read and write requests; kRead also aims injected
// faults at read requests only.
constexpr std::uint8_t kRead = 9;
constexpr std::uint8_t kWrite = 10;

// Tests use the fixture's socket, handle, server, reconnect and log_of; reconnect replaces socket,
// so handle must be reopened after it.
class ExchangeTest : public ServerTest {};

// "At once" means well before a reply limit far beyond this bound; the bound itself only
// guards against a hang.
constexpr long long kHangGuardMs = 20000;
// A reply limit three times the hang guard: a client that waited for bytes instead of acting on
// the fault would run past kHangGuardMs and fail the timing check.
constexpr std::chrono::milliseconds kBeyondGuard{60000};

// Whether the client's socket is still open in this process.
bool socket_open(QzSocket socket)
{
#ifdef _WIN32
    // On Windows, querying SO_TYPE fails on a closed SOCKET, so success means the socket is still
    // live.
    int type = 0;
    int size = sizeof type;
    return ::getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_TYPE,
                        reinterpret_cast<char*>(&type), &size) == 0;
#else
    // On POSIX, F_GETFD returns -1 once the descriptor has been closed.
    return ::fcntl(static_cast<int>(socket), F_GETFD) != -1;
#endif
}

// Waits until the peer's close has reached the client's socket (it reads as the end);
// the limit only guards against a hang.
bool peer_close_arrived(QzSocket socket)
{
    // Polls in 50 ms select steps for up to 20 s in all; false means nothing became readable in
    // that time.
    const auto start = Clock::now();
    while (ms_since(start) < 20000) {
        fd_set readable;
        FD_ZERO(&readable);
#ifdef _WIN32
        const SOCKET s = static_cast<SOCKET>(socket);
#else
        const int s = static_cast<int>(socket);
#endif
        FD_SET(s, &readable);
        timeval step{0, 50000};
        // select takes the highest descriptor plus one; Windows ignores that argument.
        if (::select(static_cast<int>(s) + 1, &readable, nullptr, nullptr, &step) > 0) {
            // MSG_PEEK leaves any byte in the buffer; real data gives a positive result, so a peer
            // that is still sending yields false.
            char byte = 0;
            // A closed peer reads as the end; a reset one as an error.
            return ::recv(s, &byte, 1, MSG_PEEK) <= 0;
        }
    }
    return false;
}

TEST_F(ExchangeTest, RequestsCarryTheExactBlocks)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        std::uint8_t command;
        std::vector<std::uint8_t> body;
    };
    std::uint8_t buffer[8];
    const std::uint8_t data[3] = {1, 2, 3};
    QzMemoryBasicInformation info{};
    // Addresses go out as 8 little-endian bytes with 32-bit addresses sign-extended: 0x80000000
    // becomes 00 00 00 80 FF FF FF FF, 0x00ABCDEF gets four zero upper bytes. Reads end with one
    // zero byte, writes append their data, and open omits its access and inherit arguments.
    const std::vector<Case> cases = {
        {"read above 2 GB is sign-extended",
         [&] { QzReadProcessMemory(socket, handle, 0x80000000u, buffer, 4, nullptr); }, kRead,
         concat({le32(handle), {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, le32(4), {0}})},
        {"read below 2 GB has zero upper bits",
         [&] { QzReadProcessMemory(socket, handle, 0x00ABCDEFu, buffer, 8, nullptr); }, kRead,
         concat({le32(handle), {0xEF, 0xCD, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x00}, le32(8), {0}})},
        {"write: block then data",
         [&] { QzWriteProcessMemory(socket, handle, 0x90000010u, data, 3, nullptr); }, kWrite,
         concat({le32(handle), {0x10, 0x00, 0x00, 0x90, 0xFF, 0xFF, 0xFF, 0xFF}, le32(3), {1, 2, 3}})},
        {"region query",
         [&] { QzVirtualQueryEx(socket, handle, 0x7FFFF000u, &info, sizeof info); }, 8,
         concat({le32(handle), {0x00, 0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00}})},
        {"module snapshot", [&] { QzCreateToolhelp32Snapshot(socket, 24, 1234); }, 4,
         concat({le32(24), le32(1234)})},
        {"open sends only the process id",
         [&] { QzOpenProcess(socket, 0x1F0FFF, true, kSystemPid); }, 3, le32(kSystemPid)},
        {"close handle", [&] { QzCloseHandle(socket, 0x1234); }, 7, le32(0x1234)},
        {"architecture", [&] { QzGetDeviceArchitecture(socket); }, 21, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear_requests();
        c.call();
        const auto requests = server.requests();
        // ASSERT stops at a case that sent no request or several, before requests[0] is compared.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].command, c.command);
        EXPECT_EQ(requests[0].body, c.body);
    }
}

// The SplitReply fault makes the server deliver replies in pieces; every call below, including the
// multi-read pointer walk, must still assemble its full reply.
TEST_F(ExchangeTest, RepliesSplitAcrossSegmentsAreReadWhole)
{
    server.add_module(kGamePid, 0x0C000000, 0x200000, "/data/app/com.korvath.zenq/lib/x86/libmain.so");
    // The chain from 0x0C001000 through offsets 0x10 and 0x24 ends at 0x0D000000, where the value
    // read back is stored.
    server.place_pointer_chain(kGamePid, 0x0C001000, {0x10, 0x24}, 0x0D000000);
    server.write_u32(kGamePid, 0x0D000000, 0xCAFEBABE);
    server.inject(Fault::SplitReply);

    char version[32] = {};
    EXPECT_EQ(QzServerGetVersion(socket, version, sizeof version), 1);
    EXPECT_STREQ(version, "CHEATENGINE Network 2.0");
    EXPECT_EQ(QzGetProcessID(socket, "zenq"), kGamePid);
    EXPECT_EQ(QzGetModuleBase(socket, kGamePid, "libmain.so"), 0x0C000000u);
    std::uint32_t value = 0;
    std::int32_t stored = 0;
    EXPECT_TRUE(QzReadDataPointer(socket, handle, 0x0C001000, {0x10, 0x24}, &value, 4, &stored));
    EXPECT_EQ(value, 0xCAFEBABEu);
    EXPECT_EQ(stored, 4);
    QzMemoryBasicInformation info{};
    // The call returns the number of bytes it filled, here the whole structure.
    EXPECT_EQ(QzVirtualQueryEx(socket, handle, 0x0D000000, &info, sizeof info), sizeof info);
}

TEST_F(ExchangeTest, SurplusReadBytesAreDiscardedAndTheStreamStaysInStep)
{
    server.write_u32(kGamePid, 0x10000000, 0x11223344);
    server.write_u32(kGamePid, 0x10000004, 0x55667788);
    server.write_u32(kGamePid, 0x20000000, 0x99AABBCC);
    // The server answers the next read with more bytes than were requested.
    server.set_read_count(ReadCount::Oversized, 4);

    std::uint8_t buffer[8];
    // Fills with 0x5A so any byte written past the four requested shows up in the tail.
    std::memset(buffer, 0x5A, sizeof buffer);
    std::int32_t stored = 0;
    ASSERT_TRUE(QzReadProcessMemory(socket, handle, 0x10000000, buffer, 4, &stored));
    EXPECT_EQ(stored, 4);
    // 0x11223344 lands little-endian as 44 33 22 11; the bytes of 0x55667788 that follow it in
    // memory must not reach the buffer.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8),
              (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x5A, 0x5A, 0x5A, 0x5A}));

    server.set_read_count(ReadCount::Exact);
    std::uint32_t next = 0;
    // Had the surplus stayed in the socket, this read would take it instead of 0x99AABBCC, and the
    // process-id lookup would parse a misaligned reply.
    ASSERT_TRUE(QzReadProcessMemory(socket, handle, 0x20000000, &next, 4, &stored));
    EXPECT_EQ(next, 0x99AABBCCu);
    EXPECT_EQ(QzGetProcessID(socket, "systemui"), kSystemPid);
}

TEST_F(ExchangeTest, ZeroCountFailsAndLeavesTheCountUntouched)
{
    server.write_u32(kGamePid, 0x10000000, 7);
    server.set_read_count(ReadCount::Zero);
    std::uint32_t value = 0;
    // 77 is a marker: a failed read must not write its count back.
    std::int32_t stored = 77;
    EXPECT_FALSE(QzReadProcessMemory(socket, handle, 0x10000000, &value, 4, &stored));
    EXPECT_EQ(stored, 77);

    // An exact read right after shows the zero-count reply left the connection usable.
    server.set_read_count(ReadCount::Exact);
    EXPECT_TRUE(QzReadProcessMemory(socket, handle, 0x10000000, &value, 4, &stored));
    EXPECT_EQ(value, 7u);
}

TEST_F(ExchangeTest, PeerThatClosesMidBlockFailsTheOperationAndTheConnection)
{
    // With a 60 s limit, a client waiting for the missing half block instead of noticing the close
    // would exceed the 20 s guard.
    memclient::set_reply_time_limit(kBeyondGuard);  // waiting for a reply would show
    reconnect();
    ASSERT_NE(socket, 0u);
    // The previous handle belonged to the replaced connection.
    handle = QzOpenProcess(socket, 0, false, kGamePid);
    server.write_u32(kGamePid, 0x10000000, 7);
    // Only the first read request gets half a block before the server closes.
    server.inject(Fault::HalfBlockThenClose, kRead, 1);
    std::uint32_t value = 0;
    const std::string log = log_of([&] {
        EXPECT_FALSE(QzReadProcessMemory(socket, handle, 0x10000000, &value, 4, nullptr));
    });
    EXPECT_NE(log.find("Socket closed: "), std::string::npos) << log;

    // The connection is over: later calls fail at once instead of reading stale bytes.
    const auto start = Clock::now();
    EXPECT_FALSE(QzReadProcessMemory(socket, handle, 0x10000000, &value, 4, nullptr));
    // 255 is the architecture result once the connection has been given up, as in the later tests.
    EXPECT_EQ(QzGetDeviceArchitecture(socket), 255);
    // Both failures together must stay under the guard, showing neither call waits out the 60 s
    // limit.
    EXPECT_LT(ms_since(start), kHangGuardMs);
}

TEST_F(ExchangeTest, SilentPeerEndsTheCallAfterTheReplyLimit)
{
    // 300 ms keeps the test short while staying clear of the 20 s guard.
    memclient::set_reply_time_limit(std::chrono::milliseconds(300));
    reconnect();  // the limit applies to new connections
    ASSERT_NE(socket, 0u);
    handle = QzOpenProcess(socket, 0, false, kGamePid);
    server.write_u32(kGamePid, 0x10000000, 7);
    server.inject(Fault::Stall, kRead, 1);

    std::uint32_t value = 0;
    auto start = Clock::now();
    const std::string log = log_of([&] {
        EXPECT_FALSE(QzReadProcessMemory(socket, handle, 0x10000000, &value, 4, nullptr));
    });
    const long long waited = ms_since(start);
    // 250 rather than 300 leaves room for timer granularity; the guard bounds the other side.
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, kHangGuardMs);
    EXPECT_NE(log.find("Socket timed out: "), std::string::npos) << log;

    // A late reply must never be taken for the answer to a later request: the client gives
    // the connection up (the silent server keeps its end open).
    EXPECT_TRUE(peer_close_arrived(socket)) << "the connection is still in use";
    // The stalled reply may still come, yet a read on this connection must fail instead of taking
    // it.
    EXPECT_FALSE(QzReadProcessMemory(socket, handle, 0x10000000, &value, 4, nullptr));
}

TEST_F(ExchangeTest, AnnouncedLengthsBeyondBoundsEndTheConnection)
{
    struct Case {
        const char* what;
        std::function<void(memserver::FakeMemoryServer&)> arrange;
        std::function<bool()> call;
    };
    // Each case announces a length near 2^31: a process or module name of 2^31-1 bytes, or a read
    // count 0x7FFFFF00 bytes over the 4 asked for, none of which the client should try to receive.
    const std::vector<Case> cases = {
        {"process name of 2^31-1 bytes",
         [](auto& s) { s.inject(Fault::BogusNameLength, 5, 1); },
         [this] { return QzGetProcessID(socket, "zenq") == 0; }},
        {"module name of 2^31-1 bytes",
         [](auto& s) {
             s.add_module(kGamePid, 0x0C000000, 0x1000, "libmain.so");
             s.inject(Fault::BogusNameLength, 22, 1);
         },
         [this] { return QzGetModuleBase(socket, kGamePid, "libmain.so") == 0; }},
        {"read count 2 GB beyond the size",
         [](auto& s) {
             s.write_u32(kGamePid, 0x10000000, 7);
             s.set_read_count(ReadCount::Oversized, 0x7FFFFF00);
         },
         [this] {
             std::uint32_t v = 0;
             return !QzReadProcessMemory(socket, handle, 0x10000000, &v, 4, nullptr);
         }},
    };
    memclient::set_reply_time_limit(kBeyondGuard);  // waiting for the bytes would show
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh connection because the previous one was given up, and so a fresh
        // handle too.
        reconnect();
        ASSERT_NE(socket, 0u);
        handle = QzOpenProcess(socket, 0, false, kGamePid);
        c.arrange(server);
        const auto start = Clock::now();
        EXPECT_TRUE(c.call());
        // Finishing under the guard shows the client rejected the length rather than waiting for
        // that many bytes.
        EXPECT_LT(ms_since(start), kHangGuardMs);
        EXPECT_EQ(QzGetDeviceArchitecture(socket), 255) << "the connection is given up";
        // Clears the fault so it does not strike the next case's requests.
        server.clear_faults();
    }
}

TEST_F(ExchangeTest, SendingToAClosedPeerFailsWithoutEndingTheProcess)
{
    // Stopping closes the server end; the wait below makes sure the close has reached the client
    // before it sends.
    server.stop();  // the server side closes every connection
    ASSERT_TRUE(peer_close_arrived(socket));
    // 1 << 20 = 1,048,576 bytes, more than a socket buffer usually absorbs, so the sends reach the
    // closed peer instead of only filling the buffer.
    const std::vector<std::uint8_t> data(1 << 20, 0x42);
    std::string log = log_of([&] {
        // Three attempts make later sends hit the connection after the peer has already refused
        // data; on POSIX that raises SIGPIPE, and the test process surviving the loop is the
        // check.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(QzWriteProcessMemory(socket, handle, 0x10000000, data.data(),
                                              static_cast<std::int32_t>(data.size()), nullptr));
    });
    EXPECT_NE(log.find("Error sending to socket: "), std::string::npos) << log;
}

TEST_F(ExchangeTest, ClosingAConnectionWhoseServerIsGoneStillFreesTheSocket)
{
    server.stop();
    ASSERT_TRUE(peer_close_arrived(socket));
    std::uint8_t architecture = 0;
    // 255 shows the client has already marked the connection failed before it is closed.
    log_of([&] { architecture = QzGetDeviceArchitecture(socket); });
    ASSERT_EQ(architecture, 255);
    // Keeps the value so it can be checked after socket is cleared.
    const QzSocket closed = socket;
    log_of([&] { QzServerCloseConnection(socket); });
    // 0 stands for no connection, as the next test checks.
    socket = 0;
    EXPECT_FALSE(socket_open(closed)) << "the socket was left open";
}

#ifndef _WIN32

TEST_F(ExchangeTest, SocketZeroIsNoConnectionEvenWhenStandardInputIsOne)
{
    // A service manager or a harness may hand the program a socket as standard input;
    // a bot that is not attached passes socket 0 and must not talk to it.
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    // Descriptor 0 becomes a connected socket to the fake server, so any call treating 0 as real
    // would reach it and be recorded.
    ASSERT_EQ(::dup2(static_cast<int>(socket), 0), 0);
    server.write_u32(kGamePid, 0x10000000, 7);
    std::uint32_t value = 0;
    bool read = true;
    std::uint8_t architecture = 0;
    std::uint16_t port = 1;
    bool closed = true;
    log_of([&] {
        read = QzReadProcessMemory(0, handle, 0x10000000, &value, 4, nullptr);
        architecture = QzGetDeviceArchitecture(0);
        port = QzServerGetPort(0);
        closed = QzServerCloseConnection(0);
    });
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_FALSE(read);
    EXPECT_EQ(architecture, 255);
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(closed);
    // No request at all means none of the four calls touched descriptor 0.
    EXPECT_TRUE(server.requests().empty());
}
#endif

TEST_F(ExchangeTest, VersionTextLongerThanTheBufferIsReceivedWhole)
{
    server.set_version(1, "CHEATENGINE Network 2.0 with a long tail");
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Size 4 yields exactly four characters and no terminator; bytes 4 to 7 keep their '#'.
    EXPECT_EQ(QzServerGetVersion(socket, buffer, 4), 1);
    EXPECT_EQ(std::string(buffer, 8), "CHEA####");
    server.set_architecture(3);
    // 3 comes back only if the rest of the long version text was read off the socket first.
    EXPECT_EQ(QzGetDeviceArchitecture(socket), 3) << "the rest of the text was not left behind";
}

TEST_F(ExchangeTest, ConnectionsOfSeveralThreadsWorkAtOnce)
{
    constexpr int kThreads = 4;
    for (int t = 0; t < kThreads; ++t)
        server.write_u32(kGamePid, 0x30000000 + 0x100 * t, 1000 + t);
    // Atomic because all threads may count failures at once.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread opens its own connection and process handle; none share the fixture's
            // socket.
            const QzSocket own = QzServerConnect(server.port(), 1000);
            const std::int32_t process = QzOpenProcess(own, 0, false, kGamePid);
            for (int i = 0; i < 200; ++i) {
                std::uint32_t value = 0;
                // A failed read and a value belonging to another thread both count as wrong.
                if (!QzReadProcessMemory(own, process, 0x30000000 + 0x100 * t, &value, 4, nullptr) ||
                    value != static_cast<std::uint32_t>(1000 + t))
                    ++wrong;
            }
            QzServerCloseConnection(own);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
