#pragma once
// One emulator instance as an adb target: runs the adb of `adb_dir` with "-s <serial>" and
// each command's arguments, every argument received by adb as it is.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

// How an adb command went: no failure when adb ran and ended with 0; otherwise a short
// text for the account's log.
struct AdbOutcome {
    std::string failure;
    bool ok() const { return failure.empty(); }
};

class AdbDevice {
public:
    AdbDevice() = default;
    AdbDevice(const AdbDevice& other);
    AdbDevice& operator=(const AdbDevice& other);

    std::string serial;

    std::string get_http_proxy();
    void clear_http_proxy();
    std::string set_http_proxy(const std::string& host, const std::string& port,
                               const std::string& user, const std::string& password);

    // The screen size, fitted to the reference aspect (resizing the display when needed);
    // 0 and 0 when the instance gives no usable size. Does not touch the cache.
    std::pair<int, int> get_screen_size();

    void input_text(const std::string& text);
    // Points are fractions of the screen. A point outside 0..1 is off the screen: nothing
    // is sent and the outcome says so; a point that was sent is ok, whatever adb answered.
    AdbOutcome swipe(double fx1, double fy1, double fx2, double fy2, int duration_ms);
    void tap_pixel(int x, int y, int count);
    AdbOutcome tap(double fx, double fy, int count);

    // The last touch-down as fractions of the screen; -1 and -1 when unknown.
    std::pair<float, float> get_last_touch();

    void mute_volumes();
    void disable_animations();
    void disable_packages();
    void optimize_emulator();

    // The line of `dumpsys window windows` that names the focused window ("mCurrentFocus");
    // empty when there is none (adb failed or answered something else).
    std::string focused_window_line();
    // `am force-stop <package>` and `am start -n <component>`. A package or component of
    // other characters than letters, digits, '.', '_' (and '/' in a component) is refused:
    // the instance's shell reads them.
    AdbOutcome force_stop(const std::string& package);
    AdbOutcome start_activity(const std::string& component);
    // Removes the forward of local port `port` (`forward --remove tcp:<port>`).
    AdbOutcome remove_forward(std::uint16_t port);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    // adb -s <serial> <arguments>; nothing is run (nothing returned) for a serial that is
    // refused.
    std::optional<platform::CapturedRun> run_with_status(std::vector<std::string> arguments);
    std::string run(std::vector<std::string> arguments);
    AdbOutcome run_checked(std::vector<std::string> arguments);
    bool serial_is_usable() const;
    void ensure_screen_size();

    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
};

// The text with a backslash in front of each of & < > : { } [ ] |.
std::string escape_input_text(const std::string& text);
