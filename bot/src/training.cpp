// Keeping the character at its training point: kills by other players, auto-hunt, walks by
// swipes, recorded paths, the world map and the move window's teleport.

#include <cmath>
#include <limits>

#include "training.h"
#include "setting_numbers.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

// Within 8 units of the point the character counts as training; under 15 it swipes straight there;
// a nearest path point more than 50 away is left for a teleport.
constexpr double kAtPointDistance = 8.0;
constexpr double kNearPointDistance = 15.0;
constexpr double kFarPathPointDistance = 50.0;
// move_to_point gives up after 5 s, and teleports only when the position has not changed at all in
// that time.
constexpr int kMoveBudgetMs = 5000;
// Kills older than 1800 s fall out of the list; more than 10 within that span, so the 11th, send a
// notice and clear the list.
constexpr int kKillWindowSeconds = 1800;
constexpr int kKillsBeforeNotice = 10;
// A world-map walk is watched for at most 120 s, or until more than 10 half-second readings show
// no movement.
constexpr int kAutoWalkLimitMs = 120000;
constexpr int kAutoWalkMaxStill = 10;

// -1, 0 or 1, used as an index 0..2 into the swipe direction table: dx -7 gives index 0, dx 0
// gives 1.
int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// Kill times are read from the account's clock and placed after the wall time taken here, so they
// stay ordered even if the wall clock is changed.
Training::Training(BotAccount& bot_account, GameState& game_state, BotInput& bot_input,
                   GameWindows& game_windows, TrainingSpot& training_spot)
    : account(bot_account),
      game(game_state),
      input(bot_input),
      windows(game_windows),
      spot(training_spot),
      kill_clock_origin_ms(bot_account.now_ms()),
      kill_wall_origin(QDateTime::currentDateTime())
{
}

// The new clock's present reading becomes the moment that maps to kill_wall_origin.
void Training::follow_clock(const WaitClock* clock) { kill_clock_origin_ms = clock->now_ms(); }

// Wall origin plus the milliseconds run on the account's clock since its origin: origin 10:00:00
// and 90000 ms run give 10:01:30.
QDateTime Training::now_for_kills() const
{
    return kill_wall_origin.addMSecs(account.now_ms() - kill_clock_origin_ms);
}

// Only an absence after training counts as a kill. The safe-zone wait follows every death,
// also one on the way back, but not the bot's own trips (teleports, item tasks, logouts)
// until they end with the bot back on its map.
void Training::handle_kill()
{
    // No wait when the absence came from the bot's own trip, or when the character is not in the
    // safe zone.
    if (!spot.left_by_itself && game.is_in_safe_zone()) {
        const int seconds =
            account.account_number(setting_keys::account::back_to_train_seconds.name,
                           setting_keys::account::back_to_train_seconds.bot_default, 0,
                           std::numeric_limits<int>::max());
        // Only 1 to 1799 seconds are waited; 0 or anything larger skips the wait. With 5 the loop
        // logs once a second and breaks at the first check past 5000 ms.
        if (seconds >= 1 && seconds <= 1799) {
            const int64_t start = account.clock()->now_ms();
            while (!account.stopped()) {
                account.log(QStringLiteral("Vừa bị PK, đang chờ!"));
                account.wait_ms(1000);
                if (account.clock()->now_ms() - start > int64_t{seconds} * 1000)
                    break;
            }
        }
    }
    // Only an absence after training counts, and clearing the flag makes the same absence count
    // once.
    if (!spot.was_training)
        return;
    spot.was_training = false;
    const QDateTime now = now_for_kills();
    pk_times.append(now);
    // Times are appended in order, so the oldest sits first and the trim stops at the first one
    // inside the window.
    while (!pk_times.isEmpty() && pk_times.first().secsTo(now) > kKillWindowSeconds)
        pk_times.removeFirst();
    // Ten kills in the window still return here; the eleventh goes on.
    if (pk_times.size() <= kKillsBeforeNotice)
        return;
    // The notice needs the setting "1", but the list is cleared either way, so the next notice
    // needs eleven more kills.
    if (account.setting(setting_keys::telegram_pk) == QLatin1String("1"))
        account.send_notification(
            (game.character_name() + QStringLiteral(" bị PK liên tục")).toStdString());
    pk_times.clear();
}

