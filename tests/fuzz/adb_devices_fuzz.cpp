// `adb devices` listings: whether a serial is attached.

#include <fuzzer/FuzzedDataProvider.h>

#include "device/ldplayer_console.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string serial =
        data.ConsumeBool() ? "127.0.0.1:5555" : data.ConsumeRandomLengthString(24);
    const std::string listing = data.ConsumeRemainingBytesAsString();
    if (!adb_lists_device(listing, serial))
        return 0;
    // Listed means a line that starts with the serial as a word, then the state "device".
    bool found = false;
    std::istringstream lines(listing);
    for (std::string line; !found && std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line.compare(start, serial.size(), serial) != 0)
            continue;
        const size_t state = line.find_first_not_of(" \t\r", start + serial.size());
        found = state > start + serial.size() && state != std::string::npos &&
                line.compare(state, 6, "device") == 0;
    }
    FUZZ_CHECK(!serial.empty() && found);
    return 0;
}
