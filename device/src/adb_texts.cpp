/*
 * Reads and builds the texts that pass between AdbDevice and adb: the screen size in "wm size"
 * output, the last touch in dumpsys input output, the focused-window line, a short account of a
 * failed run, and the argument lists that set a proxy. The readers are hand-written scanners for
 * the patterns given in their comments, working on positions in the output. fit_to_reference and
 * pixel_at hold the size arithmetic.
 */
#include "adb_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr double kReferenceRatio = 1.7783333333333333;  // 1067 / 600
// Sides above this are refused by to_side.
constexpr int kLargestSide = 65535;
// Far longer than any coordinate dumpsys writes; longer runs are not converted at all.
constexpr std::size_t kLongestCoordinate = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c);
}

// \s of the expressions these readers replace.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// End of the run of characters from `pos` that pass `accept`.
template <typename Accept>
std::size_t run_end(const std::string& text, std::size_t pos, Accept accept)
{
    while (pos < text.size() && accept(text[pos]))
        ++pos;
    return pos;
}

bool has_at(const std::string& text, std::size_t pos, const char* literal)
{
    return text.compare(pos, std::strlen(literal), literal) == 0;
}

// A decimal number of the output, refused when it does not fit.
bool to_side(const std::string& text, std::size_t begin, std::size_t end, int& out)
{
    int value = 0;
    // from_chars fails on overflow, and the pointer check refuses a run it did not read to its
    // end; "99999" fits an int but is above kLargestSide.
    const auto r = std::from_chars(text.data() + begin, text.data() + end, value);
    if (r.ec != std::errc() || r.ptr != text.data() + end || value > kLargestSide)
        return false;
    out = value;
    return true;
}

// "<label>\s*(\d+)x(\d+)" at its first place in the output; digit runs as [begin, end).
struct SizeMatch {
    std::size_t width_begin, width_end, height_begin, height_end;
};
std::optional<SizeMatch> find_size(const std::string& output, const char* label)
{
    const std::size_t label_length = std::strlen(label);
    // Each place of the label is tried in turn, so one not followed by a size does not hide a
    // later one; "Physical size: 1280x720" gives the runs "1280" and "720".
    for (std::size_t at = output.find(label); at != std::string::npos;
         at = output.find(label, at + 1)) {
        SizeMatch m{};
        m.width_begin = run_end(output, at + label_length, is_space);
        m.width_end = run_end(output, m.width_begin, is_digit);
        if (m.width_end == m.width_begin || m.width_end >= output.size() ||
            output[m.width_end] != 'x')
            continue;
        m.height_begin = m.width_end + 1;
        m.height_end = run_end(output, m.height_begin, is_digit);
        if (m.height_end > m.height_begin)
            return m;
    }
    return std::nullopt;
}

bool to_coordinate(const std::string& text, double& out)
{
    // The whole text must be a finite number in fixed notation.
    if (text.empty() || text.size() > kLongestCoordinate)
        return false;
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

}  // namespace

std::pair<int, int> parse_wm_size(const std::string& output)
{
    // An Override line wins; Physical is tried only when no Override line holds a size, and a
    // found size that to_side refuses gives {0, 0} without falling back.
    auto m = find_size(output, "Override size:");
    if (!m)
        m = find_size(output, "Physical size:");
    int width = 0;
    int height = 0;
    if (!m || !to_side(output, m->width_begin, m->width_end, width) ||
        !to_side(output, m->height_begin, m->height_end, height) || height == 0)
        return {0, 0};
    return {width, height};
}

FittedSize fit_to_reference(int width, int height)
{
    // Example: 2000x900 is 2.22 wide per high, above the reference, so the width becomes 1600 (900
    // times 1.7783, cut down) and width_adjusted is set.
    if (width < 600)
        width = 600;
    const double ratio = static_cast<double>(width) / height;
    if (std::fabs(ratio - kReferenceRatio) <= 0.02)
        return {width, height, false, false};
    if (ratio > kReferenceRatio)
        return {static_cast<int>(height * kReferenceRatio), height, true, true};
    return {width, static_cast<int>(width / kReferenceRatio), true, false};
}

