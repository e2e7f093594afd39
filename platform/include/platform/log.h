#pragma once
// The programs' one diagnostic log. A line carries its subsystem, its level and the
// instance its thread works for (set by an InstanceScope), so "all adb lines of Wexa(3)"
// can be picked out. Lines go to a writer thread: a caller never waits for a sink, and a
// full queue drops lines rather than holding the caller. The console (standard error)
// shows the lines that the VELMORA_LOG variable selects, read once, each console line
// behind its record's prefix (a line break in a record's text goes on under the same
// prefix, other control characters show as escapes); registered sinks get every line.

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define PLATFORM_LOG_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define PLATFORM_LOG_PRINTF(fmt, first)
#endif

namespace platform::log {

enum class Subsystem { adb, consoles, memserver, service, bot, window, updater, app, system };
enum class Level { debug, info, warning, error };

// "adb", "consoles", ...: the names the switch uses.
std::string_view subsystem_name(Subsystem subsystem);

struct Record {
    Subsystem subsystem;
    Level level;
    std::string instance;  // empty outside an InstanceScope
    std::string text;      // without its final line break (\n or \r\n)
};

// Queues one line, tagged with the calling thread's instance.
void write(Subsystem subsystem, Level level, std::string text);
// The same with a printf format.
void writef(Subsystem subsystem, Level level, const char* format, ...) PLATFORM_LOG_PRINTF(3, 4);

// Collects one line with << and writes it when the statement ends:
//   log::info(Subsystem::adb) << "PID: " << pid;
class Line {
public:
    Line(Subsystem subsystem, Level level) : subsystem_(subsystem), level_(level) {}
    ~Line() { write(subsystem_, level_, text_.str()); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    template <typename T>
    Line& operator<<(const T& value)
    {
        text_ << value;
        return *this;
    }

private:
    Subsystem subsystem_;
    Level level_;
    std::ostringstream text_;
};
inline Line debug(Subsystem s) { return Line(s, Level::debug); }
inline Line info(Subsystem s) { return Line(s, Level::info); }
inline Line warning(Subsystem s) { return Line(s, Level::warning); }
inline Line error(Subsystem s) { return Line(s, Level::error); }

// Tags the lines of the current thread with an instance name (e.g. "Wexa(3)") while it
// lives; scopes nest.
class InstanceScope {
public:
    explicit InstanceScope(std::string instance);
    ~InstanceScope();
    InstanceScope(const InstanceScope&) = delete;
    InstanceScope& operator=(const InstanceScope&) = delete;

private:
    std::string instance_;
    const std::string* outer_;
};
std::string current_instance();

// Which lines the console shows. The switch's forms: "" (every line), "adb" (one
// subsystem), "@Wexa(3)" (one instance), "adb@Wexa(3)" (both).
struct Selection {
    std::optional<Subsystem> subsystem;
    std::optional<std::string> instance;
    bool shows(const Record& record) const;
};
// nullopt for a text that is none of the forms.
std::optional<Selection> parse_selection(std::string_view text);

// Sinks run on the writer thread, one line at a time; they should return soon and log
// nothing themselves.
using Sink = std::function<void(const Record&)>;
int add_sink(Sink sink);
// Once it returns the sink is not called again (do not call it from a sink).
void remove_sink(int id);

// Waits until the lines written so far have reached every sink, at most `limit`; false
// when they have not.
bool flush(std::chrono::milliseconds limit);

}  // namespace platform::log
