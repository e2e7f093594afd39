/*
 * Drives one emulator instance through adb: each command goes to the adb program with "-s" and the
 * instance's serial in front, and a serial that platform::is_adb_serial refuses runs nothing. Taps
 * and swipes take fractions of the screen, turned into pixels through a size that is read once and
 * cached in width_ and height_. Reading that size may also resize the instance's screen to the
 * reference ratio. Texts, names, ports and proxy parts that could alter the command are refused
 * and logged before anything runs, and the parsing and building steps are in adb_texts.
 */
#include "device/adb_device.h"

#include <chrono>
#include <initializer_list>
#include <sstream>
#include <thread>

#include "device/command_runner.h"
#include "device/proxy_text.h"
#include "platform/command_words.h"
#include "adb_texts.h"
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

// Callers pass a placeholder instead of the value where it is secret or long, as for proxy
// credentials and text input.
void refuse(const char* what, const std::string& value)
{
    platform::log::error(Subsystem::adb)
        << "AdbDevice: " << what << " refused, it would change the command: " << value;
}

// What the caller tells of a point off the screen.
AdbOutcome refuse_point(const char* what, std::initializer_list<double> fractions)
{
    std::ostringstream text;
    text << what << " refused, its point is off the screen:";
    for (double f : fractions)
        text << ' ' << f;
    platform::log::error(Subsystem::adb) << "AdbDevice: " << text.str();
    // The same text goes to the log and back to the caller as the outcome, e.g. "tap refused, its
    // point is off the screen: 1.2 0.5".
    return {text.str()};
}

// Text input characters that reach the device unchanged and cannot alter the command.
// One "%s" (Android's space) may stand in it: a single '%' can never pair up into a
// variable that the command interpreter would expand.
bool is_safe_input_text(const std::string& text)
{
    const size_t percent = text.find('%');
    if (percent == std::string::npos)
        return all_of_set(text, " &<>:{}[]|.,_-+@/=!");
    // Example: "a%sb" is checked as "asb", while "50%" (nothing after the '%') and "%s%s" (a
    // second '%') are refused.
    if (text.find('%', percent + 1) != std::string::npos || percent + 1 >= text.size() ||
        text[percent + 1] != 's')
        return false;
    std::string rest = text;
    rest.erase(percent, 1);
    return all_of_set(rest, " &<>:{}[]|.,_-+@/=!");
}

// Android package and component names as the instance's shell may read them.
bool is_android_name(const std::string& name, const char* extra)
{
    // The emptiness check is needed because all_of_set accepts an empty string.
    return !name.empty() && all_of_set(name, extra);
}

}  // namespace

// One pass per special character puts a backslash before it; a backslash is not in the set, so a
// later pass never escapes those added earlier. Example: "a|b:c" becomes "a\|b\:c"; '%' is left as
// it is.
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

// The cached size is copied value by value through load(), so a copy need not read the screen
// again.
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

// Arguments come by value, so the "-s serial" pair is put in front without touching the caller's
// vector. An empty serial is turned away without a log line; nullopt means nothing ran.
std::optional<platform::CapturedRun> AdbDevice::run_with_status(std::vector<std::string> arguments)
{
    if (!platform::is_adb_serial(serial)) {
        if (!serial.empty())
            refuse("serial", serial);
        return std::nullopt;
    }
    arguments.insert(arguments.begin(), {"-s", serial});
    return run_arguments_with_status(adb_program(), arguments);
}

std::string AdbDevice::run(std::vector<std::string> arguments)
{
    // A refused serial gives empty text, and the exit status is dropped.
    const auto ran = run_with_status(std::move(arguments));
    return ran ? ran->output : std::string();
}

AdbOutcome AdbDevice::run_checked(std::vector<std::string> arguments)
{
    // The outcome's text is empty only when adb ran and ended with code 0, the one case in which
    // adb_failure_text gives empty text.
    const auto ran = run_with_status(std::move(arguments));
    if (!ran)
        return {"the instance's serial is refused"};
    return {adb_failure_text(*ran)};
}

// Only checks that a serial is set; its format is checked when a command runs.
bool AdbDevice::serial_is_usable() const { return !serial.empty(); }

