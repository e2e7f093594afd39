/*
 * Holds the game's map table and the offsets loaded from downloaded game data. Building a
 * GameLayout fills a name-to-entry container from a fixed table of forty named rows. find_map
 * looks an entry up by name, and map_name_for_id searches the entries by map id. apply_game_data
 * takes key/text pairs, matches each key against kGameOffsetKeys, and stores the text parsed by
 * parse_hex_offset in the matching offset slot.
 */
#include "bot/game_layout.h"

#include <cctype>
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

// One named row of the map table. In the table below, the third value climbs by 40 from 140 to 500
// within each group of ten. The second value changes once per group: 0, 83, 167, then 251.
struct MapRow {
    const char* name;
    MapEntry entry;
};

// Four groups of ten rows in the move window's list.
const MapRow kMapRows[] = {
    {"Arena", {6, 0.0f, 140, 0.0f, 162}},
    {"Loren_Market", {79, 0.0f, 180, 0.0f, 198}},
    {"Lorencia", {0, 0.0f, 220, 0.0f, 198}},
    {"Noria", {3, 0.0f, 260, 0.0f, 236}},
    {"Elbeland", {51, 0.0f, 300, 0.0f, 0}},
    {"Elbeland 2", {51, 0.0f, 340, 0.0f, 0}},
    {"Elbeland 3", {51, 0.0f, 380, 0.0f, 0}},
    {"Devias", {2, 0.0f, 420, 0.0f, 273}},
    {"Devias 2", {2, 0.0f, 460, 0.0f, 309}},
    {"Devias 3", {2, 0.0f, 500, 0.0f, 345}},
    {"Devias 4", {2, 83.0f, 140, 0.0f, 382}},
    {"Dungeon", {1, 83.0f, 180, 0.0f, 416}},
    {"Dungeon 2", {1, 83.0f, 220, 0.0f, 457}},
    {"Dungeon 3", {1, 83.0f, 260, 0.0f, 492}},
    {"Barracks", {41, 83.0f, 300, 0.0f, 0}},
    {"Refuge", {41, 83.0f, 340, 0.0f, 529}},
    {"Losttower", {4, 83.0f, 380, 529.0f, 198}},
    {"Losttower 2", {4, 83.0f, 420, 529.0f, 236}},
    {"Losttower 4", {4, 83.0f, 460, 529.0f, 309}},
    {"Losttower 6", {4, 83.0f, 500, 529.0f, 382}},
    {"Losttower 7", {4, 167.0f, 140, 529.0f, 416}},
    {"Atlans", {7, 167.0f, 180, 0.0f, 529}},
    {"Atlans 2", {7, 167.0f, 220, 0.0f, 564}},
    {"Atlans 3", {7, 167.0f, 260, 529.0f, 162}},
    {"Tarkan", {8, 167.0f, 300, 529.0f, 457}},
    {"Tarkan 2", {8, 167.0f, 340, 529.0f, 492}},
    {"Icarus", {10, 167.0f, 380, 772.0f, 400}},
    {"Aida", {33, 167.0f, 420, 529.0f, 529}},
    {"Aida 2", {33, 167.0f, 460, 529.0f, 564}},
    {"Crywolf", {34, 167.0f, 500, 772.0f, 544}},
    {"Kanturu Ruin", {37, 251.0f, 140, 772.0f, 437}},
    {"Kanturu Ruin2", {37, 251.0f, 180, 772.0f, 471}},
    {"Kanturu Ruin Island", {37, 251.0f, 220, 772.0f, 511}},
    {"Kanturu Remain", {38, 251.0f, 260, 772.0f, 511}},
    {"Karutan", {38, 251.0f, 300, 772.0f, 511}},
    {"Karutan2", {38, 251.0f, 340, 772.0f, 511}},
    {"Raklion", {57, 251.0f, 380, 0.0f, 0}},
    {"Swamp of Calmness", {56, 251.0f, 420, 0.0f, 0}},
    {"Vulcanus", {63, 251.0f, 460, 0.0f, 0}},
    {"LandOfTrails", {100, 251.0f, 500, 0.0f, 0}},
};

// Returns the value 0 to 15 of one ASCII hex digit in either case. Any other character gives -1,
// which callers use as their stop test.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Accepts leading whitespace, an optional 0x or 0X prefix, then one or more hex digits. Whatever
// follows the first non-digit is ignored, so "  1A ms" gives 26.
std::optional<uint32_t> parse_hex_offset(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // The prefix is skipped only when a hex digit follows it. So "0x" alone parses the 0 as a
    // digit, stops at the x and returns 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && hex_digit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i, ++digits) {
        value = value * 16 + static_cast<uint64_t>(hex_digit(text[i]));
        // Checked after every digit, so 100000000 fails instead of wrapping. Leading zeros keep
        // value at 0 and are never counted against the limit.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    // Empty, all-blank or non-hex text ends here.
    if (digits == 0)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

GameLayout::GameLayout()
{
    // Each row's name is decoded from UTF-8 to become its key in maps.
    for (const MapRow& row : kMapRows)
        maps.insert(QString::fromUtf8(row.name), row.entry);
}

// Each key is compared with every entry of kGameOffsetKeys, and keys with no match are ignored. A
// value that fails to parse is logged and leaves that offset as it was, so one malformed entry
// does not stop the others.
void GameLayout::apply_game_data(const std::map<std::string, std::string>& data)
{
    for (const auto& [key, text] : data) {
        for (std::size_t i = 0; i < kGameOffsetCount; ++i) {
            if (key != kGameOffsetKeys[i])
                continue;
            const std::optional<uint32_t> value = parse_hex_offset(text);
            if (value)
                offsets[i] = *value;
            else
                platform::log::error(Subsystem::service)
                    << "Game data: " << key << " is not a 32-bit hexadecimal offset";
        }
    }
}

// The returned pointer points into maps, so it stays usable only while this GameLayout lives and
// maps is unchanged. Unknown names give nullptr.
const MapEntry* GameLayout::find_map(const QString& name) const
{
    const auto it = maps.constFind(name);
    return it == maps.constEnd() ? nullptr : &it.value();
}

// Linear scan returning the first name whose entry has this id. Several rows share an id: 51
// matches Elbeland, Elbeland 2 and Elbeland 3, and which one comes back depends on the container's
// iteration order. An unknown id gives an empty string.
QString GameLayout::map_name_for_id(int map_id) const
{
    for (auto it = maps.constBegin(); it != maps.constEnd(); ++it) {
        if (it.value().map_id == map_id)
            return it.key();
    }
    return {};
}
