/*
 * Reads the service's settings from the profile: two texts with built-in defaults, plus the
 * network options. The timeouts fall back to the HttpOptions defaults when a setting is not a
 * usable number.
 */
#include "service/service_settings.h"

#include <charconv>

#include "device/settings_schema.h"
#include "service/build_config.h"

namespace service_settings {

using setting_keys::read_profile_setting;

namespace {

// A positive whole number of milliseconds, or `fallback` for anything else.
long milliseconds_or(const std::string& text, long fallback)
{
    long value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    // from_chars accepts no "+" and reports overflow as an error. So " 2500 " gives 2500, while
    // "+5", "2.5s", "0", an empty text or a 20-digit number each give fallback.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || value <= 0)
        return fallback;
    for (const char* p = end; p != last; ++p) {
        if (*p != ' ' && *p != '\t')
            return fallback;
    }
    return value;
}

}  // namespace

std::string password_key()
{
    return read_profile_setting(setting_keys::password_key, service_build::kDefaultPasswordKey);
}

std::string telegram_bot_token()
{
    return read_profile_setting(setting_keys::telegram_bot_token,
                                service_build::kDefaultTelegramBotToken);
}

HttpOptions http_options()
{
    HttpOptions options;
    options.ca_file = read_profile_setting(setting_keys::network_ca_file);
    // The struct's own default is read before it is overwritten, which makes it the fallback.
    options.connect_timeout_ms = milliseconds_or(
        read_profile_setting(setting_keys::network_connect_timeout), options.connect_timeout_ms);
    options.transfer_timeout_ms = milliseconds_or(
        read_profile_setting(setting_keys::network_transfer_timeout), options.transfer_timeout_ms);
    return options;
}

}  // namespace service_settings
