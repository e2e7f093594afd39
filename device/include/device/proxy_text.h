#pragma once
// The instance's proxy as the account's settings hold it: "host:port" or
// "host:port:user:password", the password taking every character after the third ':'.
// One rule for the window that stores it, the bot that applies it and the adb commands
// that send it: every part it accepts reaches the instance's shell as one plain word.

#include <string>

// What the per-account panel and the bot tell the user about a text this rule refuses.
inline constexpr const char* kProxyFormatMessage =
    "Sai định dạng proxy, set theo dạng IP:Port:Username:Password hoặc IP:Port";

// The first part that is refused: Format when the text is not two or four parts.
enum class ProxyPart { None, Format, Host, Port, Credentials };

// Host: a name or address of letters, digits, '.' and '-' beginning with a letter or digit,
// at most 253 characters. Port: 1 to 65535 in decimal digits. User name and password:
// letters, digits and ._-+@=,! (the password also ':'), at most 128 characters each; both
// empty means none.
ProxyPart proxy_refusal(const std::string& host, const std::string& port,
                        const std::string& user, const std::string& password);

struct ProxyText {
    ProxyPart refusal = ProxyPart::Format;
    // Set when nothing is refused.
    std::string host;
    std::string port;
    std::string user;
    std::string password;
};

// A non-empty proxy text taken apart; in the four-part form both the user name and the
// password must be there.
ProxyText read_proxy_text(const std::string& text);
