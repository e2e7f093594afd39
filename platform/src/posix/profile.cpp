#include "platform/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "ini_text.h"

namespace platform::profile {
namespace {

// Writers of this process take turns, so that none rewrites a file from a stale copy.
std::mutex& write_mutex()
{
    static std::mutex m;
    return m;
}

bool load(const std::string& file, std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Replaces the file in one step, so that a reader sees the old or the new text, never a
// half-written one.
bool replace(const std::string& file, const std::string& text)
{
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat st;
    ::fchmod(fd, ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> section_names(const std::string& file)
{
    std::string text;
    if (!load(file, text))
        return {};
    return ini_text::section_names(text);
}

std::optional<std::string> read(const std::string& file, const std::string& section,
                                const std::string& key)
{
    std::string text;
    if (!load(file, text))
        return std::nullopt;
    auto value = ini_text::find_value(text, section, key);
    if (!value)
        return std::nullopt;
    return ini_text::unquote(*value);
}

bool write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value)
{
    if (!ini_text::is_valid_entry(section, key, value))
        return false;
    std::lock_guard<std::mutex> lock(write_mutex());
    std::string text;
    if (!load(file, text) && ::access(file.c_str(), F_OK) == 0)
        return false;  // there, but unreadable: never replace what could not be read
    return replace(file, ini_text::with_value(text, section, key, ini_text::quote_for_file(value)));
}

}  // namespace platform::profile
