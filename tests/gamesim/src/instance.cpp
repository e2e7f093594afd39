// One simulated instance as adb and the emulator's tools see it.

#include <chrono>
#include <cmath>
#include <sstream>

#include "instance_state.h"

namespace gamesim {
namespace {

// An adb shell command equal to this string goes to run_server(), which blocks until the server is
// stopped.
constexpr const char* kServerCommand = "/data/local/tmp/tovo";
// The device end of every forward; forward() refuses any other.
constexpr const char* kDevicePort = "tcp:21758";
constexpr std::uint32_t kLibrarySize = 0x02000000;
// The emulator's processes exist only here: their ids lie above Linux's largest process
// id (2^22) and are no multiples of 4 as Windows ids are, so a terminate aimed at them can
// never reach a real process.
constexpr std::uint32_t kFirstEmulatorPid = 5000000;

// Splits on any whitespace; blank text gives no words.
std::vector<std::string> split_words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The device shell takes a backslash as "the next character as it is".
std::string shell_unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

bool to_int(const std::string& text, int& out)
{
    try {
        std::size_t used = 0;
        out = std::stoi(text, &used);
        // The whole string must be the number: "12x" fails, and a number out of range throws and
        // fails. out may already be written when false comes back.
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool parse_tcp(const std::string& text, std::uint16_t& port)
{
    int value = 0;
    // Only "tcp:" followed by a port from 1 to 65535 passes; "tcp:0" is refused.
    if (text.rfind("tcp:", 0) != 0 || !to_int(text.substr(4), value) || value < 1 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Exit code 0 with the given output and no error text.
fakeprog::RelayReply ok(std::string out = {}) { return {0, std::move(out), {}}; }
fakeprog::RelayReply fail(int code, std::string err) { return {code, {}, std::move(err)}; }

}  // namespace

// Ids derive from the instance number: for number 2, the vm pid is 5000021, the adb port is 5559
// on LDPlayer and 62003 otherwise, and game pids start at 3200. The game is seeded with the same
// number.
Instance::State::State(const InstanceOptions& opts, std::map<std::string, std::uint32_t> offsets,
                       std::shared_ptr<Clock> time)
    : options(opts),
      device_name("Wexa(" + std::to_string(opts.number) + ")"),
      player_pid(test_support::stand_in_window_process_id(
          kFirstEmulatorPid + 10 * static_cast<std::uint32_t>(opts.number))),
      vm_pid(kFirstEmulatorPid + 1 + 10 * static_cast<std::uint32_t>(opts.number)),
      adb_port(static_cast<std::uint16_t>(opts.emulator == Emulator::LDPlayer
                                              ? 5555 + 2 * opts.number
                                              : 62001 + opts.number)),
      clock(std::move(time)),
      game(opts.character, static_cast<unsigned>(opts.number)),
      image(memory, std::move(offsets)),
      screen_width(opts.screen_width),
      screen_height(opts.screen_height),
      next_pid(3000 + 100 * static_cast<std::uint32_t>(opts.number % 300))
{
    // The bag is set before any game start, so the first game sees it.
    game.set_bag(opts.bag);
    // A device has more than the game: the lookup by name must pick the right one.
    memory.add_process(1, "init");
    // The lock is held for the rest of the constructor because the _locked helpers expect it.
    memory.add_process(412, "system_server");
    memory.add_process(977, "com.android.launcher3");
    std::lock_guard<std::mutex> lock(mutex);
    emulator_running = opts.emulator_running;
    if (emulator_running)
        register_window_locked();
    if (emulator_running && opts.game_running)
        start_game_locked();
}

void Instance::State::register_window_locked()
{
    // The window class depends on the emulator kind; the title is the device name.
    const char* window_class =
        options.emulator == Emulator::LDPlayer ? "LDPlayerMainFrame" : "Qt5QWindowIcon";
    window = std::make_unique<test_support::StandInWindow>(window_class, device_name, player_pid);
}

bool Instance::State::sync_locked()
{
    // Without a game process there is nothing to read or move.
    if (game_pid == 0)
        return false;
    // The image goes to the game before time moves on, then the game advances to the clock; the
    // result tells whether the position changed.
    image.absorb(game);
    return game.advance(clock->now_ms());
}

void Instance::State::tick()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Published only in the world and only when something moved.
    if (game.screen() == Screen::World && sync_locked())
        publish_locked();
}

void Instance::State::publish_locked()
{
    if (game_pid != 0)
        image.publish(game);
}

void Instance::State::start_game_locked()
{
    // Any running game is stopped first, so a second am start replaces its process.
    stop_game_locked();
    game.start();
    game.advance(clock->now_ms());
    game_pid = next_pid++;
    // The base cycles through eight places 0x04000000 apart: the first start uses 0x88000000, the
    // second 0x8C000000, and the ninth wraps back to 0x88000000.
    const std::uint32_t base =
        0x88000000u + static_cast<std::uint32_t>(game_starts % 8) * 0x04000000u;
    ++game_starts;
    memory.add_process(game_pid, kGamePackage);
    // The module is listed only when library_loaded is set; the image is loaded either way.
    if (library_loaded)
        memory.add_module(game_pid, base, static_cast<std::int32_t>(kLibrarySize), kGameLibrary);
    image.load(game_pid, base);
    publish_locked();
}

void Instance::State::stop_game_locked()
{
    game.force_stop();
    if (game_pid != 0)
        memory.remove_process(game_pid);
    // A pid of 0 makes sync_locked() and publish_locked() do nothing until the next start.
    game_pid = 0;
}

void Instance::State::stop_server_locked()
{
    // Changing the generation releases every run_server() waiting on the old one.
    ++server_generation;
    server_running = false;
    memory.stop();
    server_released.notify_all();
}

void Instance::State::quit_emulator()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Quitting twice is harmless; the game and the server stop before the window goes.
    if (!emulator_running)
        return;
    emulator_running = false;
    stop_game_locked();
    stop_server_locked();
    window.reset();
}

void Instance::State::launch_emulator()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (emulator_running)
        return;
    // Launching brings back only the window; the game waits for am start.
    emulator_running = true;
    register_window_locked();
}

std::string Instance::State::console_line() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // index, title, top window, bound window, android started, player pid, vm pid, size, dpi
    std::ostringstream line;
    // When the emulator is down, both window fields are 0 and both pids are -1: number 3 running
    // gives "3,Wexa(3),65539,131075,1,...".
    line << options.number << ',' << device_name << ','
         << (emulator_running ? 65536 + options.number : 0) << ','
         << (emulator_running ? 131072 + options.number : 0) << ',' << (emulator_running ? 1 : 0)
         << ',' << (emulator_running ? static_cast<long>(player_pid) : -1) << ','
         << (emulator_running ? static_cast<long>(vm_pid) : -1) << ',' << screen_width << ','
         << screen_height << ",240\n";
    return line.str();
}

std::string Instance::State::netstat_line() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Nothing listens while the emulator is down.
    if (!emulator_running)
        return {};
    std::ostringstream line;
    line << "  TCP    127.0.0.1:" << adb_port << "         0.0.0.0:0              LISTENING       "
         << vm_pid << "\r\n"
         << "  TCP    127.0.0.1:" << adb_port << "         127.0.0.1:50312        ESTABLISHED     "
         << vm_pid << "\r\n";
    return line.str();
}

