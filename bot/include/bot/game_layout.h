#pragma once
// What one bot knows about the game: the offsets the service delivered (game_fields.h names
// them) and the table of the game's maps.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bot/game_fields.h"

#include <QMap>
#include <QString>

// One map of the game: its id and its place in the game's move window.
struct MapEntry {
    int map_id = 0;
    float list_scroll = 0;  // scroll value of the move window's list before the map is chosen
    int list_y = 0;         // reference-screen y of the map's row, tapped at x 150
    float x2 = 0;
    int y2 = 0;
};

std::optional<uint32_t> parse_hex_offset(const std::string& text);

struct GameLayout {
    GameLayout();  // the map table; no offset delivered yet

    // Fills the offsets from the service's game data (key text -> hexadecimal text). Keys
    // match exactly; other keys and values that are not 32-bit hexadecimal numbers are
    // passed over, the latter with a console line.
    void apply_game_data(const std::map<std::string, std::string>& data);

    // The row of that exact name, or nothing.
    const MapEntry* find_map(const QString& name) const;
    // The first name in the table's order whose id is `map_id`; empty when none.
    QString map_name_for_id(int map_id) const;

    // The offset delivered under that key; nothing while it has not been (its fields'
    // readers then fail).
    std::optional<uint32_t> offset(GameOffsetId id) const
    {
        return offsets[static_cast<std::size_t>(id)];
    }

    std::array<std::optional<uint32_t>, kGameOffsetCount> offsets{};
    QMap<QString, MapEntry> maps;  // ordered by name
};
