// The simulator's plumbing: the folder of relaying fake programs, the routing of their
// calls to the instances, and the process settings that point the program at them.

#include "gamesim/simulator.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <thread>
#include <fstream>
#include <stdexcept>

#include "device/process_paths.h"
#include "instance_state.h"
#include "relay_server.h"
#include "test_support/environment.h"
#include "test_support/fake_program.h"
#include "test_support/nox_profile.h"
#include "webservice/stand_in_service.h"

namespace gamesim {

namespace fs = std::filesystem;

// ---- Instance ------------------------------------------------------------------------

std::int64_t Clock::now_ms() const
{
    // Real time from the steady clock; its values only mean something as differences between two
    // readings.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Clock::sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Instance::Instance(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Held calls are released first so they can move on. Then shutting_down, together with the notify
// on server_released, lets blocked memory-server starts end. The window is dropped under the
// mutex, and the memory server is stopped last.
Instance::~Instance()
{
    release_calls();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->shutting_down = true;
        state_->window.reset();
    }
    state_->server_released.notify_all();
    state_->memory.stop();
}

std::string Instance::device_name() const { return state_->device_name; }
int Instance::number() const { return state_->options.number; }
std::string Instance::serial() const { return "127.0.0.1:" + std::to_string(state_->adb_port); }

// The instance mutex stays locked after this returns, with the game brought up to the clock. Each
// call must be paired with unlock_game_and_publish.
void Instance::lock_game()
{
    state_->mutex.lock();
    state_->sync_locked();
}

void Instance::unlock_game_and_publish()
{
    // The game is published into the memory image before the mutex is freed, so a reader that
    // takes the lock never sees a stale image.
    state_->publish_locked();
    state_->mutex.unlock();
}

Game& Instance::game_unlocked() { return state_->game; }

Screen Instance::screen()
{
    return with_game([](Game& g) { return g.screen(); });
}

int Instance::map_id()
{
    return with_game([](Game& g) { return g.map_id(); });
}

bool Instance::game_running()
{
    return with_game([](Game& g) { return g.running(); });
}

std::uint32_t Instance::game_pid() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->game_pid;
}

std::vector<Touch> Instance::touches() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->touches;
}

void Instance::clear_touches()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->touches.clear();
    state_->touch_pixels.clear();
}

std::vector<std::string> Instance::typed_texts() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->typed_texts;
}

int Instance::game_starts() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->game_starts;
}

int Instance::force_stops() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->force_stops;
}

int Instance::server_starts() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->server_starts;
}

// Four taps at fixed screen points. The third tap's row depends on the character slot: slot 1 taps
// y 164 and slot 3 taps 164 + 58 * 2 = 280. The result tells whether the game reached the World
// screen.
bool Instance::enter_world()
{
    return with_game([](Game& g) {
        const int slot = g.character().slot;
        g.tap(tap_point(536, 300));
        g.tap(tap_point(520, 200));
        g.tap(tap_point(890, 164 + 58 * (slot - 1)));
        g.tap(tap_point(833, 555));
        return g.screen() == Screen::World;
    });
}

void Instance::kill_character()
{
    with_game([](Game& g) { g.kill_character(); });
}

std::string Instance::global_setting(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto it = state_->global_settings.find(key);
    // A key that was never set reads as the text "null", not as an empty string.
    return it == state_->global_settings.end() ? "null" : it->second;
}

void Instance::hold_calls(const std::string& text)
{
    std::lock_guard<std::mutex> lock(state_->hold_mutex);
    state_->held_text = text;
}

// The text is cleared under hold_mutex and the notify is sent after it is released, which wakes
// every call waiting in wait_while_held.
void Instance::release_calls()
{
    {
        std::lock_guard<std::mutex> lock(state_->hold_mutex);
        state_->held_text.clear();
    }
    state_->hold_released.notify_all();
}

int Instance::held_calls() const
{
    std::lock_guard<std::mutex> lock(state_->hold_mutex);
    return state_->held_now;
}

bool Instance::hold_ran_out() const
{
    std::lock_guard<std::mutex> lock(state_->hold_mutex);
    return state_->hold_ran_out;
}

void Instance::set_settings_ignored(bool ignored)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->settings_ignored = ignored;
}

void Instance::crash()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop_game_locked();
}

void Instance::start_game()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->start_game_locked();
}

void Instance::set_reads_failing(bool failing)
{
    // Failing reads are simulated by the memory server answering with a count of zero, not by
    // refusing the connection.
    state_->memory.set_read_count(failing ? memserver::ReadCount::Zero
                                          : memserver::ReadCount::Exact);
}

