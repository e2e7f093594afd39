#pragma once
// The game's memory as the bot knows it: the offsets the service delivers (relative to the
// base of libmain.so, each under its key in the service's game data) and every field the
// bot reads or writes, with its offset, addend, pointer chain and type.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class GameOffsetId {
    character,
    auto_hunt,
    map_id,
    bonus_points,
    character_select,
    item_ids,
    windows,
    position,
    popup,
    party,
    refine_popup,
    server_selected,
    server_popup,
    refine_rate,
    item_count,
    selected_item,
    selected_item_options,
    server_full,
    world_map,
};

// The service's key of each offset, in the order of GameOffsetId.
inline constexpr std::array<const char*, 19> kGameOffsetKeys = {
    "add_character",      "add_auto",           "add_idmap",          "add_diemcong",
    "add_selectNV",       "add_itemid",         "add_chat",           "add_posmap",
    "add_popup",          "add_party",          "add_popup_tinhche",  "add_serverSelected",
    "add_popupServer",    "add_tile_TinhLuyen", "add_numberItems",    "add_idItemSelected",
    "add_opItemSelected", "add_serverFull",     "add_checkMapOpen",
};
inline constexpr std::size_t kGameOffsetCount = kGameOffsetKeys.size();
static_assert(static_cast<std::size_t>(GameOffsetId::world_map) + 1 == kGameOffsetCount);

inline constexpr const char* game_offset_key(GameOffsetId id)
{
    return kGameOffsetKeys[static_cast<std::size_t>(id)];
}

// A text field: up to 100 bytes, ending at the first zero.
struct GameText {};

// One value in the game's memory: libmain + offset + addend, read directly when the chain
// is empty, else along the chain of pointer steps. T is the value's type.
template <typename T>
struct GameField {
    GameOffsetId offset;
    int32_t addend = 0;
    std::array<int32_t, 2> steps{};
    int step_count = 0;

    std::vector<int32_t> chain() const
    {
        return std::vector<int32_t>(steps.begin(), steps.begin() + step_count);
    }
};

namespace game_fields {

template <typename T>
constexpr GameField<T> direct(GameOffsetId offset, int32_t addend = 0)
{
    return {offset, addend, {}, 0};
}
template <typename T>
constexpr GameField<T> chained(GameOffsetId offset, int32_t addend, int32_t step)
{
    return {offset, addend, {step, 0}, 1};
}

using Id = GameOffsetId;

inline constexpr auto map_id = direct<int32_t>(Id::map_id);
inline constexpr auto level = chained<int32_t>(Id::character, 0, 14);  // low 16 bits
inline constexpr auto character_name = chained<GameText>(Id::character, 0, 0);
inline constexpr auto position_x = chained<int32_t>(Id::position, 0, 172);
inline constexpr auto position_y = chained<int32_t>(Id::position, 0, 176);
inline constexpr auto safe_zone = chained<uint8_t>(Id::position, 0, 14);
inline constexpr auto auto_hunt = direct<int32_t>(Id::auto_hunt);
inline constexpr auto auto_hunt_x = direct<int32_t>(Id::auto_hunt, 288);
inline constexpr auto auto_hunt_y = direct<int32_t>(Id::auto_hunt, 292);
inline constexpr auto character_select = direct<int32_t>(Id::character_select);  // low byte
inline constexpr auto server_popup = direct<uint8_t>(Id::server_popup);
inline constexpr auto server_full = direct<uint8_t>(Id::server_full);
inline constexpr auto world_map_open = chained<uint8_t>(Id::world_map, 0, 1684);
inline constexpr auto refine_popup_open = chained<int32_t>(Id::refine_popup, 0, 8);
inline constexpr auto refine_rate = direct<int32_t>(Id::refine_rate);
inline constexpr auto item_count = chained<int32_t>(Id::item_count, 0, 12);
inline constexpr auto item_selected = chained<int32_t>(Id::selected_item, 0, 592);
inline constexpr auto item_name = chained<GameText>(Id::selected_item, 0, 2260);
inline constexpr auto item_price = chained<GameText>(Id::selected_item, 0, 2460);

// The open flag of a game window: a byte at its place in the window block.
constexpr GameField<uint8_t> window_flag(int32_t place) {
    return chained<uint8_t>(Id::windows, place, 4);
}
// The same flag as a word whose lowest byte is 1 when the window is open.
constexpr GameField<int32_t> window_flag_word(int32_t place)
{
    return chained<int32_t>(Id::windows, place, 4);
}
// Places of the windows the tasks look at.
inline constexpr int32_t kChatWindow = 0;
inline constexpr int32_t kBagWindow = 28;
inline constexpr int32_t kShopWindow = 32;
inline constexpr int32_t kRefineWindow = 40;
inline constexpr int32_t kMoveWindow = 168;

// The move window's list scroll, written before a map is chosen.
inline constexpr GameField<float> move_list_scroll = chained<float>(Id::windows, kMoveWindow, 800);

// The slot value of bag slot 0..63 (low byte).
constexpr GameField<int32_t> bag_slot(int slot)
{
    return {Id::item_ids, 0, {164, 4 * slot}, 2};
}
// Option line `index` of the selected item.
constexpr GameField<GameText> item_option(int index)
{
    return direct<GameText>(Id::selected_item_options, 255 * index);
}

}  // namespace game_fields
