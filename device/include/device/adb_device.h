#pragma once
// One emulator instance as an adb target: builds `adb -s <serial> ...` texts and runs them.

#include <atomic>
#include <string>
#include <utility>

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
    void swipe(double fx1, double fy1, double fx2, double fy2, int duration_ms);
    void tap_pixel(int x, int y, int count);
    void tap(double fx, double fy, int count);

    // The last touch-down as fractions of the screen; -1 and -1 when unknown.
    std::pair<float, float> get_last_touch();

    void mute_volumes();
    void disable_animations();
    void disable_packages();
    void optimize_emulator();

    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::string run(const std::string& suffix);
    bool serial_is_usable() const;
    void ensure_screen_size();

    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
};

// The text with a backslash in front of each of & < > : { } [ ] |.
std::string escape_input_text(const std::string& text);
