#include "device/console_words.h"

#include <cstring>

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::optional<std::string> cmd_word(const std::string& word)
{
    bool needs_quotes = word.empty();
    for (unsigned char c : word) {
        if (c == '"' || is_control(c))
            return std::nullopt;
        if (c == ' ')
            needs_quotes = true;
    }
    if (!needs_quotes)
        return word;
    // Backslashes right before the closing mark would escape it: double them.
    size_t trailing = 0;
    while (trailing < word.size() && word[word.size() - 1 - trailing] == '\\')
        ++trailing;
    return "\"" + word + std::string(trailing, '\\') + "\"";
}

std::string posix_word(const std::string& word)
{
    bool plain = !word.empty();
    for (char c : word) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9') || std::strchr("_-.,:/+@%", c) != nullptr;
        if (!ok || c == '\0')
            plain = false;
    }
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

std::optional<std::string> console_word(platform::ShellDialect dialect, const std::string& word)
{
    if (word.find('\0') != std::string::npos)
        return std::nullopt;
    if (dialect == platform::ShellDialect::Cmd)
        return cmd_word(word);
    return posix_word(word);
}

std::string replace_in_file_name(const std::string& path, const std::string& from,
                                 const std::string& to)
{
    const size_t sep = path.find_last_of("\\/");
    const size_t name_start = sep == std::string::npos ? 0 : sep + 1;
    std::string name = path.substr(name_start);
    if (!from.empty()) {
        for (size_t pos = name.find(from); pos != std::string::npos;
             pos = name.find(from, pos + to.size()))
            name.replace(pos, from.size(), to);
    }
    return path.substr(0, name_start) + name;
}

std::string folder_with_separator(const std::string& path)
{
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}
