/*
 * Checks proxy settings written as host:port or host:port:user:password and reports the first part
 * that is refused. read_proxy_text splits the text and fills in the parts only when proxy_refusal
 * accepts all of them.
 */
#include "device/proxy_text.h"

#include "adb_texts.h"

namespace {

// 253 characters is the longest DNS name in text form.
constexpr std::size_t kLongestHost = 253;
constexpr std::size_t kLongestWord = 128;

bool is_port(const std::string& port)
{
    // More than five characters cannot be a valid port, and this also keeps value well inside int.
    // "65536" has five digits but fails the range test below.
    if (port.empty() || port.size() > 5)
        return false;
    int value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool is_host(const std::string& host)
{
    // A leading '-' or '.' would read as an option or a relative name.
    return !host.empty() && host.size() <= kLongestHost && all_of_set(host.substr(0, 1), "") &&
           all_of_set(host, ".-");
}

bool is_word(const std::string& word, const char* extra)
{
    return word.size() <= kLongestWord && all_of_set(word, extra);
}

}  // namespace

ProxyPart proxy_refusal(const std::string& host, const std::string& port,
                        const std::string& user, const std::string& password)
{
    if (!is_host(host))
        return ProxyPart::Host;
    if (!is_port(port))
        return ProxyPart::Port;
    // Blanks, quotation marks, '~', '$' and the like would be read by a shell.
    if (!is_word(user, "._-+@=,!") || !is_word(password, "._-+@=,!:"))
        return ProxyPart::Credentials;
    return ProxyPart::None;
}

ProxyText read_proxy_text(const std::string& text)
{
    ProxyText read;
    std::string parts[4];
    std::size_t count = 0;
    std::size_t begin = 0;
    // At most three colons are split, so anything after a fourth colon stays in the password,
    // which allows ':'. For example, "h:8080:u:p:q" gives the password "p:q".
    while (count < 3) {
        const std::size_t colon = text.find(':', begin);
        if (colon == std::string::npos)
            break;
        parts[count++] = text.substr(begin, colon - begin);
        begin = colon + 1;
    }
    parts[count++] = text.substr(begin);
    // Text with no colon, or with exactly two colons, is returned as read was default-built.
    if (count != 2 && count != 4)
        return read;
    read.refusal = proxy_refusal(parts[0], parts[1], parts[2], parts[3]);
    // The two-part form passes an empty user and password to proxy_refusal; the four-part form
    // must have both non-empty.
    if (read.refusal == ProxyPart::None && count == 4 && (parts[2].empty() || parts[3].empty()))
        read.refusal = ProxyPart::Credentials;
    if (read.refusal != ProxyPart::None)
        return read;
    read.host = parts[0];
    read.port = parts[1];
    read.user = parts[2];
    read.password = parts[3];
    return read;
}
