// Finding processes and modules, handles and the device's architecture.

#include <chrono>
#include <string>

#include "memclient_fixture.h"
#include "test_support/timing.h"

using namespace memclient_test;
using memserver::Fault;

namespace {

// These are the command bytes whose recorded counts show how far a walk went.
constexpr std::uint8_t kProcessNext = 6;
constexpr std::uint8_t kModuleNext = 23;

class ProcessTest : public ServerTest {};

TEST_F(ProcessTest, ProcessIsFoundByAPartOfItsName)
{
    // "com.korvath.zen" is 15 bytes. The expected results show a case-sensitive substring match
    // that returns the first match in walk order. "korvath.zen" also matches this entry, but it
    // gives kGamePid because the fixture added the game first.
    server.add_process(900, "com.korvath.zen");  // 15 bytes: a shorter cousin of the game
    const struct {
        const char* part;
        std::uint32_t pid;
    } cases[] = {
        {"zenq", kGamePid},       {"ZENQ", 0},    {"korvath.zen", kGamePid},
        {"systemui", kSystemPid}, {"missing", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(QzGetProcessID(socket, c.part), c.pid);
        EXPECT_EQ(server.open_snapshots(), 0) << "the snapshot is closed whatever the outcome";
    }
    // A 15-byte name is used as 15 characters: nothing of the next entry sticks to it.
    server.add_process(901, "zz");
    // This name is the 15-byte one plus 'z'. It could match only if the 'z' of the next entry were
    // taken as a 16th character.
    EXPECT_EQ(QzGetProcessID(socket, "com.korvath.zenz"), 0u);
}

TEST_F(ProcessTest, LongProcessListIsWalkedToItsEnd)
{
    // With the fixture's two processes, the 497 added here bring the list to 499, so
    // "com.example.last" is entry 500. Reaching it takes 499 next requests after the first entry.
    // A failed search takes 500, the last of which returns the empty end entry.
    for (std::uint32_t i = 0; i < 497; ++i)
        server.add_process(10000 + i, "proc." + std::to_string(i));
    server.add_process(777, "com.example.last");  // entry 500
    server.clear_requests();
    EXPECT_EQ(QzGetProcessID(socket, "example.last"), 777u);
    EXPECT_EQ(server.request_count(kProcessNext), 499u);

    server.clear_requests();
    EXPECT_EQ(QzGetProcessID(socket, "nowhere"), 0u);
    EXPECT_EQ(server.request_count(kProcessNext), 500u) << "up to the empty entry after the 500th";
    EXPECT_EQ(server.open_snapshots(), 0);
}

// A peer that never ends its list, or sends each reply slowly enough to pass every single
// receive limit, still lets the walk end once its overall time is up.
TEST_F(ProcessTest, WholeProcessWalkIsBoundedInTime)
{
    using namespace std::chrono_literals;
    // The whole walk gets 500 ms. The lower bound of 450 ms shows the walk ran until that limit
    // rather than failing early.
    memclient::set_walk_time_limit(500ms);
    auto timed_walk = [](QzSocket s, const char* part) {
        const auto start = test_support::Clock::now();
        EXPECT_EQ(QzGetProcessID(s, part), 0u) << part;
        EXPECT_GE(test_support::ms_since(start), 450) << part;
        EXPECT_LT(test_support::ms_since(start), 20000) << part;  // only guards against a hang
    };
    // This fault on command 6 (kProcessNext) has no count, so it applies to every reply: the list
    // never ends.
    server.inject(Fault::EndlessProcessList, 6);
    timed_walk(socket, "nowhere");
    EXPECT_EQ(server.open_snapshots(), 0) << "the walk still closes its snapshot";

    // A reply still arriving a reply time limit after the walk's time is given up.
    memclient::set_reply_time_limit(300ms);
    server.clear_faults();
    server.add_process(5, std::string(2000, 'n') + ".target");
    server.inject(Fault::Drip);
    timed_walk(socket, "target");
    // Restores the limits for the tests that follow in the same process.
    memclient::set_walk_time_limit(30s);
    memclient::set_reply_time_limit(3s);
}

TEST_F(ProcessTest, ModuleWalkExaminesAtMost201Modules)
{
    for (int i = 0; i < 300; ++i)
        server.add_module(kGamePid, 0x700001000ull + 0x10000ull * i, 0x1000,
                          "/system/lib/lib" + std::to_string(1000 + i) + ".so");
    const struct {
        int index;
        std::uint32_t base;
        std::size_t next_requests;
    } cases[] = {
        {0, 0x00001000u, 0},  // the lower 32 bits of 0x7_0000_1000
        {5, 0x00051000u, 5},
        {200, 0x00C81000u, 200},
        {201, 0u, 200},
        {299, 0u, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        server.clear_requests();
        EXPECT_EQ(QzGetModuleBase(socket, kGamePid, ("lib" + std::to_string(1000 + c.index)).c_str()),
                  c.base);
        EXPECT_EQ(server.request_count(kModuleNext), c.next_requests);
        EXPECT_EQ(server.open_snapshots(), 0);
    }
}

TEST_F(ProcessTest, ModuleBaseKeepsTheLower32Bits)
{
    server.add_module(kGamePid, 0x7A1B2C000ull, 0x200000, "/data/app/x/lib/x86/libmain.so");
    // 0x7A1B2C000 keeps its lower 32 bits, 0xA1B2C000. The name match is case-sensitive, so
    // "libMAIN.so" finds nothing.
    EXPECT_EQ(QzGetModuleBase(socket, kGamePid, "libmain.so"), 0xA1B2C000u);
    EXPECT_EQ(QzGetModuleBase(socket, kGamePid, "libMAIN.so"), 0u);
    EXPECT_EQ(QzGetModuleBase(socket, kSystemPid, "libmain.so"), 0u) << "an empty module list";
    EXPECT_EQ(server.open_snapshots(), 0);
}

TEST_F(ProcessTest, ModuleWalkPrintsItsSteps)
{
    server.add_module(kGamePid, 0x1000000, 0x1000, "libc.so");
    server.add_module(kGamePid, 0x2000000, 0x1000, "libmain.so");
    const std::string out = log_of([&] {
        EXPECT_EQ(QzGetModuleBase(socket, kGamePid, "libmain.so"), 0x2000000u);
    });
    // The expected text is compared in full, so any change to these progress messages, or to how
    // many there are, breaks this test.
    EXPECT_EQ(out,
              "start scan module\n"
              "start scan QzCreateToolhelp32Snapshot\n"
              "start scan QzCreateToolhelp32Snapshot 2\n"
              "start scan QzCreateToolhelp32Snapshot 3\n"
              "start scan QzCreateToolhelp32Snapshot 4\n"
              "start scan module 1\n"
              "start scan module 2\n"
              "start scan module 3\n"
              "start scan module 4\n"
              "start scan module 5\n"
              "start scan module 6\n"
              "scan module\n");
}

TEST_F(ProcessTest, MissingModuleReplyLeavesTheSnapshotOpen)
{
    for (int i = 0; i < 3; ++i)
        server.add_module(kGamePid, 0x1000000 * (i + 1), 0x1000, "lib" + std::to_string(i) + ".so");
    // The first module-next reply is cut off and the connection closes. The walk returns 0, and
    // the server still counts the snapshot as open.
    server.inject(Fault::HalfBlockThenClose, kModuleNext, 1);
    EXPECT_EQ(QzGetModuleBase(socket, kGamePid, "lib2.so"), 0u);
    EXPECT_EQ(server.open_snapshots(), 1);
}

TEST_F(ProcessTest, FailedSnapshotIsLogged)
{
    struct Case {
        const char* text;
        bool modules;
    } cases[] = {{"QzGetProcessID->QzCreateToolhelp32Snapshot failed\n", false},
                 {"QzGetModuleBase->QzCreateToolhelp32Snapshot failed\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts on a fresh connection, because the injected fault closes the one in
        // use.
        reconnect();
        ASSERT_NE(socket, 0u);
        // Cuts off the first reply to command 4. The expected log line names the snapshot step
        // that failed.
        server.inject(Fault::HalfBlockThenClose, 4, 1);
        const std::string out = log_of([&] {
            EXPECT_EQ(c.modules ? QzGetModuleBase(socket, kGamePid, "lib") : QzGetProcessID(socket, "zenq"),
                      0u);
        });
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

TEST_F(ProcessTest, HandlesOpenAndClose)
{
    EXPECT_EQ(QzOpenProcess(socket, 0, false, 99999), 0) << "no such process";
    const std::int32_t second = QzOpenProcess(socket, 0, false, kSystemPid);
    EXPECT_NE(second, 0);
    // The count of 2 includes the handle the fixture opened in SetUp.
    EXPECT_EQ(server.open_process_handles(), 2);
    EXPECT_TRUE(QzCloseHandle(socket, second));
    EXPECT_FALSE(QzCloseHandle(socket, second)) << "the server answers 0 the second time";
    EXPECT_EQ(server.open_process_handles(), 1);

    const std::int32_t snapshot = QzCreateToolhelp32Snapshot(socket, 2, 0);
    // -1 is the failed value this call is compared against.
    EXPECT_NE(snapshot, -1);
    EXPECT_TRUE(QzCloseHandle(socket, snapshot));
}

TEST_F(ProcessTest, ArchitectureCode)
{
    server.set_architecture(1);
    EXPECT_EQ(QzGetDeviceArchitecture(socket), 1);
    server.inject(Fault::HalfBlockThenClose, 21, 1);
    // When the architecture reply is cut off, the call returns 255 instead of a code.
    EXPECT_EQ(QzGetDeviceArchitecture(socket), 255);
}

}  // namespace
