/*
 * Finds and adjusts Nox emulator instances. It builds the Nox folder under the user profile and
 * maps a host process id to the multi.ini section whose "pid" matches. From that section it
 * derives the instance name, its "vmpid" and the adb port held in the instance's own configuration
 * file. Each lookup by pid reads multi.ini again through find_instance_section, so no state is
 * kept between calls. Console commands go through run_console, with the instance title turned into
 * a shell word first, and fix_instance_config rewrites four "setting" keys only where their
 * current values call for it.
 */
#include "device/nox_player_console.h"

#include "device/console_words.h"
#include "device/command_runner.h"
#include "device/ini.h"
#include "device/process_paths.h"
#include "platform/log.h"
#include "text_fields.h"

using platform::log::Subsystem;

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// folder ends with a separator, so file names are appended to it directly; an empty section means
// no section of multi.ini had the pid.
struct InstanceSection {
    std::string folder;   // Nox's folder
    std::string section;  // empty when no section matched
    std::string vmpid;    // its "vmpid", default "0"
};

// The first multi.ini section whose "pid" is `pid`, from one read of the file. A "pid"
// that is not a number matches nothing.
std::optional<InstanceSection> find_instance_section(uint32_t pid)
{
    InstanceSection found;
    // An empty profile directory gives an empty folder, which becomes nullopt so callers can tell
    // a missing profile apart from a pid that matches no section.
    found.folder = nox_folder(get_user_profile_dir());
    if (found.folder.empty())
        return std::nullopt;
    const IniSnapshot multi(found.folder + "multi.ini");
    for (const std::string& section : multi.section_names()) {
        // A section without "pid" reads as "0"; the public callers reject pid 0 before calling, so
        // such sections never match for them.
        const auto value = parse_decimal_u32(multi.read(section, "pid", "0"));
        if (value && *value == pid) {
            found.section = section;
            found.vmpid = multi.read(section, "vmpid", "0");
            // Stopping at the first match means that when two sections share a pid, the earlier
            // one wins.
            break;
        }
    }
    return found;
}

}  // namespace

std::string nox_folder(const std::string& profile_dir)
{
    if (profile_dir.empty())
        return {};
    const std::string sep(1, kSeparator);
    return profile_dir + sep + "AppData" + sep + "Local" + sep + "Nox" + sep;
}

// The section "nox" is the main instance with conf.ini; any other section, such as "Nox_1", gives
// clone_Nox_1_conf.ini, and only once is_safe_name_part accepts it, so a section name read from
// multi.ini cannot point into another folder.
std::optional<std::string> nox_instance_config_path(const std::string& folder,
                                                    const std::string& section)
{
    if (section == "nox")
        return folder + "conf.ini";
    if (!is_safe_name_part(section))
        return std::nullopt;
    return folder + "clone_" + section + "_conf.ini";
}

std::string NoxPlayerConsole::run_console(const std::string& arguments)
{
    return run_console_program(nox_console_path, arguments);
}

void NoxPlayerConsole::run_named(const std::string& verb, const std::string& title)
{
    // A title that console_word refuses is logged and no command is run at all.
    const auto word = console_word(platform::native_shell, title);
    if (!word) {
        platform::log::error(Subsystem::consoles) << "Instance title refused: " << title;
        return;
    }
    run_console(" " + verb + " -name:" + *word);
}

void NoxPlayerConsole::quit_instance(const std::string& title) { run_named("quit", title); }

void NoxPlayerConsole::launch_instance(const std::string& title) { run_named("launch", title); }

std::string NoxPlayerConsole::get_adb_path()
{
    // The adb program is expected beside the console program, with "NoxConsole" in its file name
    // replaced by "adb".
    return replace_in_file_name(nox_console_path, "NoxConsole", "adb");
}

std::string NoxPlayerConsole::instance_name_for_pid(const uint32_t& pid)
{
    if (pid == 0)
        return {};
    const auto found = find_instance_section(pid);
    return found ? found->section : std::string();
}

uint32_t NoxPlayerConsole::vmpid_for_pid(const uint32_t& pid)
{
    if (pid == 0)
        return 0;
    const auto found = find_instance_section(pid);
    if (!found) {
        // find_instance_section gives nullopt only when the profile directory is empty, hence this
        // message.
        platform::log::error(Subsystem::consoles) << "Failed to get UserProfile directory.";
        return 0;
    }
    // A pid that matches no section gives 0, the same result as a vmpid that is not a number.
    if (found->section.empty())
        return 0;
    return parse_decimal_u32(found->vmpid).value_or(0);
}

std::string NoxPlayerConsole::adb_port_for_pid(const uint32_t& pid)
{
    if (pid == 0)
        return {};
    const auto found = find_instance_section(pid);
    if (!found || found->section.empty())
        return {};
    const auto config = nox_instance_config_path(found->folder, found->section);
    if (!config)
        return {};
    // An adb_port that is absent, not a number or outside 1..65535 gives an empty string;
    // otherwise the number is printed again, so " 62001 " becomes "62001".
    const auto port = parse_port(ini_read(*config, "setting", "adb_port", ""));
    return port ? std::to_string(*port) : std::string();
}

void NoxPlayerConsole::fix_instance_config(const std::string& section)
{
    if (section.empty())
        return;
    // Without the profile folder the path would point at the root of the drive.
    const std::string folder = nox_folder(get_user_profile_dir());
    if (folder.empty())
        return;
    const auto config = nox_instance_config_path(folder, section);
    if (!config) {
        platform::log::error(Subsystem::consoles) << "Nox instance name refused: " << section;
        return;
    }
    // Each entry holds a key, the value assumed when the key is absent, a test on the current
    // value, and the value written when the test passes. No fallback passes its own test, so an
    // absent key is never written.
    struct Fix {
        const char* key;
        const char* fallback;
        bool (*needs_change)(const std::string& value);
        const char* wanted;
    };
    static const Fix fixes[] = {
        {"graphic_engine_type", "1", [](const std::string& v) { return v == "2"; }, "1"},
        {"fixsize", "true", [](const std::string& v) { return v == "false"; }, "true"},
        {"exit_option", "1", [](const std::string& v) { return v != "1"; }, "1"},
        {"language", "nox_en", [](const std::string& v) { return v != "nox_en"; }, "nox_en"},
    };
    for (const Fix& fix : fixes) {
        if (fix.needs_change(ini_read(*config, "setting", fix.key, fix.fallback)))
            ini_write(*config, "setting", fix.key, fix.wanted);
    }
}