void Instance::end_memory_server()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop_server_locked();
}

void Instance::set_process_open_refused(bool refused) { state_->memory.set_open_refused(refused); }

void Instance::set_library_loaded(bool loaded)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->library_loaded = loaded;
}

void Instance::set_adb_offline(bool offline)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->adb_offline = offline;
}

// These take the same paths as the console programs' quit and launch commands.
void Instance::close_emulator() { state_->quit_emulator(); }
void Instance::start_emulator() { state_->launch_emulator(); }

std::uint16_t Instance::memory_port() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->memory_port;
}

std::vector<std::uint16_t> Instance::forwards() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->forwards;
}

bool Instance::memory_server_running() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->server_running;
}

memserver::FakeMemoryServer& Instance::memory_server() { return state_->memory; }

std::uint32_t Instance::library_base() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->image.library_base();
}

std::uint32_t Instance::address_of(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->image.address_of(key);
}

// ---- Simulator -----------------------------------------------------------------------

namespace {

// Program names as the fake program reports them: lower case, without ".exe".
constexpr const char* kToolNames[] = {"adb",     "adb.exe",    "dnconsole.exe", "NoxConsole.exe",
                                      "netstat", "netstat.exe"};

// A reply with exit status 0, the given standard output and an empty error text.
fakeprog::RelayReply ok(std::string out = {}) { return {0, std::move(out), {}}; }

// "Wexa(1)" from "--name Wexa(1)" or "-name:Wexa(1)".
std::string named_instance(const std::vector<std::string>& args)
{
    // The first match wins. A "--name" given as the last word has no value and is skipped. With no
    // name at all the result is empty, and find_by_name then matches only an instance whose device
    // name is empty.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--name" && i + 1 < args.size())
            return args[i + 1];
        if (args[i].rfind("-name:", 0) == 0)
            return args[i].substr(6);
    }
    return {};
}

}  // namespace

struct Simulator::State {
    // Offsets are parsed once here and shared, read-only, by every instance added later.
    explicit State(std::map<std::string, std::string> data) : offsets(parse_offsets(data)) {}

    fakeprog::RelayReply answer(const std::vector<std::string>& words);
    fakeprog::RelayReply adb(const std::vector<std::string>& args);
    Instance* find_by_serial(const std::string& serial);
    Instance* find_by_name(const std::string& name, Emulator emulator);
    void write_nox_files();

    const std::map<std::string, std::uint32_t> offsets;
    test_support::TempDir root;
    std::string tools;
    std::string fixtures;
    std::string profile;
    std::unique_ptr<test_support::NoxProfile> nox_profile;  // Windows, from the first Nox instance

    // Where both locks are needed (adb devices, set_clock, the destructor), this mutex is taken
    // before an instance's own mutex, always in that order.
    mutable std::mutex mutex;  // the instance list, the call log and the Nox files
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<std::string> calls;

    std::vector<std::unique_ptr<test_support::ScopedEnv>> environment;  // while installed
    std::string saved_paths[4];
    bool installed = false;

    // Real time by default; set_clock replaces it for the simulator and every instance.
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();

    // The ticker moves every game on with the clock, so walks show between inputs: on the
    // clock's own call when it can make one, else every 10 ms of real time.
    void tick_loop();
    void tick_all();
    // True while the current clock has accepted the ticker; tick_loop then skips its own ticks, so
    // games are not moved twice.
    std::atomic<bool> clock_ticks{false};
    std::mutex ticker_mutex;
    std::condition_variable ticker_wake;
    bool ticker_stop = false;
    std::thread ticker;

    // Declared last, so it is destroyed before the other members; the destructor stops it
    // explicitly anyway, before the instances go.
    std::unique_ptr<RelayServer> relay;  // last made, first stopped
};

void Simulator::State::tick_loop()
{
    constexpr auto kTickPeriod = std::chrono::milliseconds(10);
    std::unique_lock<std::mutex> lock(ticker_mutex);
    // The predicate form of wait_for returns true only once ticker_stop is set; every 10 ms
    // timeout returns false and runs a tick. tick_all runs with ticker_mutex held, so the
    // destructor's stop request waits for a tick in progress to finish.
    while (!ticker_wake.wait_for(lock, kTickPeriod, [this] { return ticker_stop; })) {
        if (!clock_ticks)
            tick_all();
    }
}

