/*
 * Drives LDPlayer's console program and adb for named instances. Most lookups run the console's
 * "list2" command, take the first line containing "<name>," and split it at commas. Field 0 is the
 * index in the configuration file name, and field 6 is the instance's process id. The
 * configuration queries read that file through ldplayer_config. get_adb_serial finds that
 * process's listening loopback TCP ports in netstat output and asks adb which of them it lists as
 * a device. Names given to the console as arguments first pass console_word.
 */
#include "device/ldplayer_console.h"

#include <filesystem>

#include "device/console_words.h"
#include "device/command_runner.h"
#include "device/process_paths.h"
#include "ldplayer_config.h"
#include "platform/log.h"
#include "text_fields.h"

using platform::log::Subsystem;

namespace {

bool all_digits(const std::string& text)
{
    // An empty string does not count as digits.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<InstanceConfig> read_named_config(LdPlayerConsole& console, const std::string& name)
{
    // With no name nothing is read; the callers then answer -1 or false.
    if (name.empty())
        return std::nullopt;
    return read_instance_config(console.get_config_path(name), name);
}

}  // namespace

std::optional<std::vector<std::string>> find_instance_fields(const std::string& list,
                                                             const std::string& name)
{
    // A line matches when "name," appears anywhere in it; the first such line is split.
    const std::string wanted = name + ",";
    for (const std::string& line : split_lines(list)) {
        if (line.find(wanted) != std::string::npos)
            return split_fields(line, ',');
    }
    return std::nullopt;
}

std::vector<uint16_t> listening_local_ports(const std::string& netstat_output, uint32_t pid)
{
    static const std::string local_prefix = "127.0.0.1:";
    const std::string pid_text = std::to_string(pid);
    std::vector<uint16_t> ports;
    for (const std::string& line : split_lines(netstat_output)) {
        // Proto, local address, foreign address, state, process id.
        const auto words = split_words(line);
        if (words.size() != 5 || !equal_ignoring_ascii_case(words[0], "TCP") ||
            words[4] != pid_text)
            continue;
        // Windows in other languages translates the state; a listening socket still has
        // no foreign address.
        if (words[3] != "LISTENING" && words[2] != "0.0.0.0:0")
            continue;
        const std::string& local = words[1];
        if (local.compare(0, local_prefix.size(), local_prefix) != 0)
            continue;
        // Ports that parse_port does not accept are skipped; the rest keep netstat's order.
        if (const auto port = parse_port(local.substr(local_prefix.size())))
            ports.push_back(*port);
    }
    return ports;
}

bool adb_lists_device(const std::string& devices_output, const std::string& serial)
{
    if (serial.empty())
        return false;
    for (const std::string& line : split_lines(devices_output)) {
        const auto words = split_words(line);
        // An adb listing line is the serial followed by its state. Only "device" counts, so a
        // serial shown as "offline" or "unauthorized" is not listed.
        if (words.size() >= 2 && words[0] == serial && words[1] == "device")
            return true;
    }
    return false;
}

std::string LdPlayerConsole::run_cmd(const std::string& command)
{
    return run_interpreter_logged(command);
}

std::string LdPlayerConsole::run_console(const std::string& arguments)
{
    return run_console_program(dnconsole_path, arguments);
}

bool LdPlayerConsole::run_named(const std::string& verb, const std::string& name)
{
    // The name is quoted for the native shell. A name that cannot be carried is logged and no
    // console run starts.
    const auto word = console_word(platform::native_shell, name);
    if (!word) {
        platform::log::error(Subsystem::consoles) << "Instance name refused: " << name;
        return false;
    }
    // The console's answer is discarded; true means only that the command was issued.
    run_console(" " + verb + " --name " + *word);
    return true;
}

void LdPlayerConsole::quit_instance(const std::string& name) { run_named("quit", name); }

void LdPlayerConsole::launch_instance(const std::string& name) { run_named("launch", name); }

void LdPlayerConsole::set_global_fps(int fps)
{
    // Audio is always switched off with the fps setting. `fps` goes in unchecked.
    run_console(" globalsetting --fps " + std::to_string(fps) + " --audio 0");
}

std::string LdPlayerConsole::get_config_path(const std::string& name)
{
    if (name.empty())
        return {};
    const std::string list = run_console(" list2");
    if (list.empty())
        return {};
    const auto fields = find_instance_fields(list, name);
    // Fewer than two fields gives an empty path, the same as a missing instance.
    if (!fields || fields->size() < 2)
        return {};
    platform::log::info(Subsystem::consoles) << "index: " << (*fields)[0];
    // The index becomes part of a file name: only a plain number will do.
    const std::string index = trim_blanks((*fields)[0]);
    // The field is trimmed before the check: " 3" becomes "3" and yields
    // ".../vms/config/leidian3.config".
    if (!all_digits(index))
        return {};
    // Built relative to the console program's folder, with forward slashes.
    const std::string path =
        folder_with_separator(dnconsole_path) + "vms/config/leidian" + index + ".config";
    std::error_code ec;
    // Only an existing regular file is returned; a filesystem error counts as no file.
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), ec))
        return {};
    return path;
}

