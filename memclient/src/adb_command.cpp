#include "memclient/adb_command.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/command_words.h"
#include "platform/log.h"
#include "platform/text.h"

using platform::log::Level;
using platform::log::Subsystem;

namespace memclient {
namespace {

// A thread's values in plain arrays: with mingw-w64 a thread_local that has a destructor
// can damage the heap as its thread ends (the emulated thread storage may be freed before
// the destructor runs), and the server threads end often. A value longer than a command
// line may be is kept cut one unit past that length, so a line built from it stays too
// long and is refused.
struct TargetSlot {
    static constexpr std::size_t kCapacity = kMaxAdbCommandLine + 1;
    wchar_t adb_path[kCapacity];
    std::size_t adb_path_size;
    wchar_t serial[kCapacity];
    std::size_t serial_size;
};
static_assert(std::is_trivially_destructible_v<TargetSlot>);
thread_local TargetSlot t_target;

void keep(const std::wstring& value, wchar_t* to, std::size_t& size)
{
    size = std::min(value.size(), TargetSlot::kCapacity);
    std::copy_n(value.data(), size, to);
}

// Logged pieces of a child's output, as big as the pieces the log has always shown.
constexpr std::size_t kLogPiece = 1024;
// Error output waits until the output has been logged; past this much it is logged early.
constexpr std::size_t kHeldErrorBytes = 64 * 1024;

void log_pieces(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), kLogPiece);
        platform::log::writef(Subsystem::adb, Level::info, "%.*s\n", static_cast<int>(n),
                              text.data());
        text.remove_prefix(n);
    }
}

void log_error_pieces(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), kLogPiece);
        platform::log::writef(Subsystem::adb, Level::error, "err %.*s\n", static_cast<int>(n),
                              text.data());
        text.remove_prefix(n);
    }
}

// The length of the text in UTF-16 code units, which is what Windows counts.
std::size_t utf16_length(std::wstring_view text)
{
    if constexpr (sizeof(wchar_t) == 2)
        return text.size();
    std::size_t n = 0;
    for (wchar_t c : text)
        n += (static_cast<std::uint32_t>(c) >> 16) != 0 ? 2 : 1;
    return n;
}

}  // namespace

AdbTarget current_adb_target()
{
    return {std::wstring(t_target.adb_path, t_target.adb_path_size),
            std::wstring(t_target.serial, t_target.serial_size)};
}

void set_current_adb_target(AdbTarget target)
{
    keep(target.adb_path, t_target.adb_path, t_target.adb_path_size);
    keep(target.serial, t_target.serial, t_target.serial_size);
}

std::optional<std::wstring> adb_command_line(platform::ShellDialect dialect,
                                             const AdbTarget& target,
                                             const std::vector<std::string>& arguments)
{
    const auto program = platform::program_word(dialect, platform::wide_to_utf8(target.adb_path));
    const std::string serial = platform::wide_to_utf8(target.serial);
    if (!program || (!serial.empty() && !platform::is_adb_serial(serial)))
        return std::nullopt;
    // The line is wide text: a byte that is no UTF-8 would reach adb as U+FFFD.
    if (!std::all_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return platform::is_utf8(argument); }))
        return std::nullopt;
    std::vector<std::string> all;
    if (!serial.empty())
        all = {"-s", serial};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto words = platform::argument_words(dialect, all);
    if (!words)
        return std::nullopt;
    std::wstring line = platform::utf8_to_wide(*program);
    if (!words->empty())
        line += L" " + platform::utf8_to_wide(*words);
    if (utf16_length(line) > kMaxAdbCommandLine)
        return std::nullopt;
    return line;
}

}  // namespace memclient

bool RunAdbCommand(const std::vector<std::string>& arguments)
{
    using namespace memclient;
    const AdbTarget target = current_adb_target();
    // The arguments as the line below writes them.
    const std::string shown =
        platform::argument_words(platform::native_shell, arguments).value_or("(refused)");
    if (!target.serial.empty())
        platform::log::writef(Subsystem::adb, Level::info, "[%s]:/ # %s\n",
                              platform::wide_to_utf8(target.serial).c_str(), shown.c_str());
    else
        platform::log::writef(Subsystem::adb, Level::info, "adb:/ # %s\n", shown.c_str());

    const auto line = adb_command_line(platform::native_shell, target, arguments);
    if (!line) {
        platform::log::write(Subsystem::adb, Level::error,
                             "adb command refused: the adb path, the serial, an argument or "
                             "the length of the line\n");
        return false;
    }
    platform::log::writef(Subsystem::adb, Level::info, "%s\n",
                          platform::wide_to_utf8(*line).c_str());

    // The line goes to process creation as it is (no cmd.exe on Windows, whose quoting
    // rules differ); on POSIX /bin/sh reads the same text.
    const platform::CommandLine command{std::string(), platform::wide_to_utf8(*line)};
    std::string held_errors;
    unsigned long start_error = 0;
    const auto status = platform::run_streamed(
        command, [](std::string_view chunk) { log_pieces(chunk); },
        [&held_errors](std::string_view chunk) {
            held_errors.append(chunk.data(), chunk.size());
            if (held_errors.size() > kHeldErrorBytes) {
                log_error_pieces(held_errors);
                held_errors.clear();
            }
        },
        &start_error);
    if (!status) {
        platform::log::writef(Subsystem::adb, Level::error, "CreateProcess() failure, error %ld\n",
                              static_cast<long>(start_error));
        return false;
    }
    log_error_pieces(held_errors);
    // adb reports progress and "daemon not running; starting now" on its error output;
    // only the exit status says whether the command worked.
    return *status == 0;
}
