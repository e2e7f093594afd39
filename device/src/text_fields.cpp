/*
 * Splits and parses text read from console output and configuration files. A blank is only a
 * space, tab, carriage return or line feed, and case folding covers only ASCII letters, so no
 * function depends on the locale. parse_port builds on parse_decimal_u32, which trims its input
 * first.
 */
#include "text_fields.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<std::string> split_lines(const std::string& text)
{
    // Empty text gives no lines, and a final line feed adds no empty line: "a\nb\n" gives "a" and
    // "b", while "a\n\nb" keeps the empty middle line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> split_fields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // There is always at least one field: "" gives one empty field, and "a,,b," gives "a", "", "b"
    // and "".
    for (;;) {
        const size_t end = line.find(separator, start);
        if (end == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        // A trailing run of blanks adds no word, because i is still equal to start.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string trim_blanks(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::optional<uint32_t> parse_decimal_u32(const std::string& text)
{
    const std::string digits = trim_blanks(text);
    // A uint32 has at most ten digits, and ten digits cannot overflow the 64-bit sum, so
    // "4294967296" is caught by the range test. A leading '+' or '-' fails the digit test.
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<uint16_t> parse_port(const std::string& text)
{
    const auto value = parse_decimal_u32(text);
    // Zero passes parse_decimal_u32 but is refused here.
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(*value);
}

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    }
    return true;
}

bool is_safe_name_part(const std::string& text)
{
    // find_first_not_of('.') returns npos both for empty text and for text made only of dots, so
    // "..." is refused as well.
    if (text.find_first_not_of('.') == std::string::npos)
        return false;  // empty, "." or ".."
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}