// One pass towards the point: a wrong map is handled as a possible kill, auto-hunt goes off and
// the bot teleports before anything else.
void Training::train_at_point(const QString& map_name, int x, int y, const QString& path,
                               const QString& click_flag, float click_x, float click_y)
{
    platform::log::debug(Subsystem::bot) << "train";
    if (!game.is_in_map(map_name)) {
        handle_kill();
        account.log(QStringLiteral("Sai map. Teleport đến ") + map_name);
        toggle_auto_hunt(false, 0, 0);
        teleport(map_name);
    }
    // A teleport that did not reach the map ends this pass.
    if (account.stopped() || !game.is_in_map(map_name))
        return;
    const MapPoint point{x, y};
    // An unreadable position ends the pass with the flags unchanged.
    const std::optional<MapPoint> here = game.read_position_pair(0);
    if (!here)
        return;
    // At the point: training is recorded, auto-hunt is switched on around the point, and the pass
    // waits 2 s.
    if (distance(*here, point) <= kAtPointDistance) {
        spot.was_training = true;
        spot.left_by_itself = false;
        account.status(StatusKey::Status, QStringLiteral("Train"));
        if (!game.is_auto_on())
            toggle_auto_hunt(true, x, y);
        account.wait_ms(2000);
        return;
    }
    // Away from the point on the right map, the absence is handled as a kill before the walk back.
    handle_kill();
    // Back on its map, the bot's own trip has ended: from here on an absence from the point
    // is a death, to be waited out in the safe zone.
    spot.left_by_itself = false;
    account.log(QStringLiteral("Ở xa quá, chạy về điểm train"));
    toggle_auto_hunt(false, 0, 0);
    // An empty path still walks: directly, or through the world map.
    const std::vector<MapPoint> points = parse_walking_path(path);
    const std::optional<MapPoint> now = game.read_position_pair(0);
    if (account.stopped() || !now)
        return;
    // Under 15 units the character swipes straight to the point and the path is not used.
    if (distance(*now, point) < kNearPointDistance) {
        account.log(QStringLiteral("Di chuyển về điểm train"));
        move_to_point(x, y, map_name, false);
        return;
    }
    // -1 only for an empty path, which leaves the whole walk to move_along_path.
    const int i = nearest_point_index(*now, points);
    if (i != -1) {
        // Beyond 50 units from every path point the bot teleports; either way move_along_path then
        // starts again from whichever path point is nearest at that moment.
        if (distance(*now, points[i]) > kFarPathPointDistance) {
            account.log(QStringLiteral("Khoảng cách đến điểm di chuyển gần nhất > 50"));
            account.log(QStringLiteral("Đang teleport đến ") + map_name);
            toggle_auto_hunt(false, 0, 0);
            teleport(map_name);
        } else {
            move_to_point(points[i].x, points[i].y, map_name, false);
        }
    }
    move_along_path(points, map_name, x, y, click_flag, click_x, click_y);
}

// Auto-hunt is never switched on in the safe zone, and the game is told only when the wanted state
// differs from the present one.
void Training::toggle_auto_hunt(bool on, int x, int y)
{
    const bool now = game.is_auto_on();
    const bool safe = game.is_in_safe_zone();
    if (on && safe)
        return;
    if (!on) {
        if (now)
            game.set_auto_hunt(false, 0, 0);
        return;
    }
    if (!now)
        game.set_auto_hunt(true, x, y);
}

