// Runs simulated emulator instances until standard input closes or a signal arrives, and
// prints what a program under test needs to reach them.
//
//   velmora_gamesim [--instances N] [--first M] [--nox] [--game-running]
//                   [--screen WxH] [--level L]

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "gamesim/simulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

int usage()
{
    std::cerr << "usage: velmora_gamesim [--instances N] [--first M] [--nox] [--game-running]"
                 " [--screen WxH] [--level L]\n";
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
    std::cout << "Emulator windows live in this process's window table only.\n"
              << "Close standard input or press Ctrl+C to stop." << std::endl;

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    char buffer[256];
    while (!g_stop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            break;
    }
    return 0;
}
