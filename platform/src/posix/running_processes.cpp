/*
 * Lists live processes by walking the numeric entries under /proc and skipping any whose stat line
 * is gone or shows an ended process. Each is named from its exe link or, when that cannot be read,
 * from its comm file. numeric_name filters the entries, process_state reads the stat line, and
 * read_link grows its buffer until the target fits. The list comes back sorted by id, and
 * terminate_process sends SIGKILL.
 */
#include "platform/running_processes.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Reads a directory name as a decimal process id. Empty names, any non-digit and values past
// UINT32_MAX give nothing. The check runs after each digit, so the 64-bit sum cannot overflow.
std::optional<uint32_t> numeric_name(const char* name)
{
    uint64_t value = 0;
    if (*name == '\0')
        return std::nullopt;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// A file that cannot be read gives an empty string.
std::string read_small_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::string> read_link(const std::string& path)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        // readlink does not report truncation, so a result that fills the buffer may be cut. The
        // buffer then doubles (256, 512, ...) until the length comes out smaller.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The state letter follows the last ')' of the stat line (the name itself may hold one);
// nothing when the process is gone.
char process_state(const std::string& proc_dir)
{
    const std::string stat = read_small_file(proc_dir + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return '\0';
    return stat[close + 2];
}

}  // namespace

std::optional<std::vector<RunningProcess>> list_processes(ImagePaths image_paths)
{
    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc)
        return std::nullopt;
    std::vector<RunningProcess> result;
    while (const dirent* entry = ::readdir(proc.get())) {
        const auto id = numeric_name(entry->d_name);
        if (!id)
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        const char state = process_state(dir);
        // Gone, or ended and waiting for its parent: not running any more.
        if (state == '\0' || state == 'Z' || state == 'X' || state == 'x')
            continue;
        RunningProcess p;
        p.id = *id;
        if (auto exe = read_link(dir + "/exe")) {
            // The kernel appends this to the link of an executable whose file was removed. It is
            // cut off so the name matches the file's.
            static const std::string deleted = " (deleted)";
            if (exe->size() > deleted.size() &&
                exe->compare(exe->size() - deleted.size(), deleted.size(), deleted) == 0)
                exe->resize(exe->size() - deleted.size());
            const size_t slash = exe->find_last_of('/');
            p.exe_name = slash == std::string::npos ? *exe : exe->substr(slash + 1);
            if (image_paths == ImagePaths::Read)
                p.image_path = std::move(*exe);
        } else {
            // Without a readable exe link, the short command name is used instead, with its
            // trailing newline removed.
            p.exe_name = read_small_file(dir + "/comm");
            while (!p.exe_name.empty() && p.exe_name.back() == '\n')
                p.exe_name.pop_back();
        }
        result.push_back(std::move(p));
    }
    std::sort(result.begin(), result.end(),
              [](const RunningProcess& a, const RunningProcess& b) { return a.id < b.id; });
    return result;
}

bool terminate_process(uint32_t id, uint32_t /*exit_code*/)
{
    // kill() reads 0 and negative ids as process groups.
    if (id == 0 || id > static_cast<uint32_t>(INT_MAX))
        return false;
    return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

}  // namespace platform