ScreenPoint Instance::State::to_screen(int px, int py) const
{
    // Device pixels scale to the reference size with rounding; on a screen twice the reference
    // width, pixel 200 maps to 100.
    return {
        static_cast<int>(std::lround(px * static_cast<double>(kReferenceWidth) / screen_width)),
        static_cast<int>(std::lround(py * static_cast<double>(kReferenceHeight) / screen_height))};
}

std::string Instance::State::focus_line() const
{
    // The game's activity has the focus while it runs; otherwise the launcher does.
    if (game.running())
        return "  mCurrentFocus=Window{5d1e2f0 u0 " + std::string(kGameActivity) + "}\n";
    return "  mCurrentFocus=Window{1a7c9e4 u0 com.android.launcher3/"
           "com.android.launcher3.uioverride.QuickstepLauncher}\n";
}

// One numbered line per recorded touch, starting at 1, in device pixels at the point where the
// touch began.
std::string Instance::State::touch_lines() const
{
    std::ostringstream out;
    int n = 0;
    for (const auto& [x, y] : touch_pixels) {
        out << "      " << ++n
            << ": MotionEvent { action=0, id[0]=0, deviceId=3, source=0x00001002, "
            << "displayId=0, pointers=[0: (" << x << ".0, " << y << ".0)] }\n";
    }
    return out.str();
}

void Instance::State::wait_while_held(const std::string& call)
{
    std::unique_lock<std::mutex> lock(hold_mutex);
    // Only calls containing held_text wait, on hold_mutex rather than mutex, so other calls go on
    // meanwhile.
    if (held_text.empty() || call.find(held_text) == std::string::npos)
        return;
    ++held_now;
    // After a minute the wait gives up and sets hold_ran_out; held_now counts the callers waiting.
    if (!hold_released.wait_for(lock, std::chrono::minutes(1), [&] { return held_text.empty(); }))
        hold_ran_out = true;
    --held_now;
}

