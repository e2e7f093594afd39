// The standalone fake memory server, driven end to end through the Qz functions the way
// the bot attaches to the game.

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include "memclient_fixture.h"
#include "platform/process.h"
#include "test_support/fake_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the fake server as a child program with a config file and learns its port from what it
// prints. It then goes through the bot's attach steps over the socket: process id by name, open,
// module base, a two-offset chain and a plain read. Finally the terminate command must make the
// program exit with status 0.
TEST(FakeServerProgram, ServesItsConfiguredDeviceUntilTerminated)
{
    ASSERT_TRUE(QzStartup());
    test_support::TempDir dir;
    // The test later asks for the chain at base + 0x101000, which equals the 0xC0101000 of the
    // chain line. The chain should end at 0x9E000010, the address that holds the 87 the test
    // expects.
    test_support::write_file(dir.file("device.txt"),
                             "# a game with its native library and a level behind two pointers\n"
                             "process 812 com.android.systemui\n"
                             "process 4321 com.korvath.zenq\n"
                             "module 4321 0xC0000000 0x200000 /data/app/com.korvath.zenq/lib/x86/libmain.so\n"
                             "chain 4321 0xC0101000 0x9E000010 0x1C 0x244\n"
                             "u32 4321 0x9E000010 87\n"
                             "text 4321 0x9E000100 Wexa(1)\n");

    // The output string gathers stdout across chunks, because the announcement line can arrive
    // split over several of them. The mutex guards that string and port_set against the reading
    // thread.
    std::mutex mutex;
    std::string output;
    std::promise<std::uint16_t> port_promise;
    // A promise may be fulfilled only once (a second set_value throws), so port_set stops later
    // chunks from setting it again.
    bool port_set = false;
    // std::launch::async puts the child on its own thread, so the test can talk to the server
    // while run_streamed is still running. The future's value is the exit status checked at the
    // end.
    auto run = std::async(std::launch::async, [&] {
        return platform::run_streamed(
            {FAKE_MEMSERVER_PROGRAM, " --config \"" + dir.file("device.txt") + "\""},
            [&](std::string_view chunk) {
                std::lock_guard<std::mutex> lock(mutex);
                output.append(chunk.data(), chunk.size());
                const auto at = output.find("listening on 127.0.0.1:");
                // When the prefix is not found yet, at is npos and find from npos also gives npos,
                // so the check below simply waits for more output.
                const auto end = output.find('\n', at);
                if (!port_set && at != std::string::npos && end != std::string::npos) {
                    port_set = true;
                    port_promise.set_value(static_cast<std::uint16_t>(
                        std::stoi(output.substr(at + 23, end - at - 23))));
                }
            },
            nullptr);
    });
    auto port_future = port_promise.get_future();
    // Waits at most 10 s for the port. On a timeout, everything the child printed goes into the
    // failure message.
    ASSERT_EQ(port_future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << output;
    const std::uint16_t port = port_future.get();

    const QzSocket socket = QzServerConnect(port, 1000);
    ASSERT_NE(socket, 0u);
    const std::uint32_t pid = QzGetProcessID(socket, "com.korvath.zenq");
    EXPECT_EQ(pid, 4321u);
    const std::int32_t process = QzOpenProcess(socket, 0x1F0FFF, false, pid);
    EXPECT_NE(process, 0);
    const std::uint32_t base = QzGetModuleBase(socket, pid, "libmain.so");
    EXPECT_EQ(base, 0xC0000000u);
    std::uint32_t level = 0;
    // base + 0x101000 = 0xC0101000, which lies above 2 GB, so the cast to the signed parameter
    // makes it negative.
    EXPECT_TRUE(QzReadDataPointer(socket, process, static_cast<std::int32_t>(base + 0x101000),
                                  {0x1C, 0x244}, &level, 4, nullptr));
    EXPECT_EQ(level, 87u);
    char name[8] = {};
    EXPECT_TRUE(QzReadProcessMemory(socket, process, 0x9E000100, name, 8, nullptr));
    EXPECT_STREQ(name, "Wexa(1)");

    // main waits until a client terminates it and then stops the server, so the async task can
    // finish and report the exit status.
    EXPECT_TRUE(QzServerTerminate(socket));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
}

// The second config line is a module line the loader rejects. The program must exit with status 2
// and name that line on stderr, which the third argument collects.
TEST(FakeServerProgram, RefusesABadConfiguration)
{
    test_support::TempDir dir;
    test_support::write_file(dir.file("bad.txt"), "process 1 ok\nmodule 1 0x1000 nonsense\n");
    std::string errors;
    const auto status = platform::run_streamed(
        {FAKE_MEMSERVER_PROGRAM, " --config \"" + dir.file("bad.txt") + "\""}, nullptr,
        [&](std::string_view chunk) { errors.append(chunk.data(), chunk.size()); });
    EXPECT_EQ(status, 2);
    EXPECT_NE(errors.find("line 2"), std::string::npos) << errors;
}

}  // namespace
