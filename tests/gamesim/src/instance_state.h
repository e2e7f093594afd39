#pragma once
// What one simulated instance holds, shared by the instance's own calls and the routing
// of the fake programs' calls.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game_memory.h"
#include "gamesim/simulator.h"
#include "memserver/fake_memory_server.h"
#include "relay.h"
#include "test_support/stand_in_window.h"

namespace gamesim {

struct Instance::State {
    State(const InstanceOptions& options, std::map<std::string, std::uint32_t> offsets,
          std::shared_ptr<Clock> clock);

    // adb's view of the instance: one call without "adb -s <serial>".
    fakeprog::RelayReply adb(const std::vector<std::string>& args);
    // The emulator's side, for the console and netstat answers.
    std::string console_line() const;  // dnconsole list2
    std::string netstat_line() const;
    void quit_emulator();
    void launch_emulator();

    // Called with `mutex` held.
    void start_game_locked();
    void stop_game_locked();
    void stop_server_locked();
    void publish_locked();
    void register_window_locked();
    // Brings the game up to the clock and takes in what the player's side wrote; true when
    // a reader would see a change.
    bool sync_locked();
    // The simulator's tick: the game moves on without input.
    void tick();

    const InstanceOptions options;
    const std::string device_name;
    const std::uint32_t player_pid;  // owns the instance's window (this process on Windows)
    const std::uint32_t vm_pid;      // the virtual machine, which listens for adb
    const std::uint16_t adb_port;

    mutable std::mutex mutex;
    std::shared_ptr<Clock> clock;
    std::condition_variable server_released;
    Game game;
    memserver::FakeMemoryServer memory;
    GameMemory image;

    bool emulator_running = false;
    bool adb_offline = false;
    std::unique_ptr<test_support::StandInWindow> window;  // while the emulator runs
    int screen_width;
    int screen_height;
    bool library_loaded = true;
    std::uint32_t game_pid = 0;
    std::uint32_t next_pid;
    int game_starts = 0;
    int force_stops = 0;
    int server_starts = 0;
    bool server_running = false;
    std::uint64_t server_generation = 0;  // a pkill ends the starts of earlier generations
    bool shutting_down = false;
    std::uint16_t memory_port = 0;       // the forward the server listens on
    std::vector<std::uint16_t> forwards;  // as `adb forward --list` would show them
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> touch_pixels;
    std::vector<std::string> typed_texts;
    std::map<std::string, std::string> global_settings;
    bool settings_ignored = false;

    // Calls a test holds (hold_calls); apart from `mutex`, which a held call must not keep.
    void wait_while_held(const std::string& call);
    mutable std::mutex hold_mutex;
    std::condition_variable hold_released;
    std::string held_text;  // empty: none held
    int held_now = 0;
    bool hold_ran_out = false;

private:
    fakeprog::RelayReply shell(const std::string& command);
    fakeprog::RelayReply forward(const std::vector<std::string>& args);
    void remove_forward_locked(std::uint16_t port);
    fakeprog::RelayReply run_server();
    fakeprog::RelayReply swipe(const std::vector<int>& v);
    fakeprog::RelayReply settings(const std::vector<std::string>& words);
    ScreenPoint to_screen(int px, int py) const;
    std::string focus_line() const;
    std::string touch_lines() const;
};

}  // namespace gamesim