fakeprog::RelayReply Instance::State::adb(const std::vector<std::string>& args)
{
    if (args.empty())
        return fail(1, "adb: usage: no command\n");
    std::string call;
    for (const std::string& arg : args)
        call += (call.empty() ? "" : " ") + arg;
    // The joined call is matched against held_text before anything runs.
    wait_while_held(call);
    const std::string& verb = args[0];
    if (verb == "push")
        return ok();  // the files never matter to the simulated device
    if (verb == "forward")
        return forward(args);
    if (verb == "shell") {
        std::string command;
        for (std::size_t i = 1; i < args.size(); ++i)
            command += (i > 1 ? " " : "") + args[i];
        // Only this exact command blocks as the server.
        if (command == kServerCommand)
            return run_server();
        const std::vector<std::string> words = split_words(command);
        std::vector<int> v(5);
        // An "input swipe" with exactly five integers goes to swipe(); any other form falls
        // through to shell(), which reports an unknown input command.
        if (words.size() == 7 && words[0] == "input" && words[1] == "swipe" &&
            to_int(words[2], v[0]) && to_int(words[3], v[1]) && to_int(words[4], v[2]) &&
            to_int(words[5], v[3]) && to_int(words[6], v[4]))
            return swipe(v);
        if (!words.empty() && words[0] == "settings")
            return settings(words);
        return shell(command);
    }
    return fail(1, "adb: unknown command " + verb + "\n");
}

void Instance::State::remove_forward_locked(std::uint16_t port)
{
    forwards.erase(std::remove(forwards.begin(), forwards.end(), port), forwards.end());
    // Removing the memory server's forward stops that server.
    if (port == memory_port) {
        memory.stop();
        memory_port = 0;
    }
}

fakeprog::RelayReply Instance::State::forward(const std::vector<std::string>& args)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::uint16_t port = 0;
    if (args.size() == 2 && args[1] == "--list") {
        std::string out;
        for (std::uint16_t p : forwards)
            out += std::to_string(p) + " tcp:" + std::to_string(p) + " " + kDevicePort + "\n";
        return ok(out);
    }
    if (args.size() == 2 && args[1] == "--remove-all") {
        while (!forwards.empty())
            remove_forward_locked(forwards.back());
        return ok();
    }
    if (args.size() == 3 && args[1] == "--remove" && parse_tcp(args[2], port)) {
        if (std::find(forwards.begin(), forwards.end(), port) == forwards.end())
            return fail(1, "adb: error: listener '" + args[2] + "' not found\n");
        remove_forward_locked(port);
        return ok();
    }
    if (args.size() != 3 || !parse_tcp(args[1], port) || args[2] != kDevicePort)
        return fail(1, "adb: error: cannot forward these arguments\n");
    // The server answers on the newest forward; it listens before adb returns.
    if (memory_port != port || !server_running) {
        // The server restarts only on a new port or after it stopped; a bind failure reads like
        // adb's own error.
        memory.stop();
        if (!memory.start(port))
            return fail(1, "adb: error: cannot bind listener: Address already in use\n");
        memory_port = port;
    }
    // Forwarding a port twice keeps a single entry.
    if (std::find(forwards.begin(), forwards.end(), port) == forwards.end())
        forwards.push_back(port);
    server_running = true;
    return ok();
}

fakeprog::RelayReply Instance::State::run_server()
{
    std::unique_lock<std::mutex> lock(mutex);
    ++server_starts;
    const std::uint64_t generation = server_generation;
    // The wait releases mutex, so the instance keeps working while the server runs; pkill tovo, a
    // forward removal or quitting the emulator ends it.
    server_released.wait(lock, [&] { return shutting_down || server_generation != generation; });
    return ok();
}

// A swipe lasts its duration, as on a device: the finger goes down, the game moves on with
// the clock while it is held, and adb returns when it lifts.
fakeprog::RelayReply Instance::State::swipe(const std::vector<int>& v)
{
    // A negative duration counts as 0.
    const int duration = std::max(0, v[4]);
    std::shared_ptr<Clock> time;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const ScreenPoint at = to_screen(v[0], v[1]);
        const ScreenPoint to = to_screen(v[2], v[3]);
        touches.push_back({Touch::Kind::Press, at, to, duration});
        touch_pixels.emplace_back(v[0], v[1]);
        // The game catches up to the clock before the press, so the drag starts from the current
        // position.
        sync_locked();
        game.press(at, to, duration);
        publish_locked();
        // The clock is copied out so the sleep can run without the lock, letting other calls act
        // during the swipe.
        time = clock;
    }
    time->sleep_for_caller(duration);
    std::lock_guard<std::mutex> lock(mutex);
    // Syncing again after the lift publishes the movement made while the finger was down.
    sync_locked();
    publish_locked();
    return ok();
}