std::string AdbDevice::get_http_proxy()
{
    return run({"shell", "settings", "get", "global", "http_proxy"});
}

void AdbDevice::clear_http_proxy()
{
    for (const char* key :
         {"http_proxy", "global_http_proxy_host", "global_http_proxy_port",
          "global_http_proxy_username", "global_http_proxy_password",
          "global_http_proxy_exclusion_list", "global_proxy_pac_url"})
        run({"shell", "settings", "delete", "global", key});
    run({"shell", "settings", "put", "global", "http_proxy", ":0"});
}

std::string AdbDevice::set_http_proxy(const std::string& host, const std::string& port,
                                      const std::string& user, const std::string& password)
{
    // The parts are checked before the serial; a refused part returns empty text and runs nothing,
    // and the user name and password never reach the log. Format is let through here.
    switch (proxy_refusal(host, port, user, password)) {
    case ProxyPart::Host:
        refuse("proxy host", host);
        return {};
    case ProxyPart::Port:
        refuse("proxy port", port);
        return {};
    case ProxyPart::Credentials:
        refuse("proxy user name or password", "(hidden)");
        return {};
    case ProxyPart::Format:
    case ProxyPart::None:
        break;
    }
    if (!platform::is_adb_serial(serial)) {
        if (!serial.empty())
            refuse("serial", serial);
        return {};
    }
    // Three runs, or five with both credentials, each given "-s serial" in front; the text that
    // run_argument_chain gives back is returned.
    auto runs = http_proxy_runs(host, port, user, password);
    for (auto& arguments : runs)
        arguments.insert(arguments.begin(), {"-s", serial});
    return run_argument_chain(adb_program(), runs);
}

std::pair<int, int> AdbDevice::get_screen_size()
{
    if (!serial_is_usable())
        return {0, 0};
    const std::string output = run({"shell", "wm size"});
    platform::log::info(Subsystem::adb) << output;
    const auto [width, height] = parse_wm_size(output);
    // A height of 0 means no size line could be read.
    if (height == 0)
        return {0, 0};
    // Example: 1280x800 is 1.6 wide per high, more than 0.02 below 1067/600, so the height becomes
    // 719 and "wm size 1280x719" is sent; 1280x720 is within the tolerance and is returned as
    // read.
    const FittedSize fitted = fit_to_reference(width, height);
    if (!fitted.changed)
        return {fitted.width, fitted.height};
    platform::log::info(Subsystem::adb) << (fitted.width_adjusted
                                                ? "Đang điều chỉnh width để giữ nguyên height."
                                                : "Đang điều chỉnh height để giữ nguyên width.");
    run({"shell", "wm", "size",
         std::to_string(fitted.width) + "x" + std::to_string(fitted.height)});
    platform::log::info(Subsystem::adb)
        << "Màn hình đã được resize về " << fitted.width << "x" << fitted.height;
    return {fitted.width, fitted.height};
}

void AdbDevice::input_text(const std::string& text)
{
    if (!serial_is_usable())
        return;
    if (!is_safe_input_text(text)) {
        // Only the length is logged, not the text.
        refuse("text input", "(" + std::to_string(text.size()) + " characters)");
        return;
    }
    run({"shell", "input", "text", escape_input_text(text)});
}

void AdbDevice::ensure_screen_size()
{
    // A side of 0 means the size is not read yet or could not be read, so the next call asks
    // again.
    if (width_ != 0 && height_ != 0)
        return;
    const auto [w, h] = get_screen_size();
    width_ = w;
    height_ = h;
}

AdbOutcome AdbDevice::swipe(double fx1, double fy1, double fx2, double fy2, int duration_ms)
{
    if (!serial_is_usable())
        return {};
    ensure_screen_size();
    const int w = width_;
    const int h = height_;
    const std::optional<int> pixels[] = {pixel_at(w, fx1), pixel_at(h, fy1), pixel_at(w, fx2),
                                         pixel_at(h, fy2)};
    std::vector<std::string> command = {"shell", "input", "swipe"};
    // Every point is converted before the command runs; one point outside 0 to 1 refuses the whole
    // swipe.
    for (const std::optional<int>& pixel : pixels) {
        if (!pixel)
            return refuse_point("swipe", {fx1, fy1, fx2, fy2});
        command.push_back(std::to_string(*pixel));
    }
    command.push_back(std::to_string(duration_ms));
    run(command);
    return {};
}