void Simulator::State::tick_all()
{
    // The list is copied under the simulator mutex and ticked without it, so a tick never holds
    // the list lock and an instance lock at once. Instances are removed only in the destructor,
    // after the ticker is joined, so the pointers stay valid.
    std::vector<Instance*> current;
    {
        std::lock_guard<std::mutex> list_lock(mutex);
        for (auto& i : instances)
            current.push_back(i.get());
    }
    for (Instance* i : current)
        i->state_->tick();
}

Instance* Simulator::State::find_by_serial(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& i : instances) {
        if (i->serial() == serial)
            return i.get();
    }
    return nullptr;
}

Instance* Simulator::State::find_by_name(const std::string& name, Emulator emulator)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& i : instances) {
        if (i->device_name() == name && i->state_->options.emulator == emulator)
            return i.get();
    }
    return nullptr;
}

fakeprog::RelayReply Simulator::State::adb(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "devices") {
        std::string out = "List of devices attached\n";
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& i : instances) {
            std::lock_guard<std::mutex> instance_lock(i->state_->mutex);
            if (i->state_->emulator_running)
                out += i->serial() + (i->state_->adb_offline ? "\toffline\n" : "\tdevice\n");
        }
        return ok(out + "\n");
    }
    // Server control always succeeds and changes nothing.
    if (!args.empty() && (args[0] == "start-server" || args[0] == "kill-server"))
        return ok();
    // Every other command must name its device with "-s <serial>"; without it the call fails as if
    // several devices were attached.
    if (args.size() < 2 || args[0] != "-s")
        return {1, {}, "adb: more than one device/emulator\n"};
    // The flags are read under the instance lock, which is released before the call is handed on.
    Instance* instance = find_by_serial(args[1]);
    bool running = false;
    bool offline = false;
    if (instance) {
        std::lock_guard<std::mutex> lock(instance->state_->mutex);
        running = instance->state_->emulator_running;
        offline = instance->state_->adb_offline;
    }
    if (!running)
        return {1, {}, "adb: device '" + args[1] + "' not found\n"};
    if (offline)
        return {1, {}, "adb: device offline\n"};
    return instance->state_->adb(std::vector<std::string>(args.begin() + 2, args.end()));
}

// words is never empty here, because the relay calls its handler only for non-empty requests.
// Every call is logged, joined by spaces, before dispatch, including calls that then fail as not
// simulated.
fakeprog::RelayReply Simulator::State::answer(const std::vector<std::string>& words)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string line = words[0];
        for (std::size_t i = 1; i < words.size(); ++i)
            line += " " + words[i];
        calls.push_back(line);
    }
    const std::string& program = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (program == "adb")
        return adb(args);
    // A fixed header and one unrelated listener, plus one line per LDPlayer instance; Nox
    // instances never appear.
    if (program == "netstat") {
        std::string out =
            "\r\nActive Connections\r\n\r\n"
            "  Proto  Local Address          Foreign Address        State           PID\r\n"
            "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1044\r\n";
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& i : instances) {
            if (i->state_->options.emulator == Emulator::LDPlayer)
                out += i->state_->netstat_line();
        }
        return ok(out);
    }
    if (program == "dnconsole") {
        // list2 prints one line per LDPlayer instance, in the order they were added.
        if (!args.empty() && args[0] == "list2") {
            std::string out;
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& i : instances) {
                if (i->state_->options.emulator == Emulator::LDPlayer)
                    out += i->state_->console_line();
            }
            return ok(out);
        }
        // quit or launch of an unknown name still exits with 0 and changes nothing.
        if (!args.empty() && (args[0] == "quit" || args[0] == "launch")) {
            if (Instance* i = find_by_name(named_instance(args), Emulator::LDPlayer))
                args[0] == "quit" ? i->state_->quit_emulator() : i->state_->launch_emulator();
        }
        return ok();
    }
    if (program == "noxconsole") {
        if (!args.empty() && (args[0] == "quit" || args[0] == "launch")) {
            if (Instance* i = find_by_name(named_instance(args), Emulator::Nox))
                args[0] == "quit" ? i->state_->quit_emulator() : i->state_->launch_emulator();
        }
        return ok();
    }
    // Any other program fails with exit status 1 and says it is not simulated.
    return {1, {}, program + ": not simulated\n"};
}

