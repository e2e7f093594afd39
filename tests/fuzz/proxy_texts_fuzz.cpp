// The proxy text of the account's settings, as the settings panel, the bot and the adb
// commands read it: an accepted text is exactly its parts, every part reaches the shell as
// one plain word, and a text with a line break, a blank or a '~' is never accepted.

#include <cstdint>
#include <string>

#include "adb_texts.h"
#include "device/proxy_text.h"
#include "fuzz_support.h"

namespace {

bool is_port_number(const std::string& port)
{
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(port);
    return value >= 1 && value <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    const ProxyText read = read_proxy_text(text);
    // Whatever follows or precedes a text, a line break or a shell's home-folder mark is
    // never part of an accepted one.
    FUZZ_CHECK(read_proxy_text(text + "\n").refusal != ProxyPart::None);
    FUZZ_CHECK(read_proxy_text("~" + text).refusal != ProxyPart::None);
    if (read.refusal != ProxyPart::None) {
        FUZZ_CHECK(read.host.empty() && read.port.empty() && read.user.empty() &&
                   read.password.empty());
        return 0;
    }
    FUZZ_CHECK(text.find_first_of(" \t\r\n~\"'`$\\;&|<>()*?%") == std::string::npos);
    // The parts are the text: nothing dropped, nothing added.
    std::string again = read.host + ":" + read.port;
    if (!read.user.empty())
        again += ":" + read.user + ":" + read.password;
    FUZZ_CHECK(again == text);
    FUZZ_CHECK(!read.host.empty() && read.host.front() != '-' && read.host.front() != '.');
    FUZZ_CHECK(is_port_number(read.port));
    FUZZ_CHECK(read.user.empty() == read.password.empty());
    // The adb layer takes what the text rule takes.
    FUZZ_CHECK(proxy_refusal(read.host, read.port, read.user, read.password) == ProxyPart::None);
    const auto runs = http_proxy_runs(read.host, read.port, read.user, read.password);
    FUZZ_CHECK(runs.size() == (read.user.empty() ? 3u : 5u));
    return 0;
}
