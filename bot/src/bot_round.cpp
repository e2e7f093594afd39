// One round of the bot: log in again, sort the bag, or train on the map for the level and
// keep the item schedule.

#include <QDebug>

#include <limits>

#include "bot/dunmarrow.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"

namespace {

bool shows_no_map(int id) { return id == 73 || id == 74 || id == 54 || id == -1; }

}  // namespace

bool Dunmarrow::choose_training_map()
{
    using namespace setting_keys;
    struct Choice {
        QString name;
        int x = 0;
        int y = 0;
        QString path;
        QString click_flag;
        float click_x = 0;
        float click_y = 0;
    };
    std::optional<Choice> chosen;
    int best = 0;
    const auto value = [this](int n, const MapKey& key) {
        return account_setting(map_key(n, key).c_str(), key.fallback);
    };
    const auto number = [this](int n, const MapKey& key, int high) {
        return account_number(map_key(n, key), key.fallback, 0, high);
    };
    const auto fraction = [this](int n, const MapKey& key) {
        return account_fraction(map_key(n, key), key.fallback);
    };
    for (int n = 1; n <= map_count; ++n) {
        const int lvl = number(n, map::level, std::numeric_limits<int>::max());
        if (lvl <= 0 || lvl > level || lvl < best)
            continue;
        Choice c{value(n, map::name),
                 number(n, map::pos_x, kLargestPosition),
                 number(n, map::pos_y, kLargestPosition),
                 value(n, map::move_path),
                 value(n, map::click_map),
                 fraction(n, map::click_x),
                 fraction(n, map::click_y)};
        if (c.name.isEmpty() || c.x <= 0 || c.y <= 0)
            continue;
        // A name the game's map table lacks could never be reached: said once, then passed.
        if (!current_layout()->find_map(c.name)) {
            if (!unknown_maps_reported.contains(c.name)) {
                unknown_maps_reported.insert(c.name);
                log(QStringLiteral("Map không có trong danh sách map: ") + c.name);
            }
            continue;
        }
        chosen = c;
        best = lvl;
    }
    if (!chosen)
        return false;
    train_at_point(chosen->name, chosen->x, chosen->y, chosen->path, chosen->click_flag,
                   chosen->click_x, chosen->click_y);
    return true;
}

void Dunmarrow::run_auto_round()
{
    check_game_closed();
    log(QStringLiteral("Loop Auto start"));
    if (stop)
        return;
    const int id = read_map_id();
    if (shows_no_map(id)) {
        leave_training_point();
        emit_status(QStringLiteral("status"), QStringLiteral("Logged out"));
        if (account_setting(setting_keys::account::auto_login.name,
                            setting_keys::account::auto_login.bot_default) == QLatin1String("1"))
            login_game();
        else
            wait_ms(2000);
        return;
    }
    if (read_setting(settings, setting_keys::auto_mode) == QLatin1String("sortItems")) {
        log(QStringLiteral("Đang chạy gộp items trong túi"));
        log(QStringLiteral("Muốn quay lại train hãy đổi trong tab CÀI ĐẶT"));
        sort_items();
        if (!stop)
            logout_game();
        return;
    }
    qDebug().noquote() << "current_lvl: " + QString::number(level);
    if (level < 1 || level > 400)
        return;
    if (!choose_training_map()) {
        log(QStringLiteral("Chưa chọn map train"));
        emit_status(QStringLiteral("status"), QStringLiteral("Chưa chọn map"));
        wait_ms(2000);
    }
    if (!stop)
        schedule_refine();
}
