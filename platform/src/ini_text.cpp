#include "ini_text.h"

#include <algorithm>
#include <cstring>

namespace platform::ini_text {
namespace {

struct Line {
    size_t begin;    // first byte of the line
    size_t content;  // end of the line's text, before its line ending
    size_t end;      // first byte after the line ending
};

// The lines of a text one after another, each byte looked at once.
class Lines {
public:
    explicit Lines(const std::string& text)
        // A UTF-8 byte order mark is not part of the first line's text.
        : text_(text), pos_(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0)
    {
    }

    bool next(Line& line)
    {
        if (pos_ >= text_.size())
            return false;
        line = line_at(text_, pos_);
        pos_ = line.end;
        return true;
    }

    static Line line_at(const std::string& text, size_t begin)
    {
        const void* nl = std::memchr(text.data() + begin, '\n', text.size() - begin);
        const size_t content =
            nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
        const size_t end = nl ? content + 1 : content;
        return {begin, content > begin && text[content - 1] == '\r' ? content - 1 : content, end};
    }

private:
    const std::string& text_;
    size_t pos_;
};

// Where `c` first stands in [from, to), or `to`: a search never leaves its line.
size_t find_before(const std::string& text, size_t from, size_t to, char c)
{
    if (from >= to)
        return to;
    const void* at = std::memchr(text.data() + from, c, to - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : to;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string s)
{
    for (char& c : s)
        c = lower_ascii(c);
    return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void trim_range(const std::string& s, size_t& b, size_t& e)
{
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
}

std::string trim(const std::string& s, size_t b, size_t e)
{
    trim_range(s, b, e);
    return s.substr(b, e - b);
}

// FNV-1a of the bytes with ASCII letters in lower case.
std::uint32_t hash_ignoring_case(const char* p, size_t n)
{
    std::uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(lower_ascii(p[i]));
        h *= 16777619u;
    }
    return h;
}

// The group name when the line is a group header.
std::optional<std::string> header_of(const std::string& text, const Line& line)
{
    size_t b = line.begin;
    while (b < line.content && is_blank(text[b]))
        ++b;
    if (b >= line.content || text[b] != '[')
        return std::nullopt;
    return trim(text, b + 1, find_before(text, b + 1, line.content, ']'));
}

// Position of the '=' when the line is `key=value` for this key.
std::optional<size_t> key_line(const std::string& text, const Line& line, const std::string& key)
{
    const size_t eq = find_before(text, line.begin, line.content, '=');
    if (eq == line.content || !equal_ignoring_case(trim(text, line.begin, eq), key))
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

// How a text changes when a key gets a value: `removed` bytes at `at` make way for
// `inserted`. A new key line starts `key_line` bytes into `inserted`.
struct ValueEdit {
    enum class Kind { rewrite, new_key, new_group };
    Kind kind;
    size_t at;
    size_t removed;
    std::string inserted;
    size_t key_line = 0;
};

// The existing line is rewritten in place, a new key goes after the last line of its group,
// a new group at the end. Other bytes stay.
ValueEdit plan_value(const std::string& text, const std::string& section,
                     const std::string& key, const std::string& value)
{
    const std::string eol = line_ending_of(text);
    bool in_section = false;
    std::optional<size_t> insert_at;  // after the last non-blank line of the group
    Lines lines(text);
    for (Line line; lines.next(line);) {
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
        if (auto eq = key_line(text, line, key))
            return {ValueEdit::Kind::rewrite, *eq + 1, line.content - (*eq + 1), value};
        size_t b = line.begin;
        size_t e = line.content;
        trim_range(text, b, e);
        if (b < e)
            insert_at = line.end;
    }
    const size_t at = insert_at ? *insert_at : text.size();
    // An unended last line is ended first, without changing how it reads.
    std::string head = text.substr(at == 0 ? 0 : at - 1, at == 0 ? 0 : 1);
    const size_t ending = head.size();
    end_last_line(head, eol);
    std::string inserted = head.substr(ending);
    const std::string entry = key + "=" + value + eol;
    if (insert_at) {
        const size_t key_at = inserted.size();
        return {ValueEdit::Kind::new_key, at, 0, inserted + entry, key_at};
    }
    inserted += "[" + section + "]" + eol;
    const size_t key_at = inserted.size();
    return {ValueEdit::Kind::new_group, at, 0, inserted + entry, key_at};
}

std::string applied(const std::string& text, const ValueEdit& edit)
{
    std::string out;
    out.reserve(text.size() - edit.removed + edit.inserted.size());
    out.append(text, 0, edit.at);
    out += edit.inserted;
    out.append(text, edit.at + edit.removed, std::string::npos);
    return out;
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

bool Document::KeyLine::operator<(const KeyLine& o) const
{
    if (section != o.section)
        return section < o.section;
    if (key_hash != o.key_hash)
        return key_hash < o.key_hash;
    return begin < o.begin;
}

Document::Document(std::string text) : text_(std::move(text))
{
    // At most one key line per '=': one allocation, none for a file of blank lines.
    keys_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), '=')));
    bool in_group = false;
    std::uint32_t group = 0;
    Lines lines(text_);
    for (Line line; lines.next(line);) {
        if (auto name = header_of(text_, line)) {
            const auto id = section_ids_.emplace(lower_ascii(*name),
                                                 static_cast<std::uint32_t>(sections_.size()));
            if (id.second)
                sections_.push_back(std::move(*name));
            group = id.first->second;
            in_group = true;
            continue;
        }
        if (!in_group)
            continue;
        size_t b = line.begin;
        size_t eq = find_before(text_, line.begin, line.content, '=');
        if (eq == line.content)
            continue;
        trim_range(text_, b, eq);
        keys_.push_back({group, hash_ignoring_case(text_.data() + b, eq - b), line.begin});
    }
    // The first line of a key wins, also across groups of the same name: lines of one key
    // stay in file order.
    std::sort(keys_.begin(), keys_.end());
}

std::optional<std::string> Document::find_value(const std::string& section,
                                                const std::string& key) const
{
    const auto group = section_ids_.find(lower_ascii(section));
    if (group == section_ids_.end())
        return std::nullopt;
    const KeyLine first{group->second, hash_ignoring_case(key.data(), key.size()), 0};
    for (auto it = std::lower_bound(keys_.begin(), keys_.end(), first);
         it != keys_.end() && it->section == first.section && it->key_hash == first.key_hash;
         ++it) {
        const Line line = Lines::line_at(text_, static_cast<size_t>(it->begin));
        if (auto eq = key_line(text_, line, key))
            return trim(text_, *eq + 1, line.content);
    }
    return std::nullopt;
}

std::optional<std::string> find_value(const std::string& text, const std::string& section,
                                      const std::string& key)
{
    bool in_section = false;
    Lines lines(text);
    for (Line line; lines.next(line);) {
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
    const bool padded = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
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
    return applied(text, plan_value(text, section, key, value));
}

Document Document::with_value(const std::string& section, const std::string& key,
                              const std::string& value) const
{
    const ValueEdit edit = plan_value(text_, section, key, value);
    Document changed;
    changed.text_ = applied(text_, edit);
    changed.sections_ = sections_;
    changed.section_ids_ = section_ids_;
    changed.keys_.reserve(keys_.size() + 1);
    // No line starts inside the bytes an edit takes out: they are one line's value.
    const std::uint64_t at = edit.at;
    const std::uint64_t removed = edit.removed;
    const std::uint64_t inserted = edit.inserted.size();
    for (KeyLine line : keys_) {
        if (line.begin >= at)
            line.begin = line.begin + inserted - removed;
        changed.keys_.push_back(line);
    }
    if (edit.kind == ValueEdit::Kind::rewrite)
        return changed;
    const auto id = changed.section_ids_.emplace(
        lower_ascii(section), static_cast<std::uint32_t>(changed.sections_.size()));
    if (id.second)
        changed.sections_.push_back(section);
    const KeyLine added{id.first->second, hash_ignoring_case(key.data(), key.size()),
                        at + edit.key_line};
    changed.keys_.insert(std::lower_bound(changed.keys_.begin(), changed.keys_.end(), added),
                         added);
    return changed;
}

}  // namespace platform::ini_text
