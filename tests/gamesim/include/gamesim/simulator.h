#pragma once
// Simulated emulator instances, each running the game of game_rules.h, reachable the way
// the program reaches real ones: a folder of fake outside programs (adb, adb.exe,
// dnconsole.exe, NoxConsole.exe, netstat) that relay every call to this simulator over a
// loopback control port, a window in the platform's window table, and a memory server
// (tests/memserver) that listens on the port adb forwards.
//
// Every public member is safe to call from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamesim/game_rules.h"

namespace memserver {
class FakeMemoryServer;
}

namespace gamesim {

enum class Emulator { LDPlayer, Nox };

// The simulator's time. A swipe lasts as long as it says on this clock and the games move
// on with it; a test puts in simulated time (simulated_clock.h).
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now_ms() const;  // the steady clock by default
    virtual void sleep_ms(int ms);
    // A wait that the caller of an outside program waits out with it (a swipe's duration).
    virtual void sleep_for_caller(int ms) { sleep_ms(ms); }
    // Calls `tick` each time the time has moved on, before anyone wakes; an empty function
    // stops it. False when this clock cannot: the simulator then ticks every 10 ms of real
    // time.
    virtual bool set_ticker(std::function<void()> /*tick*/) { return false; }
};

struct InstanceOptions {
    int number = 1;  // n of the device name "Wexa(n)"
    Emulator emulator = Emulator::LDPlayer;
    int screen_width = kReferenceWidth;  // what `wm size` reports
    int screen_height = kReferenceHeight;
    bool emulator_running = true;  // its window exists and adb reaches it
    bool game_running = false;     // the game was started before the test
    Character character;
    std::vector<BagItem> bag;
};

// One emulator instance with its game.
class Instance {
public:
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    std::string device_name() const;  // "Wexa(n)"
    int number() const;
    std::string serial() const;       // its adb serial, e.g. "127.0.0.1:5557"

    // The game, read and changed under the instance's lock: f(Game&) -> anything.
    template <typename F>
    auto with_game(F&& f);
    Screen screen();
    int map_id();
    bool game_running();
    std::uint32_t game_pid() const;  // 0 while the game is not running

    // Input the instance received, in screen points of the reference screen.
    std::vector<Touch> touches() const;
    void clear_touches();
    std::vector<std::string> typed_texts() const;  // as adb's input text got them
    int game_starts() const;   // am start calls
    int force_stops() const;   // am force-stop calls
    int server_starts() const; // memory-server start commands received

    // Taps through the server and character selection as a player would; true once the
    // character stands in the world.
    bool enter_world();

    // Events a test injects.
    void kill_character();                 // another player kills the character
    void crash();                          // the process ends, the launcher takes the focus
    void start_game();                     // as am start does: a new process, new pid
    void set_reads_failing(bool failing);  // every memory read answers 0 bytes
    void end_memory_server();              // the server on the device dies, as a pkill ends it
    void set_process_open_refused(bool refused);  // the memory server opens no process
    void set_library_loaded(bool loaded);  // false: games started from now on lack libmain.so
    void set_adb_offline(bool offline);    // adb reaches the instance no more; the game runs on
    void close_emulator();                 // the instance quits: window and game go
    void start_emulator();                 // it comes back, game not running

    // adb calls whose arguments contain `text` wait until release_calls(), so a test decides
    // when they end; a call held for a minute lets go by itself, and hold_ran_out() tells.
    void hold_calls(const std::string& text);
    void release_calls();
    int held_calls() const;  // waiting now
    bool hold_ran_out() const;

    // Android's global settings as `settings get/put/delete global` see them ("null" when
    // unset), and an emulator that ignores every put.
    std::string global_setting(const std::string& key) const;
    void set_settings_ignored(bool ignored);

    // The memory server of the instance and the current forward.
    std::uint16_t memory_port() const;     // 0 before the first forward
    std::vector<std::uint16_t> forwards() const;  // local ports forwarded to the server
    bool memory_server_running() const;    // started and not yet ended by pkill
    memserver::FakeMemoryServer& memory_server();
    std::uint32_t library_base() const;
    // Absolute address of an offset of the game data (e.g. "add_idmap") in the library.
    std::uint32_t address_of(const std::string& key) const;

private:
    friend class Simulator;
    struct State;
    explicit Instance(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    void lock_game();
    void unlock_game_and_publish();
    Game& game_unlocked();
};

class Simulator {
public:
    // `offsets` are the game data the stand-in service delivers (key -> hex text); the game
    // keeps its values at those offsets from its library's base. The default is the
    // stand-in's default, so both sides agree.
    Simulator();
    explicit Simulator(std::map<std::string, std::string> offsets);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Puts in the time source of every instance (before the first input).
    void set_clock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;

    Instance& add_instance(const InstanceOptions& options);
    Instance& instance(int number);  // throws std::out_of_range when there is none
    std::vector<Instance*> instances();

    // The folder of fake programs, e.g. "<tmp>/LDPlayer (x86)"; the programs in it relay
    // to this simulator as long as FAKEPROG_DIR names fixtures_dir().
    const std::string& tools_dir() const;
    std::string dnconsole_path() const;    // tools_dir() + "/dnconsole.exe"
    std::string nox_console_path() const;  // tools_dir() + "/NoxConsole.exe"
    const std::string& fixtures_dir() const;
    const std::string& profile_dir() const;  // HOME, where Nox's files lie on Linux
    std::uint16_t control_port() const;

    // Points the process at this simulator: the process-wide adb and console paths,
    // FAKEPROG_DIR, PATH (for netstat) and the user profile (HOME; on Windows, where the
    // profile folder cannot be moved, Nox's files go to the real profile's Nox folder, held
    // through test_support::NoxProfile from the first Nox instance on). Undone by the
    // destructor.
    void install();

    // Every outside-program call received, as "<name> <arguments joined by blanks>".
    std::vector<std::string> calls() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

template <typename F>
auto Instance::with_game(F&& f)
{
    lock_game();
    struct Guard {
        Instance* self;
        ~Guard() { self->unlock_game_and_publish(); }
    } guard{this};
    return f(game_unlocked());
}

}  // namespace gamesim
