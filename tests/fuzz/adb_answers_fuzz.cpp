// adb's answers: `wm size`, the dumpsys touch listing, and the proxy values sent back.
// The readers are checked against the regular expressions they replace (on short inputs,
// where those expressions are safe to run) and for their bounds on any input.

#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>
#include <utility>
#include <vector>

#include "adb_texts.h"
#include "device/proxy_text.h"
#include "fuzz_support.h"

namespace {

// Reference reader for `wm size`. The override is searched before the physical size. For "Physical
// size: 1080x1920\nOverride size: 720x1280" it gives {720, 1280}. Any failure gives {0, 0}.
std::pair<int, int> wm_size_by_regex(const std::string& output)
{
    static const std::regex override_size(R"(Override size:\s*(\d+)x(\d+))");
    static const std::regex physical_size(R"(Physical size:\s*(\d+)x(\d+))");
    std::smatch m;
    if (!std::regex_search(output, m, override_size) && !std::regex_search(output, m, physical_size))
        return {0, 0};
    // A side must be all digits that fit in int and be at most 65535. "70000" fails the bound, and
    // a number too long for int fails from_chars.
    auto side = [](const std::string& digits, int& out) {
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return r.ec == std::errc() && r.ptr == digits.data() + digits.size() && out <= 65535;
    };
    int width = 0;
    int height = 0;
    // A zero width is kept, but a zero height rejects the whole size.
    if (!side(m[1].str(), width) || !side(m[2].str(), height) || height == 0)
        return {0, 0};
    return {width, height};
}

// The texts of the last touch entry's coordinates, by the old expression.
std::optional<std::pair<std::string, std::string>> touch_by_regex(const std::string& output)
{
    // Matches entries such as "[0: (12.5, 300)]". The loop keeps overwriting, so the last entry
    // wins.
    static const std::regex touch(R"(\[\d+: \(([\d.]+), ([\d.]+)\)\])");
    std::optional<std::pair<std::string, std::string>> last;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), touch);
         it != std::sregex_iterator(); ++it)
        last.emplace((*it)[1].str(), (*it)[2].str());
    return last;
}

void check_wm_size(const std::string& output)
{
    // Bounds are checked on every input. The comparison with the expression runs only up to 512
    // bytes.
    const auto [width, height] = parse_wm_size(output);
    FUZZ_CHECK(width >= 0 && width <= 65535 && height >= 0 && height <= 65535);
    if (output.size() <= 512)
        FUZZ_CHECK(wm_size_by_regex(output) == std::make_pair(width, height));
    if (height != 0) {
        // Fitting runs only for a nonzero height. It may widen a side up to 600 but never makes
        // the height larger.
        const FittedSize fitted = fit_to_reference(width, height);
        FUZZ_CHECK(fitted.width >= 0 && fitted.height >= 0);
        FUZZ_CHECK(fitted.width <= std::max(width, 600) && fitted.height <= height);
    }
}

void check_touch(const std::string& output, int width, int height)
{
    // Any coordinate returned must be finite and non-negative, whatever the text.
    const auto pixels = last_touch_pixels(output);
    if (pixels)
        FUZZ_CHECK(std::isfinite(pixels->first) && pixels->first >= 0 &&
                   std::isfinite(pixels->second) && pixels->second >= 0);
    if (output.size() <= 512) {
        // Coordinates longer than 64 characters are not taken; others convert exactly.
        auto convert = [](const std::string& text) -> std::optional<double> {
            double value = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::fixed);
            if (text.size() > 64 || r.ec != std::errc() || r.ptr != text.data() + text.size())
                return std::nullopt;
            return value;
        };
        std::optional<std::pair<double, double>> expected;
        if (const auto texts = touch_by_regex(output)) {
            const auto x = convert(texts->first);
            const auto y = convert(texts->second);
            if (x && y)
                expected.emplace(*x, *y);
        }
        // If the last entry's coordinates do not convert, no pixels are expected; an earlier entry
        // is not used instead.
        FUZZ_CHECK(expected == pixels);
    }
    if (pixels) {
        // Fractions may fail only for a zero side or a quotient beyond float's range. A 40-digit x
        // over width 1 is such a case.
        if (const auto fractions = touch_fractions(*pixels, width, height))
            FUZZ_CHECK(std::isfinite(fractions->first) && std::isfinite(fractions->second));
        else
            FUZZ_CHECK(width == 0 || height == 0 ||
                       pixels->first / width > std::numeric_limits<float>::max() ||
                       pixels->second / height > std::numeric_limits<float>::max());
    }
}

// An accepted proxy set-up is exactly its settings, each ending in one whole value that the
// instance's shell reads as one plain word.
void check_proxy(FuzzedDataProvider& data)
{
    const std::string host = data.ConsumeRandomLengthString(64);
    const std::string port = data.ConsumeRandomLengthString(8);
    const std::string user = data.ConsumeRandomLengthString(32);
    const std::string password = data.ConsumeRandomLengthString(32);
    // Refused set-ups are skipped; only accepted ones must match the expected commands exactly.
    if (proxy_refusal(host, port, user, password) != ProxyPart::None)
        return;
    std::vector<std::pair<std::string, std::string>> expected = {
        {"http_proxy", host + ":" + port},
        {"global_http_proxy_host", host},
        {"global_http_proxy_port", port}};
    // Credentials are sent only when both user and password are non-empty.
    if (!user.empty() && !password.empty()) {
        expected.emplace_back("global_http_proxy_username", user);
        expected.emplace_back("global_http_proxy_password", password);
    }
    const auto runs = http_proxy_runs(host, port, user, password);
    FUZZ_CHECK(runs.size() == expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        // Each run is one `settings put global` command, in this order.
        const std::vector<std::string> whole = {"shell", "settings", "put", "global",
                                                expected[i].first, expected[i].second};
        FUZZ_CHECK(runs[i] == whole);
        const std::string& value = expected[i].second;
        // Each value must be non-empty and contain no blank or shell metacharacter.
        FUZZ_CHECK(!value.empty() && value.find_first_of(" \t\r\n&|;<>\"'`$\\()") == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The same bytes serve whole as both adb outputs and also feed the provider, which draws the
    // screen size and proxy fields.
    const std::string output(reinterpret_cast<const char*>(bytes), size);
    check_wm_size(output);
    FuzzedDataProvider data(bytes, size);
    // Zero is in range, so the failure branch of touch_fractions is reached.
    const int width = data.ConsumeIntegralInRange(0, 65535);
    const int height = data.ConsumeIntegralInRange(0, 65535);
    check_touch(output, width, height);
    check_proxy(data);
    return 0;
}
