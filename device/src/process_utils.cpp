/*
 * Thin helpers over the platform layer for processes: the process id of a window, the folder of a
 * running program found by its executable name, whether a program runs, terminating a program by
 * name, and setting a user environment variable from wide strings. Name matches ignore ASCII case
 * and compare the whole file name.
 */
#include "device/process_utils.h"

#include "platform/log.h"
#include "platform/running_processes.h"
#include "platform/user_environment.h"
#include "text_fields.h"
#include "platform/text.h"

using platform::log::Subsystem;

uint32_t window_process_id(platform::WindowHandle window)
{
    // A null window gives 0 without asking the platform.
    return window ? platform::window_process_id(window) : 0;
}

std::string find_process_directory(const std::string& exe_name)
{
    const auto processes = platform::list_processes(platform::ImagePaths::Read);
    if (!processes) {
        platform::log::error(Subsystem::system) << "EnumProcesses failed";
        return {};
    }
    for (const auto& process : *processes) {
        if (!process.image_path)
            continue;
        const std::string& path = *process.image_path;
        // Both kinds of separator are accepted, and the file name is whatever follows the last
        // one. A matching path with no separator has no folder, so it gives an empty string, the
        // same as no match.
        const size_t sep = path.find_last_of("\\/");
        const std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
        if (equal_ignoring_ascii_case(file, exe_name))
            return sep == std::string::npos ? std::string() : path.substr(0, sep);
    }
    return {};
}

bool set_user_environment_variable(const std::wstring& name, const std::wstring& value)
{
    return platform::set_user_environment_variable(platform::wide_to_utf8(name), platform::wide_to_utf8(value));
}

bool is_process_running(const std::string& exe_name)
{
    // A failed listing reads as "not running", with no log line.
    const auto processes = platform::list_processes(platform::ImagePaths::Skip);
    if (!processes)
        return false;
    for (const auto& process : *processes) {
        if (equal_ignoring_ascii_case(process.exe_name, exe_name))
            return true;
    }
    return false;
}

bool kill_process_by_name(const std::wstring& exe_name)
{
    const std::string name = platform::wide_to_utf8(exe_name);
    const auto processes = platform::list_processes(platform::ImagePaths::Skip);
    if (!processes) {
        platform::log::error(Subsystem::system) << "Failed to create process snapshot.";
        return false;
    }
    // The function returns after the first successful termination, so other processes with the
    // same name keep running; a failed termination moves on to the next match.
    for (const auto& process : *processes) {
        if (!equal_ignoring_ascii_case(process.exe_name, name))
            continue;
        if (platform::terminate_process(process.id, 0)) {
            platform::log::info(Subsystem::system)
                << "Process " << name << " terminated successfully.";
            return true;
        }
    }
    return false;
}
