// LDPlayer's instance list (dnconsole list2): the line of an instance and its fields.

#include <fuzzer/FuzzedDataProvider.h>

#include "device/ldplayer_console.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string name = data.ConsumeBool() ? "Wexa(1)" : data.ConsumeRandomLengthString(16);
    const std::string list = data.ConsumeRemainingBytesAsString();
    const auto fields = find_instance_fields(list, name);

    // The fields are those of the first line holding the name and a comma, all of them.
    std::optional<std::string> first_line;
    std::istringstream lines(list);
    for (std::string line; !first_line && std::getline(lines, line);) {
        if (line.find(name + ",") != std::string::npos)
            first_line = line;
    }
    FUZZ_CHECK(fields.has_value() == first_line.has_value());
    if (fields) {
        std::string joined;
        for (size_t i = 0; i < fields->size(); ++i)
            joined += (i ? "," : "") + (*fields)[i];
        FUZZ_CHECK(joined == *first_line);
        FUZZ_CHECK(fields->size() >= 2);
    }
    return 0;
}
