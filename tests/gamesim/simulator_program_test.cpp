// The simulator as a program of its own, for demo runs: what it prints and the emulator
// windows it publishes to other processes (the window table's file exists on Linux only).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/desktop_windows.h"
#include "platform/process.h"
#include "test_support/environment.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"

namespace gamesim {
namespace {

TEST(SimulatorProgram, PrintsWhatAProgramNeedsAndEndsWithItsInput)
{
    // The child has no standard input: it prints its instances and ends at once.
    const std::string out =
        platform::run_captured(platform::interpreter_command(
                                   platform::native_shell,
                                   std::string("'") + GAMESIM_PROGRAM +
                                       "' --instances 2 --first 9 --screen 1600x900; echo exit=$?"),
                               {std::chrono::milliseconds(10000), std::chrono::milliseconds(2000)});
    EXPECT_NE(out.find("FAKEPROG_DIR=/"), std::string::npos) << out;
    EXPECT_NE(out.find("Wexa(9)  adb serial 127.0.0.1:5573"), std::string::npos) << out;
    EXPECT_NE(out.find("Wexa(10)  adb serial 127.0.0.1:5575"), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;

    const std::string refused = platform::run_captured(
        platform::interpreter_command(platform::native_shell, std::string("'") + GAMESIM_PROGRAM +
                                                                  "' --instances 0; echo exit=$?"),
        {std::chrono::milliseconds(10000), std::chrono::milliseconds(2000)});
    EXPECT_NE(refused.find("usage:"), std::string::npos);
    EXPECT_NE(refused.find("exit=2"), std::string::npos);
}

// A program of its own finds the simulator's emulator windows through the published file,
// and loses them when the simulator ends.
TEST(SimulatorProgram, PublishesItsWindowsToAnotherProcess)
{
    test_support::TempDir dir;
    const std::string file = dir.path() + "/windows";
    // The program runs until its input ends, which this test ends once it has looked.
    const std::string looked = dir.path() + "/looked";
    std::string out;
    std::thread simulator([&] {
        out = platform::run_captured(
            platform::interpreter_command(
                platform::native_shell,
                "while [ ! -e '" + looked + "' ]; do sleep 0.05; done | '" +
                    std::string(GAMESIM_PROGRAM) + "' --instances 2 --first 4 --windows-file '" +
                    file + "'; echo exit=$?"),
            {std::chrono::milliseconds(120000), std::chrono::milliseconds(10000)});
    });
    test_support::ScopedEnv shared(platform::kSharedWindowsVariable, file);
    platform::WindowHandle window = nullptr;
    const auto start = test_support::Clock::now();
    while (!window && test_support::ms_since(start) < 60000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        window = platform::find_window("LDPlayerMainFrame", "Wexa(5)");
    }
    EXPECT_NE(window, nullptr);
    EXPECT_NE(platform::find_window("", "Wexa(4)"), nullptr);
    EXPECT_NE(platform::window_process_id(window), 0u);
    test_support::write_file(looked, "");
    simulator.join();
    EXPECT_NE(out.find("VELMORA_SHARED_WINDOWS=" + file), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_TRUE(platform::top_level_windows().empty());
}

}  // namespace
}  // namespace gamesim
