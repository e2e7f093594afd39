/*
 * Checks the layout's parsing and tables without a game: which texts parse_hex_offset accepts,
 * apply_game_data filling an offset only for an exact key with a valid value, and the built-in map
 * table with its lookups.
 */
#include <gtest/gtest.h>

#include "bot/game_layout.h"

// A 0x or 0X prefix and a leading space are accepted, and reading stops at the first non-hex
// character: 12zz gives 0x12 and a bare 0x gives 0. Signs, no digits, or a value past 0xFFFFFFFF
// give nullopt.
TEST(HexOffset, ReadsUnsignedHexadecimalOfAtMost32Bits)
{
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"1a2B", 0x1A2B},     {"0x10", 16},       {" ff", 255},          {"0XfF", 255},
        {"12zz", 0x12},       {"FFFFFFFF", 0xFFFFFFFFu}, {"0x", 0},       {"00000000001", 1},
        {"", std::nullopt},   {"zz", std::nullopt}, {"-1", std::nullopt}, {"+5", std::nullopt},
        {"100000000", std::nullopt}, {"0x1FFFFFFFFFFFFFFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_hex_offset(c.text), c.value) << c.text;
}

TEST(GameLayout, ExactKeysFillTheirOffsetsAndBadValuesLeaveThemUndelivered)
{
    // add_Chat misses its key by case, -20 is refused, and 123456789 read as hex exceeds 32 bits,
    // so only map_id is delivered.
    GameLayout layout;
    layout.apply_game_data({{"add_Chat", "10"},
                            {"add_idmap", "0x1C3F0B4"},
                            {"add_posmap", "-20"},
                            {"add_auto", "123456789"},
                            {"unknown", "5"}});
    EXPECT_FALSE(layout.offset(GameOffsetId::windows).has_value());
    EXPECT_EQ(layout.offset(GameOffsetId::map_id), 0x1C3F0B4u);
    EXPECT_FALSE(layout.offset(GameOffsetId::position).has_value());
    EXPECT_FALSE(layout.offset(GameOffsetId::auto_hunt).has_value());
    EXPECT_FALSE(layout.offset(GameOffsetId::character).has_value());
}

TEST(GameLayout, MapTableAndItsLookups)
{
    const GameLayout layout;
    EXPECT_EQ(layout.maps.size(), 40);
    const MapEntry* devias4 = layout.find_map(QStringLiteral("Devias 4"));
    ASSERT_NE(devias4, nullptr);
    EXPECT_EQ(devias4->map_id, 2);
    EXPECT_EQ(devias4->list_scroll, 83.0f);
    EXPECT_EQ(devias4->list_y, 140);
    // Lookups are exact: devias 4 in lower case finds nothing, and ids without a map, such as 5
    // and -1, give an empty name.
    EXPECT_EQ(layout.find_map(QStringLiteral("devias 4")), nullptr);
    const struct {
        int id;
        const char* name;
    } ids[] = {{41, "Barracks"}, {51, "Elbeland"}, {0, "Lorencia"}, {1, "Dungeon"},
               {38, "Kanturu Remain"}, {100, "LandOfTrails"}, {5, ""}, {-1, ""}};
    for (const auto& c : ids)
        EXPECT_EQ(layout.map_name_for_id(c.id), QString::fromUtf8(c.name)) << c.id;
}