// Nox keeps its instances in the user's profile: multi.ini names each instance's player
// and virtual-machine processes, each instance's configuration file its adb port.
void Simulator::State::write_nox_files()
{
#ifdef _WIN32
    // The profile folder cannot be moved there: the real one's, held while the simulator
    // lives.
    if (!nox_profile)
        nox_profile = std::make_unique<test_support::NoxProfile>();
    // The profile folder comes from the NoxProfile object made for the first Nox instance and kept
    // while the simulator lives.
    const fs::path folder = nox_profile->nox_folder();
#else
    const fs::path folder = fs::path(profile) / "AppData" / "Local" / "Nox";
#endif
    // The files are rewritten whole on every Nox add. They are reached from add_instance with the
    // simulator mutex held, which this function relies on to walk the list.
    fs::create_directories(folder);
    std::ofstream multi(folder / "multi.ini", std::ios::trunc);
    int k = 0;
    for (auto& i : instances) {
        if (i->state_->options.emulator != Emulator::Nox)
            continue;
        // k counts only Nox instances: the first gets section "nox" with conf.ini, the second
        // "Nox_1" with clone_Nox_1_conf.ini, and so on.
        const std::string section = k == 0 ? "nox" : "Nox_" + std::to_string(k);
        ++k;
        multi << "[" << section << "]\npid=" << i->state_->player_pid
              << "\nvmpid=" << i->state_->vm_pid << "\n";
        std::ofstream conf(folder /
                               (section == "nox" ? "conf.ini" : "clone_" + section + "_conf.ini"),
                           std::ios::trunc);
        conf << "[setting]\nadb_port=" << i->state_->adb_port
             << "\ngraphic_engine_type=2\nfixsize=false\nexit_option=0\nlanguage=nox_vi\n";
    }
}

Simulator::Simulator() : Simulator(webservice::StandInService::default_game_data()) {}

Simulator::Simulator(std::map<std::string, std::string> offsets)
    : state_(std::make_unique<State>(std::move(offsets)))
{
    State& s = *state_;
    // The tools folder holds the fake programs and LDPlayer's vms/config files; install puts it
    // first on PATH.
    s.tools = s.root.path() + "/LDPlayer (x86)";
    s.fixtures = s.root.path() + "/fixtures";
    s.profile = s.root.path() + "/profile";
    fs::create_directories(s.tools);
    fs::create_directories(s.fixtures);
    fs::create_directories(fs::path(s.tools) / "vms" / "config");
    fs::create_directories(s.profile);
    // Each name in kToolNames gets its own entry pointing at the same fake tool, so both spellings
    // of a program are found.
    for (const char* name : kToolNames) {
#ifdef _WIN32
        // Links need rights there that a test does not have.
        fs::copy_file(test_support::fake_tool(name), fs::path(s.tools) / name);
#else
        fs::create_symlink(test_support::fake_tool(name), fs::path(s.tools) / name);
#endif
    }
    // The handler keeps a raw State pointer; this is valid because the destructor stops the relay
    // before the state goes.
    s.relay = std::make_unique<RelayServer>(
        [state = state_.get()](const std::vector<std::string>& words) {
            return state->answer(words);
        });
    // The "[*]" section gives the relay port to every fake program, whatever its name.
    test_support::write_file(s.fixtures + "/rules.txt",
                             "[*]\nrelay=" + std::to_string(s.relay->port()) + "\n");
    // The ticker starts last, once the relay and the folders exist.
    s.ticker = std::thread([state = state_.get()] { state->tick_loop(); });
}

Simulator::~Simulator()
{
    State& s = *state_;
    // The clock's ticker is dropped first; set_ticker waits out a tick in progress, so no tick_all
    // runs once this returns.
    if (s.clock_ticks)
        s.clock->set_ticker({});
    {
        std::lock_guard<std::mutex> lock(s.ticker_mutex);
        s.ticker_stop = true;
    }
    s.ticker_wake.notify_all();
    s.ticker.join();
    // Blocked server starts end first, so the relay's calls can finish.
    {
        // Every instance is marked under both locks and its blocked server starts are woken, so
        // the relay calls stuck in them can return.
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& i : s.instances) {
            std::lock_guard<std::mutex> instance_lock(i->state_->mutex);
            i->state_->shutting_down = true;
            i->state_->server_released.notify_all();
        }
    }
    // stop() joins every relay call; only after that can the instances they reach be destroyed.
    s.relay->stop();
    s.instances.clear();
    // Clearing the environment entries ends the scoped variables; the four saved paths are put
    // back as install found them.
    if (s.installed) {
        s.environment.clear();
        adb_dir = s.saved_paths[0];
        adb_path = s.saved_paths[1];
        ::dnconsole_path = s.saved_paths[2];
        ::nox_console_path = s.saved_paths[3];
    }
}

