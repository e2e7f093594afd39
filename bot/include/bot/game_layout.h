#pragma once
// What one bot knows about the game's memory: the offsets the service delivers (relative
// to the base of libmain.so), the built-in pointer chains and the table of the game's maps.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// An offset the service delivered; nothing while it has not (its readers then fail).
using GameOffset = std::optional<uint32_t>;

// An unsigned hexadecimal number of at most 32 bits: leading white space, an optional
// "0x"/"0X", then digits up to the first other character. Nothing for a sign, no digit or
// a value above 32 bits.
std::optional<uint32_t> parse_hex_offset(const std::string& text);

struct GameLayout {
    GameLayout();  // the built-in chains and the map table; no offset delivered yet

    // Fills the offsets from the service's game data (key text -> hexadecimal text). Keys
    // match exactly; other keys and values that are not 32-bit hexadecimal numbers are
    // passed over, the latter with a console line.
    void apply_game_data(const std::map<std::string, std::string>& data);

    // The row of that exact name, or nothing.
    const MapEntry* find_map(const QString& name) const;
    // The first name in the table's order whose id is `map_id`; empty when none.
    QString map_name_for_id(int map_id) const;

    GameOffset add_character;
    GameOffset add_selectNV;
    GameOffset add_chat;
    std::vector<std::vector<uint32_t>> pointer_chains;
    GameOffset add_auto;
    GameOffset add_posmap;
    GameOffset add_popup;
    GameOffset add_party;
    GameOffset add_serverSelected;
    GameOffset add_popupServer;
    GameOffset add_serverFull;
    GameOffset add_itemid;
    GameOffset add_popup_tinhche;
    GameOffset add_idItemSelected;
    GameOffset add_opItemSelected;
    GameOffset add_tile_TinhLuyen;
    GameOffset add_numberItems;
    GameOffset add_idmap;
    GameOffset add_diemcong;
    GameOffset add_checkMapOpen;

    QMap<QString, MapEntry> maps;  // ordered by name
};
