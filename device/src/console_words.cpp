/*
 * Prepares text for console command lines. It quotes one argument word for a shell dialect, after
 * refusing characters that the dialect's readers cannot carry. It also edits paths at their last
 * slash or backslash.
 */
#include "device/console_words.h"

#include "platform/command_words.h"

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::optional<std::string> console_word(platform::ShellDialect dialect, const std::string& word)
{
    // An embedded NUL is refused in every dialect.
    if (word.find('\0') != std::string::npos)
        return std::nullopt;
    // The consoles' own argument readers are not known to undo escaped quotation marks.
    if (dialect == platform::ShellDialect::Cmd) {
        // For Cmd, quotation marks and control bytes (below 0x20, and 0x7F) make the word refused
        // instead of escaped.
        for (unsigned char c : word) {
            if (c == '"' || is_control(c))
                return std::nullopt;
        }
    }
    return platform::argument_word(dialect, word);
}

std::string replace_in_file_name(const std::string& path, const std::string& from,
                                 const std::string& to)
{
    const size_t sep = path.find_last_of("\\/");
    const size_t name_start = sep == std::string::npos ? 0 : sep + 1;
    std::string name = path.substr(name_start);
    if (!from.empty()) {
        // The search resumes after the inserted text, so that text is never searched again:
        // replacing "a" with "aa" in "a" gives "aa" and stops. An empty `from` leaves the name as
        // it is.
        for (size_t pos = name.find(from); pos != std::string::npos;
             pos = name.find(from, pos + to.size()))
            name.replace(pos, from.size(), to);
    }
    // Only the part after the last separator can change; the folder part is kept byte for byte.
    return path.substr(0, name_start) + name;
}

std::string folder_with_separator(const std::string& path)
{
    const size_t sep = path.find_last_of("\\/");
    // "a/b/c.exe" gives "a/b/"; a path with no separator gives an empty string.
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}