std::optional<std::pair<double, double>> last_touch_pixels(const std::string& output)
{
    // Matches of "\[\d+: \(([\d.]+), ([\d.]+)\)\]", in order and not overlapping. A try
    // reads no '[' beyond its own, so every byte is looked at by one try at most.
    auto is_number_char = [](char c) { return is_digit(c) || c == '.'; };
    std::optional<std::pair<std::size_t, std::size_t>> last_x, last_y;  // begin, end
    std::size_t pos = output.find('[');
    while (pos != std::string::npos) {
        std::size_t p = run_end(output, pos + 1, is_digit);
        std::size_t x_begin = 0, x_end = 0, y_begin = 0, y_end = 0;
        bool matched = false;
        if (p > pos + 1 && has_at(output, p, ": (")) {
            x_begin = p + 3;
            x_end = run_end(output, x_begin, is_number_char);
            if (x_end > x_begin && has_at(output, x_end, ", ")) {
                y_begin = x_end + 2;
                y_end = run_end(output, y_begin, is_number_char);
                matched = y_end > y_begin && has_at(output, y_end, ")]");
            }
        }
        if (matched) {
            last_x.emplace(x_begin, x_end);
            last_y.emplace(y_begin, y_end);
            // After a match the search goes on past its ")]", otherwise from the next '['; "[3:
            // (340.5, 210)]" gives the texts "340.5" and "210".
            pos = output.find('[', y_end + 2);
        } else {
            pos = output.find('[', pos + 1);
        }
    }
    // Only the last match is converted, so when its numbers do not read (such as "1.2.3", which
    // the scan accepts) the result is nullopt whatever earlier matches held.
    double x = 0;
    double y = 0;
    if (!last_x ||
        !to_coordinate(output.substr(last_x->first, last_x->second - last_x->first), x) ||
        !to_coordinate(output.substr(last_y->first, last_y->second - last_y->first), y))
        return std::nullopt;
    return std::make_pair(x, y);
}

std::optional<std::pair<float, float>> touch_fractions(std::pair<double, double> pixels,
                                                        int width, int height)
{
    // A zero side gives nullopt before any division.
    if (width == 0 || height == 0)
        return std::nullopt;
    // Finite as a double can still be out of a float's range.
    const double fx = pixels.first / width;
    const double fy = pixels.second / height;
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    if (!(std::fabs(fx) <= kFloatMax) || !(std::fabs(fy) <= kFloatMax))
        return std::nullopt;
    return std::make_pair(static_cast<float>(fx), static_cast<float>(fy));
}

std::optional<int> pixel_at(int size, double fraction)
{
    // Also false for NaN, whose conversion to int would be undefined.
    if (!(fraction >= 0.0 && fraction <= 1.0))
        return std::nullopt;
    // The side's pixels are 0 to size - 1.
    return std::max(0, std::min(static_cast<int>(size * fraction), size - 1));
}

bool all_of_set(const std::string& s, const char* extra)
{
    for (char c : s) {
        // strchr would find the terminator when looking for '\0', so '\0' is refused apart; an
        // empty string passes.
        if (!is_alnum(c) && (c == '\0' || std::strchr(extra, c) == nullptr))
            return false;
    }
    return true;
}

std::vector<std::vector<std::string>> http_proxy_runs(const std::string& host,
                                                      const std::string& port,
                                                      const std::string& user,
                                                      const std::string& password)
{
    auto put = [](const char* key, const std::string& value) {
        return std::vector<std::string>{"shell", "settings", "put", "global", key, value};
    };
    std::vector<std::vector<std::string>> runs = {
        put("http_proxy", host + ":" + port),
        put("global_http_proxy_host", host),
        put("global_http_proxy_port", port),
    };
    // Credentials are added only when both are set; the runs carry no serial, which the caller
    // puts in.
    if (!user.empty() && !password.empty()) {
        runs.push_back(put("global_http_proxy_username", user));
        runs.push_back(put("global_http_proxy_password", password));
    }
    return runs;
}

std::string focus_line(const std::string& output)
{
    std::size_t begin = 0;
    while (begin < output.size()) {
        // The first line holding mCurrentFocus is returned, without its '\n'.
        std::size_t end = output.find('\n', begin);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(begin, end - begin);
        if (line.find("mCurrentFocus") != std::string::npos)
            return line;
        begin = end + 1;
    }
    return {};
}

std::string adb_failure_text(const platform::CapturedRun& run)
{
    if (!run.started)
        return "adb could not be started";
    // A run that started but has no exit code counts as not ending in time.
    if (!run.exit_code)
        return "adb did not end in time";
    if (*run.exit_code == 0)
        return {};
    std::string text = "adb ended with code " + std::to_string(*run.exit_code);
    const std::size_t begin = run.output.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return text;
    std::string line;
    std::size_t i = begin;
    // Takes the first non-blank line, at most 120 bytes, dropping control bytes such as '\r' and
    // tabs. Example: code 1 with output " error: device offline\n" gives "adb ended with code 1:
    // error: device offline".
    for (; i < run.output.size() && run.output[i] != '\n' && line.size() < 120; ++i) {
        const unsigned char c = static_cast<unsigned char>(run.output[i]);
        if (c >= 0x20 && c != 0x7f)
            line.push_back(static_cast<char>(c));
    }
    // A character cut at the limit goes whole.
    const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
    // Its continuation bytes at the end of the line go first, then the lead byte before them.
    if (i < run.output.size() && continues(run.output[i])) {
        while (!line.empty() && continues(line.back()))
            line.pop_back();
        if (!line.empty())
            line.pop_back();
    }
    // A line left empty gives only the code text.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line.empty() ? text : text + ": " + line;
}