// Swipes towards the target every 50 ms; true within 2 units on each axis (0 when precise), false
// when stopped, off the map, or past the 5 s budget.
bool Training::move_to_point(int x, int y, const QString& map_name, bool precise)
{
    platform::log::debug(Subsystem::bot) << "Moving" << x << "," << y;
    account.log(QStringLiteral("Di chuyển đến ") + QString::number(x) + QLatin1Char(',') +
        QString::number(y));
    const std::optional<MapPoint> start = game.read_position_pair(0);
    const int64_t begun = account.clock()->now_ms();
    const int tolerance = precise ? 0 : 2;
    for (;;) {
        if (account.stopped())
            return false;
        if (account.clock()->now_ms() - begun > kMoveBudgetMs) {
            const std::optional<MapPoint> here = game.read_position_pair(0);
            // Either position unreadable means no teleport.
            if (start && here && *here == *start)
                teleport(map_name);
            return false;
        }
        if (!game.is_in_map(map_name))
            return false;
        const std::optional<MapPoint> here = game.read_position_pair(0);
        if (here) {
            const int dx = here->x - x;
            const int dy = here->y - y;
            // Target (100,50) and position (98,51), not precise: dx -2 and dy 1 lie within 2, so
            // the move is done.
            if (std::abs(dx) <= tolerance && std::abs(dy) <= tolerance)
                return true;
            // The swipe direction comes from the signs of dx and dy, dx -5 and dy 3 picking
            // [0][2]; precise swipes last 500 ms, the others 1000.
            if (!(dx == 0 && dy == 0))
                input.drag(screen::kWalkFrom, screen::kWalkTowards[sign(dx) + 1][sign(dy) + 1],
                           precise ? 500 : 1000);
        }
        account.wait_ms(50);
    }
}

bool Training::open_world_map()
{
    input.tap_and_wait(screen::kMiniMap);
    return game.is_map_open();
}

// Closes only an open map, so a second call does nothing.
void Training::close_world_map()
{
    if (game.is_map_open())
        input.tap_and_wait(screen::kCloseWorldMap);
}

// Watches the game's own walk until it arrives, stands still too long or runs out of time.
// False when stopped or the position cannot be read at all.
bool Training::follow_auto_walk(const MapPoint& target, int64_t limit_ms, int max_still,
                                 const std::function<bool(double)>& arrived, MapPoint* last)
{
    int still = 0;
    const int64_t begun = account.clock()->now_ms();
    for (;;) {
        if (account.stopped())
            return false;
        const std::optional<MapPoint> here = game.read_position_pair(0);
        if (here)
            *last = *here;
        // An unreadable position gives the largest distance, which a test such as d < 5 never
        // accepts.
        const double d = here ? distance(*here, target) : std::numeric_limits<double>::max();
        // At the end the result only says whether this last reading succeeded; `last` keeps the
        // latest readable position.
        if (account.clock()->now_ms() - begun > limit_ms || still > max_still || arrived(d))
            return here.has_value();
        // A reading equal to the game's recorded standing point or no reading counts as still; a
        // new position is recorded and resets the count, so about 11 still readings in a row end
        // the watch.
        if (here && *here == game.standing()) {
            ++still;
        } else if (here) {
            game.set_standing(*here);
            still = 0;
            account.log(QStringLiteral("Đang di chuyển tự động"));
        } else {
            ++still;
        }
        account.wait_ms(500);
    }
}

