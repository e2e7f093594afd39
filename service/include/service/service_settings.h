#pragma once
// Settings the service client reads from settings/settings.ini.

#include <string>

#include "service/http_client.h"

namespace service_settings {

// [accounts] password_key
std::string password_key();
// [Notification] telegram_bot_token
std::string telegram_bot_token();
// [network] ca_file, connect_timeout_ms, transfer_timeout_ms; a missing or unusable time
// limit keeps its default.
HttpOptions http_options();

}  // namespace service_settings