fakeprog::RelayReply Instance::State::settings(const std::vector<std::string>& words)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (words.size() == 4 && words[1] == "get" && words[2] == "global") {
        const auto it = global_settings.find(words[3]);
        // A missing key prints "null".
        return ok((it == global_settings.end() ? std::string("null") : it->second) + "\n");
    }
    if (words.size() == 5 && words[1] == "put" && words[2] == "global") {
        // With settings_ignored set, put reports success but stores nothing, and delete reports 0
        // rows.
        if (!settings_ignored)
            global_settings[words[3]] = words[4];
        return ok();
    }
    if (words.size() == 4 && words[1] == "delete" && words[2] == "global") {
        const bool had = !settings_ignored && global_settings.erase(words[3]) > 0;
        return ok(std::string("Deleted ") + (had ? "1" : "0") + " rows\n");
    }
    // Any other form fails with exit code 255.
    return fail(255, "Invalid command: " + (words.size() > 1 ? words[1] : std::string()) + "\n");
}

fakeprog::RelayReply Instance::State::shell(const std::string& command)
{
    const std::vector<std::string> words = split_words(command);
    if (words.empty())
        return ok();
    std::lock_guard<std::mutex> lock(mutex);
    const std::string& program = words[0];

    if (program == "pkill") {
        // Only "pkill tovo" stops the server; any other pkill succeeds and does nothing.
        if (words.size() == 2 && words[1] == "tovo")
            stop_server_locked();
        return ok();
    }
    if (program == "chmod" || program == "pm")
        return ok();
    if (program == "wm" && words.size() >= 2 && words[1] == "size") {
        int w = 0;
        int h = 0;
        // "wm size WxH" with two positive integers sets the size; every other form prints the
        // current one.
        const std::size_t x = words.size() == 3 ? words[2].find('x') : std::string::npos;
        if (x != std::string::npos && to_int(words[2].substr(0, x), w) &&
            to_int(words[2].substr(x + 1), h) && w > 0 && h > 0) {
            screen_width = w;
            screen_height = h;
            return ok();
        }
        return ok("Physical size: " + std::to_string(screen_width) + "x" +
                  std::to_string(screen_height) + "\n");
    }
    if (command.find("dumpsys window") != std::string::npos)
        return ok(command.find("mCurrentFocus") != std::string::npos ? focus_line()
                                                                     : std::string());
    if (command.find("dumpsys input") != std::string::npos)
        return ok(touch_lines());
    if (program == "am" && words.size() >= 3 && words[1] == "start") {
        // The activity is the last word, which must equal kGameActivity exactly.
        const std::string& activity = words.back();
        if (activity != kGameActivity)
            return fail(1, "Error: Activity class {" + activity + "} does not exist.\n");
        start_game_locked();
        return ok("Starting: Intent { cmp=" + activity + " }\n");
    }
    if (program == "am" && words.size() == 3 && words[1] == "force-stop") {
        // Every force-stop is counted, but only the game package stops the game.
        ++force_stops;
        if (words[2] == kGamePackage)
            stop_game_locked();
        return ok();
    }
    if (program == "input" && words.size() >= 2) {
        const std::string& kind = words[1];
        int v[5] = {};
        if (kind == "tap" && words.size() == 4 && to_int(words[2], v[0]) &&
            to_int(words[3], v[1])) {
            const ScreenPoint at = to_screen(v[0], v[1]);
            touches.push_back({Touch::Kind::Tap, at, at, 0});
            touch_pixels.emplace_back(v[0], v[1]);
            sync_locked();
            game.tap(at);
            publish_locked();
            return ok();
        }
        if (kind == "text" && words.size() >= 3) {
            // Takes the raw command from one character after "text", keeping its spacing, then
            // unescapes it.
            const std::string text = shell_unescape(command.substr(command.find("text") + 5));
            typed_texts.push_back(text);
            sync_locked();
            game.input_text(text);
            publish_locked();
            return ok();
        }
        return fail(1, "Error: Unknown command: " + command + "\n");
    }
    // Unknown programs fail with 127, as a shell does.
    return fail(127, "/system/bin/sh: " + program + ": not found\n");
}

}  // namespace gamesim
