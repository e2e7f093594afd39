#pragma once
// What AdbDevice reads from the instance's answers and the proxy texts it sends. The
// answers come from outside whole, so every reader here runs in linear time with a fixed
// stack, whatever their length.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

// Width and height of a `wm size` answer: the first "Override size:" line, else the first
// "Physical size:" line, blanks allowed before the numbers. 0 and 0 when there is none, a
// number is above 65535, or the height is 0.
std::pair<int, int> parse_wm_size(const std::string& output);

// A size fitted to the reference aspect 1067:600, and what changed.
struct FittedSize {
    int width;
    int height;
    bool changed;
    bool width_adjusted;
};
FittedSize fit_to_reference(int width, int height);

// Pixel coordinates of the last "[<id>: (<x>, <y>)]" of a dumpsys touch listing; nothing
// when there is none or its numbers are not plain decimal numbers.
std::optional<std::pair<double, double>> last_touch_pixels(const std::string& output);

// The point as fractions of a width x height screen, in single precision; nothing when the
// size is 0 or a fraction does not fit a float.
std::optional<std::pair<float, float>> touch_fractions(std::pair<double, double> pixels,
                                                        int width, int height);

// The pixel at `fraction` of a side `size` pixels long, truncated toward zero, the far edge
// (1) on the last pixel; nothing when the fraction is not within 0..1 (a point off the
// screen, or no number).
std::optional<int> pixel_at(int size, double fraction);

// True when every character is an ASCII letter, a digit or one of `extra`.
bool all_of_set(const std::string& s, const char* extra);

// The adb arguments of the proxy set-up, one list per setting, in order. The values must
// have passed proxy_refusal.
std::vector<std::vector<std::string>> http_proxy_runs(const std::string& host,
                                                      const std::string& port,
                                                      const std::string& user,
                                                      const std::string& password);

// The first line of a `dumpsys window` answer that names the focused window
// ("mCurrentFocus"), without its line end; empty when there is none.
std::string focus_line(const std::string& output);

// What the account's log says of an adb run that did not end with 0: that it did not start,
// did not end in time, or its exit code and first line of output (at most 120 bytes, no
// control characters). Empty when it ended with 0.
std::string adb_failure_text(const platform::CapturedRun& run);