// Walks the recorded points from the one nearest the start, then finishes at the point by swipes
// or by a world-map click.
void Training::move_along_path(const std::vector<MapPoint>& points, const QString& map_name,
                                int x, int y, const QString& click_flag, float click_x,
                                float click_y)
{
    account.status(StatusKey::Status, QStringLiteral("Move"));
    const std::optional<MapPoint> start = game.read_position_pair(0);
    if (!points.empty()) {
        platform::log::debug(Subsystem::bot)
            << "Last Point: (" << points.back().x << ", " << points.back().y << ")";
        // An unreadable start abandons the whole walk, the last leg included.
        if (!start)
            return;
        const int i = nearest_point_index(*start, points);
        // A failed first leg is only logged; the walk still goes on through the later points.
        if (!move_to_point(points[i].x, points[i].y, map_name, false))
            platform::log::debug(Subsystem::bot) << "Oh No";
        // The later points are walked in order, and any failed leg ends the walk.
        for (size_t j = static_cast<size_t>(i) + 1; j < points.size(); ++j) {
            if (account.stopped())
                return;
            const MapPoint& p = points[j];
            // A point (0,0) ends the path: the character moves there precisely and the final leg
            // to the training point is skipped.
            if (p.x == 0 && p.y == 0) {
                move_to_point(0, 0, map_name, true);
                platform::log::debug(Subsystem::bot) << "You gone";
                return;
            }
            if (!move_to_point(p.x, p.y, map_name, false))
                return;
            // A point within 1 unit of the origin, such as (1,0), also ends the walk once reached;
            // (1,1) lies at about 1.41 and does not.
            if (distance(p, {0, 0}) <= 1.0) {
                platform::log::debug(Subsystem::bot) << "You gone";
                return;
            }
        }
    }
    if (account.stopped())
        return;
    // Without the click flag the last leg is a plain swipe walk to the point.
    if (click_flag != QLatin1String("1")) {
        move_to_point(x, y, map_name, false);
        return;
    }
    // Written so that a value that is no number fails it too.
    if (!(click_x > 0 && click_y > 0 && click_x <= 1 && click_y <= 1)) {
        account.log(QStringLiteral("Giá trị click tọa độ từ 0 đến 1"));
        return;
    }
    if (!open_world_map())
        return;
    // Five zoom-out taps, then a tap at the fraction of the screen, set the game walking by
    // itself; the map is closed before watching.
    input.tap(screen::kWorldMapZoomOut, 5);
    account.wait_ms(500);
    input.tap_fraction(click_x, click_y);
    account.wait_ms(1000);
    close_world_map();
    MapPoint last{};
    const MapPoint target{x, y};
    if (!follow_auto_walk(target, kAutoWalkLimitMs, kAutoWalkMaxStill,
                          [](double d) { return d < 5.0; }, &last))
        return;
    // Within 15 units the walk finishes precisely at the target; otherwise it moves precisely to a
    // random point from 2 below to 2 above the last position on each axis.
    if (distance(last, target) < kNearPointDistance)
        move_to_point(x, y, map_name, true);
    else
        move_to_point(random_between(last.x - 2, last.x + 2),
                      random_between(last.y - 2, last.y + 2), map_name, true);
    close_world_map();
}

// Marks the spot as left by itself first, so the absence that follows is neither a kill nor waited
// out, even when paused or stopped below.
void Training::teleport(const QString& map_name)
{
    spot.leave();
    account.status(StatusKey::Status, QStringLiteral("Teleport"));
    windows.check_ui_windows();
    if (account.paused() || account.stopped())
        return;
    const std::optional<MapPoint> before = game.read_position_pair(10);
    // The layout is held for the whole sequence; a map it does not list leaves the move window
    // untouched.
    const std::shared_ptr<const GameLayout> in_place = game.layout();
    if (const MapEntry* entry = in_place->find_map(map_name)) {
        // The flag is cleared, the window opened from the menu, set to 1 if still closed, then
        // scrolled to the entry's list position before its row is tapped and the flag cleared
        // again.
        game.set_move_window_flag(0);
        windows.open_from_menu(screen::kMenuMove);
        if (!game.is_move_window_open())
            game.set_move_window_flag(1);
        account.wait_ms(200);
        game.set_move_list_scroll(entry->list_scroll);
        account.wait_ms(500);
        input.tap_and_wait(screen::kMoveListX, entry->list_y);
        game.set_move_window_flag(0);
    }
    const std::optional<MapPoint> after = game.read_position_pair(10);
    // A jump of more than 15 units on either axis counts as success, and is only logged.
    if (before && after &&
        (std::abs(after->x - before->x) > 15 || std::abs(after->y - before->y) > 15))
        platform::log::debug(Subsystem::bot) << "teleport succes on times: " << 1;
}