void AdbDevice::tap_pixel(int x, int y, int count)
{
    if (!serial_is_usable())
        return;
    const std::vector<std::string> command = {"shell", "input", "tap", std::to_string(x),
                                              std::to_string(y)};
    // A count of 0 or less taps nothing; taps are 10 ms apart.
    for (int i = 0; i < count; ++i) {
        run(command);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

AdbOutcome AdbDevice::tap(double fx, double fy, int count)
{
    if (!serial_is_usable())
        return {};
    ensure_screen_size();
    // Example: on a screen 1067 wide, fx 0.5 gives pixel 533 and fx 1.0 gives 1066, the last
    // pixel.
    const std::optional<int> x = pixel_at(width_, fx);
    const std::optional<int> y = pixel_at(height_, fy);
    if (!x || !y)
        return refuse_point("tap", {fx, fy});
    tap_pixel(*x, *y, count);
    return {};
}

std::pair<float, float> AdbDevice::get_last_touch()
{
    if (!serial_is_usable())
        return {-1.0f, -1.0f};
    ensure_screen_size();
    // The pipes run in the instance's shell, as the whole line is one argument.
    const std::string output =
        run({"shell", "dumpsys input | grep MotionEvent | grep action=0"});
    const auto pixels = last_touch_pixels(output);
    if (!pixels)
        return {-1.0f, -1.0f};
    // (-1, -1) stands for no touch found, an unread size, or a fraction outside a float's range.
    return touch_fractions(*pixels, width_, height_).value_or(std::make_pair(-1.0f, -1.0f));
}

void AdbDevice::mute_volumes()
{
    for (const char* stream : {"music", "ring", "alarm", "notification", "voice"})
        run({"shell", "settings", "put", "system", std::string("volume_") + stream, "0"});
}

void AdbDevice::disable_animations()
{
    for (const char* scale :
         {"window_animation_scale", "transition_animation_scale", "animator_duration_scale"})
        run({"shell", "settings", "put", "global", scale, "0"});
}

void AdbDevice::disable_packages()
{
    for (const char* package :
         {"com.android.bluetooth", "com.android.nfc", "com.android.chrome",
          "com.android.contacts", "com.android.documentsui", "com.android.gallery3d",
          "com.google.android.play.games", "com.android.vending",
          "com.google.android.googlequicksearchbox"})
        run({"shell", "pm", "disable-user", package});
}

void AdbDevice::optimize_emulator()
{
    mute_volumes();
    disable_packages();
    run({"shell", "settings", "put", "secure", "location_mode", "0"});
    run({"shell", "settings", "put", "global", "development_settings_enabled", "1"});
    disable_animations();
}

std::string AdbDevice::focused_window_line()
{
    // Empty when the dumpsys output holds no mCurrentFocus line.
    return focus_line(run({"shell", "dumpsys window windows | grep -E mCurrentFocus"}));
}

AdbOutcome AdbDevice::force_stop(const std::string& package)
{
    // Package names take letters, digits, '.' and '_'; component names below also take '/'.
    if (!is_android_name(package, "._")) {
        refuse("package", package);
        return {"the package name is refused"};
    }
    return run_checked({"shell", "am", "force-stop", package});
}

AdbOutcome AdbDevice::start_activity(const std::string& component)
{
    if (!is_android_name(component, "._/")) {
        refuse("component", component);
        return {"the component name is refused"};
    }
    return run_checked({"shell", "am", "start", "-n", component});
}

AdbOutcome AdbDevice::remove_forward(std::uint16_t port)
{
    // Port 0 is refused with its own outcome text; any other port goes as "tcp:<port>".
    if (port == 0) {
        refuse("forward port", "0");
        return {"no port to remove"};
    }
    return run_checked({"forward", "--remove", "tcp:" + std::to_string(port)});
}