int LdPlayerConsole::is_adb_debug_enabled(const std::string& name)
{
    const auto config = read_named_config(*this, name);
    // -1 when the file cannot be read or does not name the instance; otherwise adb_debug_flag's 0
    // or 1.
    return config ? adb_debug_flag(config->object) : -1;
}

int LdPlayerConsole::is_root_enabled(const std::string& name)
{
    const auto config = read_named_config(*this, name);
    return config ? root_flag(config->object) : -1;
}

bool LdPlayerConsole::enable_adb_debug(const std::string& name)
{
    auto config = read_named_config(*this, name);
    // Nothing is written unless the file was read and named this instance.
    if (!config || !write_adb_debug_enabled(*config))
        return false;
    platform::log::info(Subsystem::consoles) << "JSON file updated successfully!";
    return true;
}

std::string LdPlayerConsole::get_adb_path()
{
    // Only the file name changes: "D:/LD/dnconsole.exe" gives "D:/LD/adb.exe".
    return replace_in_file_name(dnconsole_path, "dnconsole", "adb");
}

bool LdPlayerConsole::is_device_listed(const std::string& serial)
{
    if (serial.empty())
        return false;
    const auto line =
        platform::command_from_arguments(platform::native_shell, get_adb_path(), {"devices"});
    // A command line the builder refuses counts as the serial not being listed.
    return line && adb_lists_device(run_logged(*line), serial);
}

std::string LdPlayerConsole::get_adb_serial(const std::string& name)
{
    platform::log::info(Subsystem::consoles) << "get adb port";
    if (name.empty())
        return {};
    const std::string list = run_console(" list2");
    if (list.empty())
        return {};
    const auto fields = find_instance_fields(list, name);
    // Distinct from the empty result: "vm_not_exist" means no instance line was found, or the line
    // had fewer than seven fields.
    if (!fields || fields->size() < 7)
        return "vm_not_exist";
    const std::string& pid_field = (*fields)[6];
    platform::log::info(Subsystem::consoles) << "PID: " << pid_field;
    // -1 (not running) and anything else that is no process id finds nothing.
    const auto pid = parse_decimal_u32(pid_field);
    // Zero is rejected along with anything that is not a decimal number.
    if (!pid || *pid == 0)
        return {};

    const std::string connections = run_cmd("netstat -ano");
    if (connections.empty())
        return {};
    // Each port is tried in netstat order, first as a loopback address and then as an emulator
    // serial; the first form adb lists is returned.
    for (const uint16_t port : listening_local_ports(connections, *pid)) {
        const std::string address = "127.0.0.1:" + std::to_string(port);
        if (is_device_listed(address)) {
            platform::log::info(Subsystem::consoles) << "LD adb Port: " << address;
            return address;
        }
        // The emulator serial uses the port below the listening one: port 5555 gives
        // "emulator-5554".
        const std::string emulator = "emulator-" + std::to_string(port - 1);
        if (is_device_listed(emulator)) {
            platform::log::info(Subsystem::consoles) << "LD adb Port: " << emulator;
            return emulator;
        }
    }
    // Empty when adb lists none of the process's ports in either form.
    return {};
}
