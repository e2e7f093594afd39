#pragma once
// Keeping the character at its training point: kills by other players, auto-hunt, walks by
// swipes, recorded paths, the world map and the move window's teleport.

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "bot/walking_path.h"
#include "bot_account.h"
#include "bot_input.h"
#include "game_state.h"
#include "game_windows.h"
#include "training_spot.h"

class Training {
public:
    Training(BotAccount& account, GameState& game, BotInput& input, GameWindows& windows,
             TrainingSpot& spot);

    // The kill times go on from where they stand, on the new time.
    void follow_clock(const WaitClock* clock);

    void train_at_point(const QString& map_name, int x, int y, const QString& path,
                        const QString& click_flag, float click_x, float click_y);
    void toggle_auto_hunt(bool on, int x, int y);
    bool move_to_point(int x, int y, const QString& map_name, bool precise);
    void move_along_path(const std::vector<MapPoint>& points, const QString& map_name, int x,
                         int y, const QString& click_flag, float click_x, float click_y);
    void teleport(const QString& map_name);
    int recent_kill_count() const { return pk_times.size(); }

    // Opens the world map from the mini map; false when it did not open.
    bool open_world_map();
    void close_world_map();
    // Watches the game's own walk until it arrives, stands still too long or runs out of
    // time. False when stopped or the position cannot be read at all.
    bool follow_auto_walk(const MapPoint& target, int64_t limit_ms, int max_still,
                          const std::function<bool(double)>& arrived, MapPoint* last);

private:
    void handle_kill();
    QDateTime now_for_kills() const;

    BotAccount& account;
    GameState& game;
    BotInput& input;
    GameWindows& windows;
    TrainingSpot& spot;
    QList<QDateTime> pk_times;
    int64_t kill_clock_origin_ms = 0;
    QDateTime kill_wall_origin;
};
