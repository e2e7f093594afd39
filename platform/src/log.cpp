#include "platform/log.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/text.h"
#endif

namespace platform::log {
namespace {

constexpr std::string_view kNames[] = {"adb", "consoles", "memserver", "service", "bot",
                                       "window", "updater", "app", "system"};
static_assert(std::size(kNames) == static_cast<std::size_t>(Subsystem::system) + 1);
// Past this many waiting lines a slow console or sink costs lines, not the callers' time.
constexpr std::size_t kMaxQueued = 10000;

// Trivially destructible: a mingw thread_local with a destructor can damage the heap as
// its thread ends.
thread_local const std::string* t_instance = nullptr;

std::optional<Selection> switch_from_environment()
{
#ifdef _WIN32
    const wchar_t* value = _wgetenv(L"VELMORA_LOG");
    return parse_selection(value ? wide_to_utf8(value) : std::string());
#else
    const char* value = std::getenv("VELMORA_LOG");
    return parse_selection(value ? value : "");
#endif
}

struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::condition_variable delivered_some;
    std::deque<Record> queue;
    std::uint64_t written = 0;    // lines accepted or dropped
    std::uint64_t delivered = 0;  // of those, lines delivered or dropped
    std::size_t dropped = 0;      // not yet reported
    bool writer_running = false;
    const std::optional<Selection> console = switch_from_environment();

    std::mutex sinks_mutex;  // held while sinks run
    std::vector<std::pair<int, Sink>> sinks;
    int next_sink = 1;
};

// Never destroyed: the writer thread may still run while the program's statics go.
State& state()
{
    static State* const s = new State;
    return *s;
}

// Appends `text` with its control characters (C0, DEL, C1) shown as escapes, so that no
// outside text can break a console line or move the cursor.
void append_escaped(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00";
            out += kHex[next >> 4];
            out += kHex[next & 0xF];
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Every console line starts with its own record's prefix: a line break in the text (an
// adb answer, a console's output) continues the record on a line of the same prefix, so
// no text can print a line that passes as another instance's.
std::string console_line(const Record& r)
{
    std::string prefix = "[";
    prefix += subsystem_name(r.subsystem);
    if (!r.instance.empty()) {
        prefix += "@";
        append_escaped(prefix, r.instance);
    }
    prefix += "] ";
    std::string lines;
    const std::string_view text = r.text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (end != std::string_view::npos && !piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        lines += prefix;
        append_escaped(lines, piece);
        lines += '\n';
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

void deliver_forever(State& s)
{
    std::string console;
    if (!s.console)
        console = "VELMORA_LOG not understood, every line is shown; its forms: adb, @Wexa(3), "
                  "adb@Wexa(3); subsystems: adb consoles memserver service bot window updater "
                  "app system\n";
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.arrived.wait(lock, [&] { return !s.queue.empty() || s.dropped != 0; });
        std::deque<Record> batch;
        batch.swap(s.queue);
        const std::size_t dropped = std::exchange(s.dropped, 0);
        lock.unlock();

        if (dropped != 0)
            console += "[log] " + std::to_string(dropped) + " lines dropped: the log is read too slowly\n";
        for (const Record& r : batch) {
            if (!s.console || s.console->shows(r))
                console += console_line(r);
        }
        // One write per batch: whole lines, never mixed with another writer's.
        if (!console.empty()) {
            std::fwrite(console.data(), 1, console.size(), stderr);
            std::fflush(stderr);
            console.clear();
        }
        {
            std::lock_guard<std::mutex> sinks_lock(s.sinks_mutex);
            for (const Record& r : batch) {
                for (const auto& sink : s.sinks) {
                    try {
                        sink.second(r);
                    } catch (...) {
                        console += "[log] a sink failed on a line\n";
                    }
                }
            }
        }

        lock.lock();
        s.delivered += batch.size() + dropped;
        s.delivered_some.notify_all();
    }
}

}  // namespace

std::string_view subsystem_name(Subsystem subsystem)
{
    return kNames[static_cast<int>(subsystem)];
}

void write(Subsystem subsystem, Level level, std::string text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    // Built before the lock: the lock is shared with threads of a lower priority, and one
    // that is put off while holding it holds up every other writer, the GUI thread too.
    Record record{subsystem, level, current_instance(), std::move(text)};
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.written;
        if (s.queue.size() >= kMaxQueued) {
            ++s.dropped;
            return;
        }
        s.queue.push_back(std::move(record));
        if (!s.writer_running) {
            try {
                std::thread([&s] { deliver_forever(s); }).detach();
                s.writer_running = true;
                // Lines written just before the end still reach the console.
                std::atexit([] { flush(std::chrono::seconds(2)); });
            } catch (const std::system_error&) {
                // No thread now: the lines wait for the next attempt.
            }
        }
    }
    // Outside the lock: a wake-up is a system call, where a thread is most often put off.
    s.arrived.notify_one();
}

void writef(Subsystem subsystem, Level level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    write(subsystem, level, std::move(text));
}

InstanceScope::InstanceScope(std::string instance)
    : instance_(std::move(instance)), outer_(t_instance)
{
    t_instance = &instance_;
}

InstanceScope::~InstanceScope() { t_instance = outer_; }

std::string current_instance() { return t_instance ? *t_instance : std::string(); }

bool Selection::shows(const Record& record) const
{
    return (!subsystem || *subsystem == record.subsystem) &&
           (!instance || *instance == record.instance);
}

std::optional<Selection> parse_selection(std::string_view text)
{
    if (text.size() > 200)
        return std::nullopt;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    Selection selection;
    const std::size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    if (!name.empty()) {
        int i = 0;
        while (i < static_cast<int>(std::size(kNames)) && kNames[i] != name)
            ++i;
        if (i == static_cast<int>(std::size(kNames)))
            return std::nullopt;
        selection.subsystem = static_cast<Subsystem>(i);
    }
    if (at != std::string_view::npos) {
        if (at + 1 == text.size())
            return std::nullopt;
        selection.instance = std::string(text.substr(at + 1));
    }
    return selection;
}

int add_sink(Sink sink)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.sinks_mutex);
    s.sinks.emplace_back(s.next_sink, std::move(sink));
    return s.next_sink++;
}

void remove_sink(int id)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.sinks_mutex);
    for (auto it = s.sinks.begin(); it != s.sinks.end(); ++it) {
        if (it->first == id) {
            s.sinks.erase(it);
            return;
        }
    }
}

bool flush(std::chrono::milliseconds limit)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const std::uint64_t target = s.written;
    return s.delivered_some.wait_for(lock, limit, [&] { return s.delivered >= target; });
}

}  // namespace platform::log
