// One bot round: the choice of the training map, a logged-out game and levels out of range.

#include "bot_fixture.h"
#include "device/settings_access.h"

using namespace bot_test;

namespace {

// One slot's settings kept as raw strings, so values that are not numbers can be written
// unchanged.
struct MapSetting {
    int n;
    const char* lvl;
    const char* name;
    const char* x;
    const char* y;
};

class RoundTest : public BotTest {
protected:
    void start_round_at_level(int level, const std::vector<MapSetting>& maps)
    {
        // A new bot for each call, so it reads only this case's settings.
        destroy_bot();
        logs.clear();
        statuses.clear();
        // Key names as the settings panel writes them ("Map 1_lvl" is stored escaped).
        const auto put = [this](int n, const char* suffix, const char* value) {
            write_account(settings_escaped_name(QStringLiteral("Map %1%2").arg(n).arg(suffix))
                              .toStdString(),
                          value);
        };
        // All five slots get level "0" first, so a slot from an earlier case cannot stay chosen.
        for (int n = 1; n <= 5; ++n)
            put(n, "_lvl", "0");
        for (const MapSetting& m : maps) {
            put(m.n, "_lvl", m.lvl);
            put(m.n, "_name", m.name);
            put(m.n, "_posX", m.x);
            put(m.n, "_posY", m.y);
        }
        attach();
        set_map(0);  // Lorencia: no training map here, so the chosen one is teleported to
        game.write_u32(at("add_character", 0, {14}), static_cast<uint32_t>(level));
        bot().refresh_character();
        bot().run_auto_round();
    }
    QString teleported_to() const
    {
        // The map name is whatever follows this prefix in the first matching log line; no such
        // line gives an empty name.
        static const QString prefix = QStringLiteral("Sai map. Teleport đến ");
        for (const QString& line : logs) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return {};
    }
};

}  // namespace

TEST_F(RoundTest, TheMapWithTheHighestStartLevelNotAboveTheCharactersIsChosen)
{
    // With the character at level 50: a start of 40 beats 1, a start of 60 is too high, equal
    // starts go to the later slot, and a zero coordinate, a level that is not a number or an
    // unknown name drops the slot.
    const struct {
        const char* label;
        std::vector<MapSetting> maps;
        const char* chosen;
    } cases[] = {
        {"higher start wins", {{1, "1", "Noria", "100", "100"}, {2, "40", "Devias", "50", "50"}}, "Devias"},
        {"start above level", {{1, "1", "Noria", "100", "100"}, {2, "60", "Devias", "50", "50"}}, "Noria"},
        {"later of equal", {{1, "40", "Noria", "100", "100"}, {3, "40", "Devias", "50", "50"}}, "Devias"},
        {"zero coordinate", {{1, "1", "Noria", "100", "100"}, {2, "40", "Devias", "0", "120"}}, "Noria"},
        {"level not a number", {{1, "1", "Noria", "100", "100"}, {2, "x", "Devias", "50", "50"}}, "Noria"},
        {"unknown name", {{1, "1", "Noria", "100", "100"}, {2, "40", "Atlantis", "50", "50"}}, "Noria"},
    };
    for (const auto& c : cases) {
        start_round_at_level(50, c.maps);
        EXPECT_EQ(teleported_to(), QString::fromUtf8(c.chosen)) << c.label;
    }
}

TEST_F(RoundTest, AMapNameOutsideTheTableIsReportedOnceAndPassedOver)
{
    start_round_at_level(50, {{2, "40", "Atlantis", "50", "50"}});
    // A second round: the unknown name is still logged once, while the no-map message comes once
    // per round, two in all.
    bot().run_auto_round();
    EXPECT_EQ(count_log(QStringLiteral("Map không có trong danh sách map: Atlantis")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Chưa chọn map train")), 2);
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Chưa chọn map"));
    EXPECT_EQ(teleported_to(), QString());
}

TEST_F(RoundTest, SettingNumbersOutOfTheirRangeAreUnsetAndSaidOnce)
{
    const auto put = [this](const char* key, const char* value) {
        write_account(settings_escaped_name(QString::fromUtf8(key)).toStdString(), value);
    };
    put("Map 1_lvl", "1");
    put("Map 1_name", "Noria");
    put("Map 1_posX", "100");
    put("Map 1_posY", "100");
    put("Map 1_MoveInMap", "-2147483648|100");
    put("Map 1_checkBox_clickmap", "1");
    put("Map 1_clickmap_X", "nan");
    put("Map 1_clickmap_Y", "0.5");
    put("Map 2_lvl", "inf");
    put("Map 3_lvl", "2");
    put("Map 3_name", "Devias");
    put("Map 3_posX", "-2147483648");
    put("Map 3_posY", "100");
    attach();
    place(3, 130, 100);  // on Noria, too far from its point
    game.write_u32(at("add_character", 0, {14}), 50);
    bot().refresh_character();
    bot().run_auto_round();
    // Two rounds, so each bad setting below is logged once over both and the click message twice.
    bot().run_auto_round();

    const QString bad = QStringLiteral("Giá trị cài đặt không hợp lệ, bỏ qua: ");
    for (const char* entry : {"Map 1_clickmap_X=nan", "Map 1_MoveInMap=-2147483648|100",
                              "Map 2_lvl=inf", "Map 3_posX=-2147483648"})
        EXPECT_EQ(count_log(bad + QString::fromUtf8(entry)), 1) << entry;
    // The map whose point is unset is passed over; an unset world-map point is no tap.
    EXPECT_EQ(count_log(QStringLiteral("Sai map. Teleport đến Devias")), 0);
    // The click coordinates are rejected in both rounds, and since no point is set, no input
    // reaches the device.
    EXPECT_EQ(count_log(QStringLiteral("Giá trị click tọa độ từ 0 đến 1")), 2);
    EXPECT_EQ(count_log(QStringLiteral("Khoảng cách đến điểm di chuyển gần nhất > 50")), 0);
    EXPECT_TRUE(inputs().empty());
}

TEST_F(RoundTest, LevelsOutOfRangeDoNothing)
{
    // Levels 0 and 401 lie out of range: the round neither teleports nor says no map is chosen.
    for (int level : {0, 401}) {
        start_round_at_level(level, {{1, "1", "Noria", "100", "100"}});
        EXPECT_EQ(teleported_to(), QString()) << level;
        EXPECT_EQ(count_log(QStringLiteral("Chưa chọn map train")), 0) << level;
    }
}

TEST_F(RoundTest, ALoginScreenWithoutAutomaticLoginReportsAndWaits)
{
    write_account("auto_login", "0");
    attach();
    // Each of these ids is treated as the login screen: with auto_login 0 the round reports Logged
    // out, waits at least 2000 ms on the test clock and never starts a login.
    for (int id : {73, 74, 54}) {
        set_map(id);
        statuses.clear();
        const int64_t start = clock->now_ms();
        bot().run_auto_round();
        EXPECT_GE(clock->now_ms() - start, 2000) << id;
        EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Logged out")) << id;
    }
    EXPECT_EQ(count_log(QStringLiteral("--- Login ---")), 0);
}
