// `netstat -ano` listings: the local ports on which one process listens.

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>

#include "device/ldplayer_console.h"
#include "fuzz_support.h"

// Reads a pid and a listing, then checks each port that listening_local_ports returns against the
// raw text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // Half the time the pid is fixed, so that fuzzed listings can contain it; otherwise it is any
    // 32-bit value.
    const uint32_t pid = data.ConsumeBool() ? 4242 : data.ConsumeIntegral<uint32_t>();
    const std::string listing = data.ConsumeRemainingBytesAsString();
    const auto ports = listening_local_ports(listing, pid);

    // One more than the newline count bounds the lines: "a\nb" gives 2, so there is at most one
    // port per line.
    size_t lines = 1;
    for (char c : listing)
        lines += c == '\n';
    FUZZ_CHECK(ports.size() <= lines);
    const std::string pid_text = std::to_string(pid);
    for (const uint16_t port : ports) {
        // Each port stands in the listing as a whole local address of that process.
        FUZZ_CHECK(port >= 1);
        bool seen = false;
        for (size_t at = listing.find("127.0.0.1:"); !seen && at != std::string::npos;
             at = listing.find("127.0.0.1:", at + 1)) {
            unsigned long value = 0;
            size_t i = at + 10;
            for (; i < listing.size() && i < at + 20 && std::isdigit(static_cast<unsigned char>(listing[i])); ++i)
                value = value * 10 + static_cast<unsigned long>(listing[i] - '0');
            // At least one digit must follow the prefix.
            seen = i > at + 10 && value == port;
        }
        FUZZ_CHECK(seen);
        FUZZ_CHECK(listing.find(pid_text) != std::string::npos);
    }
    return 0;
}
