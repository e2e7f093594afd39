#include "ini_text.h"

#include <unordered_set>

namespace platform::ini_text {
namespace {

struct Line {
    size_t begin;    // first byte of the line
    size_t content;  // end of the line's text, before its line ending
    size_t end;      // first byte after the line ending
};

std::vector<Line> split_lines(const std::string& text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    // A UTF-8 byte order mark is not part of the first line's text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string::npos ? text.size() : nl + 1;
        size_t content = nl == std::string::npos ? text.size() : nl;
        if (content > pos && text[content - 1] == '\r')
            --content;
        lines.push_back({pos, content, end});
        pos = end;
    }
    return lines;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string s)
{
    for (char& c : s)
        c = lower_ascii(c);
    return s;
}

std::string trim(const std::string& s, size_t b, size_t e)
{
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// The group name when the line is a group header.
std::optional<std::string> header_of(const std::string& text, const Line& line)
{
    size_t b = line.begin;
    while (b < line.content && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    if (b >= line.content || text[b] != '[')
        return std::nullopt;
    size_t close = text.find(']', b + 1);
    if (close == std::string::npos || close > line.content)
        close = line.content;
    return trim(text, b + 1, close);
}

// Position of the '=' when the line is `key=value` for this key.
std::optional<size_t> key_line(const std::string& text, const Line& line, const std::string& key)
{
    const size_t eq = text.find('=', line.begin);
    if (eq == std::string::npos || eq >= line.content)
        return std::nullopt;
    if (!equal_ignoring_case(trim(text, line.begin, eq), key))
        return std::nullopt;
    return eq;
}

std::string line_ending_of(const std::string& text)
{
    const size_t nl = text.find('\n');
    if (nl == std::string::npos || (nl > 0 && text[nl - 1] == '\r'))
        return "\r\n";
    return "\n";
}

// Ends an unended last line without changing how it reads: a final '\r' already counts as
// the first half of its line ending.
void end_last_line(std::string& text, const std::string& eol)
{
    if (!text.empty() && text.back() != '\n')
        text += text.back() == '\r' ? std::string("\n") : eol;
}

}  // namespace

bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    }
    return true;
}

std::vector<std::string> section_names(const std::string& text)
{
    return Document(text).section_names();
}

Document::Document(const std::string& text)
{
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, std::string>* group = nullptr;
    for (const Line& line : split_lines(text)) {
        if (auto name = header_of(text, line)) {
            std::string lower = lower_ascii(*name);
            if (seen.insert(lower).second)
                sections_.push_back(std::move(*name));
            group = &values_[std::move(lower)];
            continue;
        }
        if (!group)
            continue;
        const size_t eq = text.find('=', line.begin);
        if (eq == std::string::npos || eq >= line.content)
            continue;
        // The first line of a key wins, also across groups of the same name.
        group->emplace(lower_ascii(trim(text, line.begin, eq)), trim(text, eq + 1, line.content));
    }
}

std::optional<std::string> Document::find_value(const std::string& section,
                                                const std::string& key) const
{
    const auto group = values_.find(lower_ascii(section));
    if (group == values_.end())
        return std::nullopt;
    const auto value = group->second.find(lower_ascii(key));
    if (value == group->second.end())
        return std::nullopt;
    return value->second;
}

std::optional<std::string> find_value(const std::string& text, const std::string& section,
                                      const std::string& key)
{
    bool in_section = false;
    for (const Line& line : split_lines(text)) {
        if (auto name = header_of(text, line)) {
            in_section = equal_ignoring_case(*name, section);
            continue;
        }
        if (!in_section)
            continue;
        if (auto eq = key_line(text, line, key))
            return trim(text, *eq + 1, line.content);
    }
    return std::nullopt;
}

std::string unquote(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string quote_for_file(const std::string& value)
{
    const bool padded = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                           value.back() == ' ' || value.back() == '\t');
    if (padded || unquote(value) != value)
        return '"' + value + '"';
    return value;
}

bool is_valid_entry(const std::string& section, const std::string& key, const std::string& value)
{
    auto has_line_break = [](const std::string& s) {
        return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
    };
    if (has_line_break(section) || has_line_break(key) || has_line_break(value))
        return false;
    if (section.find(']') != std::string::npos || key.find('=') != std::string::npos)
        return false;
    const std::string k = trim(key, 0, key.size());
    return !k.empty() && k.front() != '[' && k == key && trim(section, 0, section.size()) == section;
}

std::string with_value(const std::string& text, const std::string& section,
                       const std::string& key, const std::string& value)
{
    const std::vector<Line> lines = split_lines(text);
    const std::string eol = line_ending_of(text);
    bool in_section = false;
    std::optional<size_t> insert_at;  // after the last non-blank line of the group
    for (const Line& line : lines) {
        if (auto name = header_of(text, line)) {
            if (in_section)
                break;
            in_section = equal_ignoring_case(*name, section);
            if (in_section)
                insert_at = line.end;
            continue;
        }
        if (!in_section)
            continue;
        if (auto eq = key_line(text, line, key)) {
            std::string out = text.substr(0, *eq + 1);
            out += value;
            out.append(text, line.content, std::string::npos);
            return out;
        }
        if (!trim(text, line.begin, line.content).empty())
            insert_at = line.end;
    }
    const std::string entry = key + "=" + value + eol;
    if (insert_at) {
        std::string out = text.substr(0, *insert_at);
        end_last_line(out, eol);
        out += entry;
        out.append(text, *insert_at, std::string::npos);
        return out;
    }
    std::string out = text;
    end_last_line(out, eol);
    out += "[" + section + "]" + eol + entry;
    return out;
}

}  // namespace platform::ini_text
