// One round of the bot: log in again, sort the bag, or train on the map for the level and
// keep the item schedule.

#include <limits>

#include "bot_round.h"
#include "bot/walking_path.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

// These map ids, and -1, mean the round sees no map and treats the character as logged out.
bool shows_no_map(int id) { return id == 73 || id == 74 || id == 54 || id == -1; }

}  // namespace

BotRound::BotRound(BotAccount& bot_account, GameState& game_state, Login& account_login,
                   Training& account_training, ItemTasks& item_tasks, TrainingSpot& training_spot)
    : account(bot_account),
      game(game_state),
      login(account_login),
      training(account_training),
      items(item_tasks),
      spot(training_spot)
{
}

// Goes through the account's map slots 1 to map_count and keeps the one with the highest level not
// above the character's level. Equal levels go to the later slot, since only lower ones are
// skipped. At level 50, with slots at levels 30, 60 and 30, slot 3 is chosen.
bool BotRound::choose_training_map()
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
        int number = 0;
    };
    std::optional<Choice> chosen;
    int best = 0;
    const auto value = [this](int n, const MapKey& key) {
        return account.account_setting(map_key(n, key).c_str(), key.fallback);
    };
    const auto number = [this](int n, const MapKey& key, int high) {
        return account.account_number(map_key(n, key), key.fallback, 0, high);
    };
    const auto fraction = [this](int n, const MapKey& key) {
        return account.account_fraction(map_key(n, key), key.fallback);
    };
    for (int n = 1; n <= map_count; ++n) {
        // A missing or bad level reads as the fallback, or 0, and the slot is skipped.
        const int lvl = number(n, map::level, std::numeric_limits<int>::max());
        if (lvl <= 0 || lvl > game.level() || lvl < best)
            continue;
        Choice c{value(n, map::name),
                 number(n, map::pos_x, kLargestPosition),
                 number(n, map::pos_y, kLargestPosition),
                 value(n, map::move_path),
                 value(n, map::click_map),
                 fraction(n, map::click_x),
                 fraction(n, map::click_y),
                 n};
        // A slot without a name or with a coordinate of 0 (no point) is passed over, and its level
        // does not raise best.
        if (c.name.isEmpty() || c.x <= 0 || c.y <= 0)
            continue;
        // A name the game's map table lacks could never be reached: said once, then passed.
        if (!game.layout()->find_map(c.name)) {
            if (!unknown_maps_reported.contains(c.name)) {
                unknown_maps_reported.insert(c.name);
                account.log(QStringLiteral("Map không có trong danh sách map: ") + c.name);
            }
            continue;
        }
        // best moves only for a usable slot, so a broken slot at a higher level cannot hide a
        // lower usable one.
        chosen = c;
        best = lvl;
    }
    if (!chosen)
        return false;
    // Said here, where the key is known: the training step has only the map's name.
    QStringList refused;
    // The path is parsed here only for its refused parts; train_at_point gets the text as it was
    // read.
    parse_walking_path(chosen->path, &refused);
    if (!refused.isEmpty())
        account.report_bad_setting(QString::fromStdString(map_key(chosen->number, map::move_path)),
                                   refused.join(QLatin1Char('_')));
    training.train_at_point(chosen->name, chosen->x, chosen->y, chosen->path, chosen->click_flag,
                   chosen->click_x, chosen->click_y);
    return true;
}

// Checks whether the game closed, then decides the round from the map id, the auto mode and the
// level, in that order. Each branch returns, so one round does only one of logging in, sorting or
// training.
void BotRound::run_auto_round()
{
    login.check_game_closed();
    account.log(QStringLiteral("Loop Auto start"));
    if (account.stopped())
        return;
    const int id = game.read_map_id();
    // With no map, the round leaves the training spot and reports being logged out. It then logs
    // in when auto login is on, or else waits 2 s before the next round.
    if (shows_no_map(id)) {
        spot.leave();
        account.status(StatusKey::Status, QStringLiteral("Logged out"));
        if (account.auto_login_on())
            login.login_game();
        else
            account.wait_ms(2000);
        return;
    }
    // Sort mode sorts the bag and logs out, unless a stop came during the sort. That round does no
    // training.
    if (account.setting(setting_keys::auto_mode) == QLatin1String("sortItems")) {
        account.log(QStringLiteral("Đang chạy gộp items trong túi"));
        account.log(QStringLiteral("Muốn quay lại train hãy đổi trong tab CÀI ĐẶT"));
        items.sort_items();
        if (!account.stopped())
            login.logout_game();
        return;
    }
    platform::log::debug(Subsystem::bot) << "current_lvl: " << game.level();
    // A level outside 1 to 400 ends the round before any map is chosen or items are scheduled.
    if (game.level() < 1 || game.level() > 400)
        return;
    // Without a usable map the round still goes on to schedule_refine after a 2 s wait.
    if (!choose_training_map()) {
        account.log(QStringLiteral("Chưa chọn map train"));
        account.status(StatusKey::Status, QStringLiteral("Chưa chọn map"));
        account.wait_ms(2000);
    }
    if (!account.stopped())
        items.schedule_refine();
}
