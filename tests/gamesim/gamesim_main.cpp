// Runs simulated emulator instances until standard input closes or SIGINT, SIGTERM or
// SIGHUP arrives, and prints what a program under test needs to reach them.
//
//   velmora_gamesim [--instances N] [--first M] [--nox] [--game-running]
//                   [--screen WxH] [--level L] [--bag-item] [--windows-file FILE]
//
// --bag-item gives each character one item in the first bag slot, so a bag check finds it
// at once instead of walking all 64 slots.
//
// With --windows-file the emulator windows are published to FILE, so a program started with
// VELMORA_SHARED_WINDOWS=FILE finds them.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "gamesim/simulator.h"
#include "platform/desktop_windows.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

int usage()
{
    std::cerr << "usage: velmora_gamesim [--instances N] [--first M] [--nox] [--game-running]"
                 " [--screen WxH] [--level L] [--bag-item] [--windows-file FILE]\n";
    return 2;
}

bool parse_int(const char* text, int lo, int hi, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int count = 1;
    int first = 1;
    gamesim::InstanceOptions options;
    std::string windows_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--instances" && has_value) {
            if (!parse_int(argv[++i], 1, 64, count))
                return usage();
        } else if (arg == "--first" && has_value) {
            if (!parse_int(argv[++i], 0, 445, first))
                return usage();
        } else if (arg == "--level" && has_value) {
            if (!parse_int(argv[++i], 1, 400, options.character.level))
                return usage();
        } else if (arg == "--screen" && has_value) {
            const std::string size = argv[++i];
            const auto x = size.find('x');
            if (x == std::string::npos ||
                !parse_int(size.substr(0, x).c_str(), 320, 8192, options.screen_width) ||
                !parse_int(size.substr(x + 1).c_str(), 240, 8192, options.screen_height))
                return usage();
        } else if (arg == "--windows-file" && has_value) {
            windows_file = argv[++i];
        } else if (arg == "--bag-item") {
            options.bag = {gamesim::BagItem{}};
        } else if (arg == "--nox") {
            options.emulator = gamesim::Emulator::Nox;
        } else if (arg == "--game-running") {
            options.game_running = true;
        } else {
            return usage();
        }
    }
    if (first + count - 1 > 445)
        return usage();

    if (!windows_file.empty() && !platform::publish_windows(windows_file)) {
        std::cerr << "velmora_gamesim: cannot write " << windows_file << "\n";
        return 1;
    }
    gamesim::Simulator simulator;
    for (int n = first; n < first + count; ++n) {
        options.number = n;
        simulator.add_instance(options);
    }

    std::cout << "control port: " << simulator.control_port() << "\n"
              << "FAKEPROG_DIR=" << simulator.fixtures_dir() << "\n"
              << "tools folder: " << simulator.tools_dir() << "\n"
              << "dnconsole: " << simulator.dnconsole_path() << "\n"
              << "NoxConsole: " << simulator.nox_console_path() << "\n"
              << "Nox profile (HOME): " << simulator.profile_dir() << "\n";
    for (gamesim::Instance* i : simulator.instances())
        std::cout << i->device_name() << "  adb serial " << i->serial() << "\n";
    if (windows_file.empty())
        std::cout << "Emulator windows live in this process's window table only.\n";
    else
        std::cout << "Emulator windows: " << platform::kSharedWindowsVariable << "="
                  << windows_file << "\n";
    std::cout << "Close standard input or press Ctrl+C to stop." << std::endl;

    // A closed terminal sends SIGHUP: the simulator's temporary folder goes then too.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, on_signal);
    char buffer[256];
    while (!g_stop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            break;
    }
    return 0;
}