Instance& Simulator::add_instance(const InstanceOptions& options)
{
    State& s = *state_;
    // The state is made before s.mutex is taken, because clock() takes that same non-recursive
    // mutex and would deadlock under the lock.
    auto state = std::make_unique<Instance::State>(options, s.offsets, clock());
    std::lock_guard<std::mutex> lock(s.mutex);
    // Numbers are unique. On a duplicate the list is left unchanged, and the new state is
    // discarded when the exception unwinds.
    for (auto& i : s.instances) {
        if (i->number() == options.number)
            throw std::invalid_argument("instance number already taken");
    }
    s.instances.push_back(std::unique_ptr<Instance>(new Instance(std::move(state))));
    Instance& added = *s.instances.back();
    // LDPlayer gets one JSON config per instance, for example leidian2.config for number 2, whose
    // player name is the device name. Nox gets all its files rewritten.
    if (options.emulator == Emulator::LDPlayer) {
        std::ofstream config(fs::path(s.tools) / "vms" / "config" /
                             ("leidian" + std::to_string(options.number) + ".config"));
        config << "{\r\n    \"basicSettings.adbDebug\": 1,\r\n"
               << "    \"basicSettings.rootMode\": true,\r\n"
               << "    \"statusSettings.closeOption\": 1,\r\n"
               << "    \"statusSettings.playerName\": \""
               << added.device_name() << "\"\r\n}";
    } else {
        s.write_nox_files();
    }
    return added;
}

void Simulator::set_clock(std::shared_ptr<Clock> clock)
{
    State& s = *state_;
    std::shared_ptr<Clock> previous;
    {
        // The new clock reaches the simulator and every instance together, under both lock levels,
        // so no instance keeps the old one.
        std::lock_guard<std::mutex> lock(s.mutex);
        previous = s.clock;
        s.clock = clock;
        for (auto& i : s.instances) {
            std::lock_guard<std::mutex> instance_lock(i->state_->mutex);
            i->state_->clock = clock;
        }
    }
    // The old clock loses the ticker only if it had taken it; set_ticker waits for any tick still
    // under way.
    if (s.clock_ticks)
        previous->set_ticker({});
    // clock_ticks follows what the new clock accepted, which decides whether tick_loop keeps
    // ticking on its own.
    s.clock_ticks = clock->set_ticker([state = state_.get()] { state->tick_all(); });
}

std::shared_ptr<Clock> Simulator::clock() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->clock;
}

Instance& Simulator::instance(int number)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& i : state_->instances) {
        if (i->number() == number)
            return *i;
    }
    // Unknown numbers throw instead of returning a null reference.
    throw std::out_of_range("no simulated instance " + std::to_string(number));
}

std::vector<Instance*> Simulator::instances()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<Instance*> out;
    for (auto& i : state_->instances)
        out.push_back(i.get());
    return out;
}

const std::string& Simulator::tools_dir() const { return state_->tools; }
std::string Simulator::dnconsole_path() const { return state_->tools + "/dnconsole.exe"; }
std::string Simulator::nox_console_path() const { return state_->tools + "/NoxConsole.exe"; }
const std::string& Simulator::fixtures_dir() const { return state_->fixtures; }
const std::string& Simulator::profile_dir() const { return state_->profile; }
// The relay port is also the control port that the fake programs reach through rules.txt.
std::uint16_t Simulator::control_port() const { return state_->relay->port(); }

void Simulator::install()
{
    State& s = *state_;
    // A second install does nothing, so the first saved paths are the ones the destructor puts
    // back.
    if (s.installed)
        return;
    s.installed = true;
    s.saved_paths[0] = adb_dir;
    s.saved_paths[1] = adb_path;
    s.saved_paths[2] = ::dnconsole_path;
    s.saved_paths[3] = ::nox_console_path;
    // FAKEPROG_DIR points the fake programs at rules.txt, PATH finds the tools first, and HOME is
    // the profile folder.
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"FAKEPROG_DIR", s.fixtures},
                                      {"PATH", test_support::path_with_first(s.tools)},
                                      {"HOME", s.profile}})
        s.environment.push_back(std::make_unique<test_support::ScopedEnv>(name, value));
    // adb_dir and adb_path both become the tools folder with a trailing slash.
    adb_dir = s.tools + "/";
    adb_path = s.tools + "/";
    ::dnconsole_path = dnconsole_path();
    ::nox_console_path = nox_console_path();
}

std::vector<std::string> Simulator::calls() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls;
}

}  // namespace gamesim
