#include "device/adb_device.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <thread>

#include "device/command_runner.h"
#include "device/process_paths.h"

namespace {

constexpr double kReferenceRatio = 1.7783333333333333;  // 1067 / 600
constexpr int kLargestSide = 65535;

bool is_in(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_of_set(const std::string& s, const char* extra)
{
    for (char c : s) {
        if (!is_alnum(c) && !is_in(extra, c))
            return false;
    }
    return true;
}

bool is_safe_serial(const std::string& serial) { return all_of_set(serial, ".:_-"); }

bool is_valid_port(const std::string& port)
{
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    const int value = std::atoi(port.c_str());
    return value >= 1 && value <= 65535;
}

void refuse(const char* what, const std::string& value)
{
    std::cerr << "AdbDevice: " << what << " refused, it would change the command: " << value
              << std::endl;
}

// A decimal number of the output, refused when it does not fit.
bool to_side(const std::string& digits, int& out)
{
    int value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || value > kLargestSide)
        return false;
    out = value;
    return true;
}

bool to_double(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// Text input characters that reach the device unchanged and cannot alter the command.
// One "%s" (Android's space) may stand in it: a single '%' can never pair up into a
// variable that the command interpreter would expand.
bool is_safe_input_text(const std::string& text)
{
    const size_t percent = text.find('%');
    if (percent == std::string::npos)
        return all_of_set(text, " &<>:{}[]|.,_-+@/=!");
    if (text.find('%', percent + 1) != std::string::npos || percent + 1 >= text.size() ||
        text[percent + 1] != 's')
        return false;
    std::string rest = text;
    rest.erase(percent, 1);
    return all_of_set(rest, " &<>:{}[]|.,_-+@/=!");
}

// Width and height from a `wm size` answer (the override size before the physical one);
// 0 and 0 when there is none or a number is out of range.
std::pair<int, int> parse_wm_size(const std::string& output)
{
    static const std::regex override_size(R"(Override size:\s*(\d+)x(\d+))");
    static const std::regex physical_size(R"(Physical size:\s*(\d+)x(\d+))");
    std::smatch m;
    if (!std::regex_search(output, m, override_size) && !std::regex_search(output, m, physical_size))
        return {0, 0};
    int width = 0;
    int height = 0;
    if (!to_side(m[1].str(), width) || !to_side(m[2].str(), height) || height == 0)
        return {0, 0};
    return {width, height};
}

// The size fitted to the reference aspect 1067:600, and what changed.
struct FittedSize {
    int width;
    int height;
    bool changed;
    bool width_adjusted;
};

FittedSize fit_to_reference(int width, int height)
{
    if (width < 600)
        width = 600;
    const double ratio = static_cast<double>(width) / height;
    if (std::fabs(ratio - kReferenceRatio) <= 0.02)
        return {width, height, false, false};
    if (ratio > kReferenceRatio)
        return {static_cast<int>(height * kReferenceRatio), height, true, true};
    return {width, static_cast<int>(width / kReferenceRatio), true, false};
}

}  // namespace

std::string escape_input_text(const std::string& text)
{
    std::string escaped = text;
    for (char special : std::string("&<>:{}[]|")) {
        std::string next;
        for (char c : escaped) {
            if (c == special)
                next += '\\';
            next += c;
        }
        escaped.swap(next);
    }
    return escaped;
}

AdbDevice::AdbDevice(const AdbDevice& other)
    : serial(other.serial), width_(other.width_.load()), height_(other.height_.load())
{
}

AdbDevice& AdbDevice::operator=(const AdbDevice& other)
{
    serial = other.serial;
    width_ = other.width_.load();
    height_ = other.height_.load();
    return *this;
}

std::string AdbDevice::run(const std::string& suffix)
{
    if (!is_safe_serial(serial)) {
        refuse("serial", serial);
        return {};
    }
    return exec_command("adb -s " + serial + suffix);
}

bool AdbDevice::serial_is_usable() const { return !serial.empty(); }

std::string AdbDevice::get_http_proxy() { return run(" shell settings get global http_proxy"); }

void AdbDevice::clear_http_proxy()
{
    for (const char* suffix : {
             " shell settings delete global http_proxy",
             " shell settings delete global global_http_proxy_host",
             " shell settings delete global global_http_proxy_port",
             " shell settings delete global global_http_proxy_username",
             " shell settings delete global global_http_proxy_password",
             " shell settings delete global global_http_proxy_exclusion_list",
             " shell settings delete global global_proxy_pac_url",
             " shell settings put global http_proxy :0",
         })
        run(suffix);
}

std::string AdbDevice::set_http_proxy(const std::string& host, const std::string& port,
                                      const std::string& user, const std::string& password)
{
    if (host.empty() || !all_of_set(host, ".-_")) {
        refuse("proxy host", host);
        return {};
    }
    if (!is_valid_port(port)) {
        refuse("proxy port", port);
        return {};
    }
    if (!all_of_set(user, "._-+@=,!") || !all_of_set(password, "._-+@=,!")) {
        refuse("proxy user name or password", "(hidden)");
        return {};
    }
    const std::string next = " && " + adb_program_word(adb_dir) + " -s " + serial;
    std::string chain = " shell settings put global http_proxy " + host + ":" + port;
    chain += next + " shell settings put global global_http_proxy_host " + host;
    chain += next + " shell settings put global global_http_proxy_port " + port;
    if (!user.empty() && !password.empty()) {
        chain += next + " shell settings put global global_http_proxy_username " + user;
        chain += next + " shell settings put global global_http_proxy_password " + password;
    }
    return run(chain);
}

std::pair<int, int> AdbDevice::get_screen_size()
{
    if (!serial_is_usable())
        return {0, 0};
    const std::string output = run(" shell \"wm size\"");
    std::cout << output << std::endl;
    const auto [width, height] = parse_wm_size(output);
    if (height == 0)
        return {0, 0};
    const FittedSize fitted = fit_to_reference(width, height);
    if (!fitted.changed)
        return {fitted.width, fitted.height};
    std::cout << (fitted.width_adjusted ? "Đang điều chỉnh width để giữ nguyên height."
                                        : "Đang điều chỉnh height để giữ nguyên width.")
              << std::endl;
    run(" shell wm size " + std::to_string(fitted.width) + "x" + std::to_string(fitted.height));
    std::cout << "Màn hình đã được resize về " << fitted.width << "x" << fitted.height << std::endl;
    return {fitted.width, fitted.height};
}

void AdbDevice::input_text(const std::string& text)
{
    if (!serial_is_usable())
        return;
    if (!is_safe_input_text(text)) {
        refuse("text input", "(" + std::to_string(text.size()) + " characters)");
        return;
    }
    run(" shell input text \"" + escape_input_text(text) + "\"");
}

void AdbDevice::ensure_screen_size()
{
    if (width_ != 0 && height_ != 0)
        return;
    const auto [w, h] = get_screen_size();
    width_ = w;
    height_ = h;
}

void AdbDevice::swipe(double fx1, double fy1, double fx2, double fy2, int duration_ms)
{
    if (!serial_is_usable())
        return;
    ensure_screen_size();
    const double w = width_;
    const double h = height_;
    run(" shell input swipe " + std::to_string(static_cast<int>(w * fx1)) + " " +
        std::to_string(static_cast<int>(h * fy1)) + " " +
        std::to_string(static_cast<int>(w * fx2)) + " " +
        std::to_string(static_cast<int>(h * fy2)) + " " + std::to_string(duration_ms));
}

void AdbDevice::tap_pixel(int x, int y, int count)
{
    if (!serial_is_usable())
        return;
    const std::string suffix = " shell input tap " + std::to_string(x) + " " + std::to_string(y);
    for (int i = 0; i < count; ++i) {
        run(suffix);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void AdbDevice::tap(double fx, double fy, int count)
{
    if (!serial_is_usable())
        return;
    ensure_screen_size();
    tap_pixel(static_cast<int>(width_ * fx), static_cast<int>(height_ * fy), count);
}

std::pair<float, float> AdbDevice::get_last_touch()
{
    if (!serial_is_usable())
        return {-1.0f, -1.0f};
    ensure_screen_size();
    const std::string output =
        run(" shell \"dumpsys input | grep \"MotionEvent\" | grep \"action=0\"\"");
    static const std::regex touch(R"(\[\d+: \(([\d.]+), ([\d.]+)\)\])");
    std::smatch last;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), touch);
         it != std::sregex_iterator(); ++it)
        last = *it;
    const int w = width_;
    const int h = height_;
    double x = 0;
    double y = 0;
    if (last.empty() || w == 0 || h == 0 || !to_double(last[1].str(), x) ||
        !to_double(last[2].str(), y))
        return {-1.0f, -1.0f};
    return {static_cast<float>(x / w), static_cast<float>(y / h)};
}

void AdbDevice::mute_volumes()
{
    for (const char* stream : {"music", "ring", "alarm", "notification", "voice"})
        run(std::string(" shell settings put system volume_") + stream + " 0");
}

void AdbDevice::disable_animations()
{
    for (const char* scale :
         {"window_animation_scale", "transition_animation_scale", "animator_duration_scale"})
        run(std::string(" shell settings put global ") + scale + " 0");
}

void AdbDevice::disable_packages()
{
    for (const char* package :
         {"com.android.bluetooth", "com.android.nfc", "com.android.chrome",
          "com.android.contacts", "com.android.documentsui", "com.android.gallery3d",
          "com.google.android.play.games", "com.android.vending",
          "com.google.android.googlequicksearchbox"})
        run(std::string(" shell pm disable-user ") + package);
}

void AdbDevice::optimize_emulator()
{
    mute_volumes();
    disable_packages();
    run(" shell settings put secure location_mode 0");
    run(" shell settings put global development_settings_enabled 1");
    disable_animations();
}
