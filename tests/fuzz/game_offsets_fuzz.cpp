// The game-memory offsets the service delivers: hexadecimal texts of at most 32 bits, read
// as strtoull would read them, and a layout filled from any key/value pairs.

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "bot/game_layout.h"
#include "fuzz_support.h"

namespace {

// strtoull in base 16 without its sign handling, refused beyond 32 bits.
std::optional<uint32_t> by_strtoull(const std::string& text)
{
    const std::string c_text = text.substr(0, text.find('\0'));
    size_t i = 0;
    while (i < c_text.size() && std::isspace(static_cast<unsigned char>(c_text[i])))
        ++i;
    if (i == c_text.size() || !std::isxdigit(static_cast<unsigned char>(c_text[i])))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(c_text.c_str() + i, &end, 16);
    if (errno == ERANGE || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string text = data.ConsumeRandomLengthString(64);
    if (text.find('\0') == std::string::npos)
        FUZZ_CHECK(parse_hex_offset(text) == by_strtoull(text));

    std::map<std::string, std::string> game_data;
    while (data.remaining_bytes() > 0)
        game_data[data.ConsumeRandomLengthString(24)] = data.ConsumeRandomLengthString(24);
    game_data["add_character"] = text;
    GameLayout layout;
    layout.apply_game_data(game_data);
    FUZZ_CHECK(layout.offset(GameOffsetId::character) == parse_hex_offset(text));
    return 0;
}
