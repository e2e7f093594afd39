// Keeping the character at its training point: kills by other players, auto-hunt, walks by
// swipes, recorded paths, the world map and the move window's teleport.

#include <QDebug>

#include <cmath>
#include <limits>

#include "bot/dunmarrow.h"
#include "setting_numbers.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"

namespace {

constexpr double kAtPointDistance = 8.0;
constexpr double kNearPointDistance = 15.0;
constexpr double kFarPathPointDistance = 50.0;
constexpr int kMoveBudgetMs = 5000;
constexpr int kKillWindowSeconds = 1800;
constexpr int kKillsBeforeNotice = 10;
constexpr int kAutoWalkLimitMs = 120000;
constexpr int kAutoWalkMaxStill = 10;
constexpr int kSwipeFromX = 530;
constexpr int kSwipeFromY = 345;

using MapPoint = Dunmarrow::MapPoint;

double distance(const MapPoint& a, const MapPoint& b)
{
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

int sign(int v) { return (v > 0) - (v < 0); }

// The swipe's end point for the signs of dx and dy (current minus target).
MapPoint swipe_end(int dx, int dy)
{
    static const MapPoint table[3][3] = {
        // dy < 0       dy = 0        dy > 0
        {{890, 345}, {650, 465}, {530, 465}},  // dx < 0
        {{720, 215}, {0, 0}, {390, 465}},      // dx = 0
        {{530, 165}, {390, 150}, {390, 345}},  // dx > 0
    };
    return table[sign(dx) + 1][sign(dy) + 1];
}

}  // namespace

std::vector<MapPoint> Dunmarrow::parse_walking_path(const QString& path, QStringList* refused)
{
    std::vector<MapPoint> points;
    if (path.isEmpty())
        return points;
    for (const QString& part : path.split(QLatin1Char('_'))) {
        const QStringList pieces = part.split(QLatin1Char('|'));
        const auto coordinate = [&pieces](int i) {
            return pieces.size() == 2 ? whole_number_in(pieces[i], 0, kLargestPosition)
                                      : std::nullopt;
        };
        const std::optional<int> x = coordinate(0);
        const std::optional<int> y = coordinate(1);
        if (!x || !y) {
            qDebug().noquote() << "Invalid point format:" << part;
            if (refused && !part.isEmpty())
                refused->append(part);
            continue;
        }
        points.push_back({*x, *y});
        qDebug().noquote().nospace() << "(" << *x << ", " << *y << ")";
    }
    return points;
}

int Dunmarrow::nearest_point_index(const MapPoint& p, const std::vector<MapPoint>& points)
{
    int best = -1;
    double best_distance = std::numeric_limits<double>::max();
    for (size_t i = 0; i < points.size(); ++i) {
        const double d = distance(p, points[i]);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::optional<MapPoint> Dunmarrow::read_position_pair(int sleep_after_ms)
{
    const int x = read_pos_x();
    if (sleep_after_ms > 0)
        clock->sleep_ms(sleep_after_ms);
    const int y = read_pos_y();
    if (sleep_after_ms > 0)
        clock->sleep_ms(sleep_after_ms);
    if (x < 0 || y < 0)
        return std::nullopt;
    return MapPoint{x, y};
}

QDateTime Dunmarrow::now_for_kills() const
{
    return kill_wall_origin.addMSecs(clock->now_ms() - kill_clock_origin_ms);
}

// Only an absence after training counts as a kill. The safe-zone wait follows every death,
// also one on the way back, but not the bot's own trips (teleports, item tasks, logouts)
// until they end with the bot back on its map.
void Dunmarrow::handle_kill()
{
    if (!left_by_itself && is_in_safe_zone()) {
        const int seconds =
            account_number(setting_keys::account::back_to_train_seconds.name,
                           setting_keys::account::back_to_train_seconds.bot_default, 0,
                           std::numeric_limits<int>::max());
        if (seconds >= 1 && seconds <= 1799) {
            const int64_t start = clock->now_ms();
            while (!stop) {
                log(QStringLiteral("Vừa bị PK, đang chờ!"));
                wait_ms(1000);
                if (clock->now_ms() - start > int64_t{seconds} * 1000)
                    break;
            }
        }
    }
    if (!was_training)
        return;
    was_training = false;
    const QDateTime now = now_for_kills();
    pk_times.append(now);
    while (!pk_times.isEmpty() && pk_times.first().secsTo(now) > kKillWindowSeconds)
        pk_times.removeFirst();
    if (pk_times.size() <= kKillsBeforeNotice)
        return;
    if (read_setting(settings, setting_keys::telegram_pk) == QLatin1String("1"))
        send_notification((character_name + QStringLiteral(" bị PK liên tục")).toStdString());
    pk_times.clear();
}

void Dunmarrow::train_at_point(const QString& map_name, int x, int y, const QString& path,
                               const QString& click_flag, float click_x, float click_y)
{
    qDebug() << "train";
    if (!is_in_map(map_name)) {
        handle_kill();
        log(QStringLiteral("Sai map. Teleport đến ") + map_name);
        toggle_auto_hunt(false, 0, 0);
        teleport(map_name);
    }
    if (stop || !is_in_map(map_name))
        return;
    const MapPoint point{x, y};
    const std::optional<MapPoint> here = read_position_pair(0);
    if (!here)
        return;
    if (distance(*here, point) <= kAtPointDistance) {
        was_training = true;
        left_by_itself = false;
        emit_status(QStringLiteral("status"), QStringLiteral("Train"));
        if (!is_auto_on())
            toggle_auto_hunt(true, x, y);
        wait_ms(2000);
        return;
    }
    handle_kill();
    // Back on its map, the bot's own trip has ended: from here on an absence from the point
    // is a death, to be waited out in the safe zone.
    left_by_itself = false;
    log(QStringLiteral("Ở xa quá, chạy về điểm train"));
    toggle_auto_hunt(false, 0, 0);
    // An empty path still walks: directly, or through the world map.
    QStringList refused;
    const std::vector<MapPoint> points = parse_walking_path(path, &refused);
    if (!refused.isEmpty())
        report_bad_setting(QString::fromUtf8(setting_keys::map::move_path.suffix),
                           refused.join(QLatin1Char('_')));
    const std::optional<MapPoint> now = read_position_pair(0);
    if (stop || !now)
        return;
    if (distance(*now, point) < kNearPointDistance) {
        log(QStringLiteral("Di chuyển về điểm train"));
        move_to_point(x, y, map_name, false);
        return;
    }
    const int i = nearest_point_index(*now, points);
    if (i != -1) {
        if (distance(*now, points[i]) > kFarPathPointDistance) {
            log(QStringLiteral("Khoảng cách đến điểm di chuyển gần nhất > 50"));
            log(QStringLiteral("Đang teleport đến ") + map_name);
            toggle_auto_hunt(false, 0, 0);
            teleport(map_name);
        } else {
            move_to_point(points[i].x, points[i].y, map_name, false);
        }
    }
    move_along_path(points, map_name, x, y, click_flag, click_x, click_y);
}

void Dunmarrow::toggle_auto_hunt(bool on, int x, int y)
{
    const bool now = is_auto_on();
    const bool safe = is_in_safe_zone();
    if (on && safe)
        return;
    if (!on) {
        if (now)
            set_auto_hunt(false, 0, 0);
        return;
    }
    if (!now)
        set_auto_hunt(true, x, y);
}

bool Dunmarrow::move_to_point(int x, int y, const QString& map_name, bool precise)
{
    qDebug().noquote().nospace() << "Moving" << x << "," << y;
    log(QStringLiteral("Di chuyển đến ") + QString::number(x) + QLatin1Char(',') +
        QString::number(y));
    const std::optional<MapPoint> start = read_position_pair(0);
    const int64_t begun = clock->now_ms();
    const int tolerance = precise ? 0 : 2;
    for (;;) {
        if (stop)
            return false;
        if (clock->now_ms() - begun > kMoveBudgetMs) {
            const std::optional<MapPoint> here = read_position_pair(0);
            if (start && here && *here == *start)
                teleport(map_name);
            return false;
        }
        if (!is_in_map(map_name))
            return false;
        const std::optional<MapPoint> here = read_position_pair(0);
        if (here) {
            const int dx = here->x - x;
            const int dy = here->y - y;
            if (std::abs(dx) <= tolerance && std::abs(dy) <= tolerance)
                return true;
            const MapPoint end = swipe_end(dx, dy);
            if (!(dx == 0 && dy == 0))
                swipe(kSwipeFromX, kSwipeFromY, end.x, end.y, precise ? 500 : 1000);
        }
        wait_ms(50);
    }
}

void Dunmarrow::close_world_map()
{
    if (is_map_open()) {
        tap(955, 117, 1);
        wait_ms(500);
    }
}

// Watches the game's own walk until it arrives, stands still too long or runs out of time.
// False when stopped or the position cannot be read at all.
bool Dunmarrow::follow_auto_walk(const MapPoint& target, int64_t limit_ms, int max_still,
                                 const std::function<bool(double)>& arrived, MapPoint* last)
{
    int still = 0;
    const int64_t begun = clock->now_ms();
    for (;;) {
        if (stop)
            return false;
        const std::optional<MapPoint> here = read_position_pair(0);
        if (here)
            *last = *here;
        const double d = here ? distance(*here, target) : std::numeric_limits<double>::max();
        if (clock->now_ms() - begun > limit_ms || still > max_still || arrived(d))
            return here.has_value();
        if (here && here->x == still_x && here->y == still_y) {
            ++still;
        } else if (here) {
            still_x = here->x;
            still_y = here->y;
            still = 0;
            log(QStringLiteral("Đang di chuyển tự động"));
        } else {
            ++still;
        }
        wait_ms(500);
    }
}

void Dunmarrow::move_along_path(const std::vector<MapPoint>& points, const QString& map_name,
                                int x, int y, const QString& click_flag, float click_x,
                                float click_y)
{
    emit_status(QStringLiteral("status"), QStringLiteral("Move"));
    const std::optional<MapPoint> start = read_position_pair(0);
    if (!points.empty()) {
        qDebug().noquote().nospace()
            << "Last Point: (" << points.back().x << ", " << points.back().y << ")";
        if (!start)
            return;
        const int i = nearest_point_index(*start, points);
        if (!move_to_point(points[i].x, points[i].y, map_name, false))
            qDebug() << "Oh No";
        for (size_t j = static_cast<size_t>(i) + 1; j < points.size(); ++j) {
            if (stop)
                return;
            const MapPoint& p = points[j];
            if (p.x == 0 && p.y == 0) {
                move_to_point(0, 0, map_name, true);
                qDebug() << "You gone";
                return;
            }
            if (!move_to_point(p.x, p.y, map_name, false))
                return;
            if (distance(p, {0, 0}) <= 1.0) {
                qDebug() << "You gone";
                return;
            }
        }
    }
    if (stop)
        return;
    if (click_flag != QLatin1String("1")) {
        move_to_point(x, y, map_name, false);
        return;
    }
    // Written so that a value that is no number fails it too.
    if (!(click_x > 0 && click_y > 0 && click_x <= 1 && click_y <= 1)) {
        log(QStringLiteral("Giá trị click tọa độ từ 0 đến 1"));
        return;
    }
    tap(912, 171, 1);
    wait_ms(500);
    if (!is_map_open())
        return;
    tap(114, 202, 5);
    wait_ms(500);
    tap_fraction(click_x, click_y);
    wait_ms(1000);
    close_world_map();
    MapPoint last{};
    const MapPoint target{x, y};
    if (!follow_auto_walk(target, kAutoWalkLimitMs, kAutoWalkMaxStill,
                          [](double d) { return d < 5.0; }, &last))
        return;
    if (distance(last, target) < kNearPointDistance)
        move_to_point(x, y, map_name, true);
    else
        move_to_point(random_int(last.x - 2, last.x + 2), random_int(last.y - 2, last.y + 2),
                      map_name, true);
    close_world_map();
}

void Dunmarrow::teleport(const QString& map_name)
{
    leave_training_point();
    emit_status(QStringLiteral("status"), QStringLiteral("Teleport"));
    check_ui_windows();
    if (paused || stop)
        return;
    const std::optional<MapPoint> before = read_position_pair(10);
    const std::shared_ptr<const GameLayout> in_place = current_layout();
    if (const MapEntry* entry = in_place->find_map(map_name)) {
        set_move_window_flag(0);
        wait_ms(200);
        tap(54, 61, 1);
        wait_ms(500);
        tap(375, 186, 1);
        wait_ms(500);
        if (!is_move_window_open())
            set_move_window_flag(1);
        wait_ms(200);
        set_move_list_scroll(entry->list_scroll);
        wait_ms(500);
        tap(150, entry->list_y, 1);
        wait_ms(500);
        set_move_window_flag(0);
    }
    const std::optional<MapPoint> after = read_position_pair(10);
    if (before && after &&
        (std::abs(after->x - before->x) > 15 || std::abs(after->y - before->y) > 15))
        qDebug() << "teleport succes on times: " << 1;
}
