// Logging the account into the game world, leaving it, and noticing a closed game.

#include <algorithm>
#include <functional>
#include <limits>

#include "login.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

constexpr int64_t kAttemptLimitMs = 120000;
constexpr int64_t kHourMs = 3600000;
constexpr int kGameCheckRateMs = 5000;

bool is_server_selection(int id) { return id == 73; }
bool is_character_selection(int id) { return id == 74 || id == 54; }

// The login budget in milliseconds; 0 (no budget) for a value that is not a positive
// whole number of hours.
int64_t login_budget_ms(const QString& hours_text)
{
    bool ok = false;
    const qlonglong hours = hours_text.trimmed().toLongLong(&ok);
    if (!ok || hours <= 0)
        return 0;
    if (hours > std::numeric_limits<int64_t>::max() / kHourMs)
        return std::numeric_limits<int64_t>::max();
    return hours * kHourMs;
}

// A stopwatch that leaves out the time the bot's waits spent paused.
class ActiveStopwatch {
public:
    explicit ActiveStopwatch(std::function<int64_t()> now) : now_(std::move(now)), start_(now_()) {}
    int64_t elapsed_ms() const { return now_() - start_; }
    void restart() { start_ = now_(); }

private:
    std::function<int64_t()> now_;
    int64_t start_;
};

}  // namespace

Login::Login(BotAccount& bot_account, InstanceLink& instance, GameState& game_state,
             BotInput& bot_input, GameWindows& game_windows, Bag& account_bag,
             TrainingSpot& training_spot)
    : account(bot_account),
      link(instance),
      game(game_state),
      input(bot_input),
      windows(game_windows),
      bag(account_bag),
      spot(training_spot)
{
}

bool Login::login_game()
{
    account.status(StatusKey::Status, QStringLiteral("Start Login"));
    const QString hours_text = account.setting(setting_keys::time_to_stop);
    const int64_t budget = login_budget_ms(hours_text);
    const auto now = [this] { return account.active_ms(); };
    ActiveStopwatch total(now);
    ActiveStopwatch attempt_time(now);
    int attempt = 0;
    bool chat_done = false;
    bool map_wait_told = false;
    using namespace setting_keys;
    const auto unreachable = [this] {
        return link.attach_failure() == InstanceLink::AttachFailure::Unreachable;
    };

    const auto stopped = [&] {
        account.log(QStringLiteral("Time login: ") + QString::number(total.elapsed_ms() / 1000) +
            QStringLiteral(" sec"));
        return false;
    };
    const auto begin_attempt = [&] {
        server = account.account_setting(account::server.name, account::server.bot_default);
        subserver =
            account.account_setting(account::subserver.name, account::subserver.bot_default);
        bool ok = false;
        character_slot =
            account
                .account_setting(account::character_slot.name, account::character_slot.bot_default)
                .trimmed()
                .toInt(&ok);
        if (!ok)
            character_slot = 0;
        platform::log::debug(Subsystem::bot)
            << ("TT: " + server + ", " + subserver + ", " + QString::number(character_slot))
                   .toStdString();
        if (budget != 0 && total.elapsed_ms() > budget) {
            const QString hours = hours_text.trimmed();
            account.log(QStringLiteral("Can not login in total time"));
            account.send_notification("Can not login " + account.device_bytes() + " in " +
                                      hours.toStdString() + "h, auto has stopped for this id");
            // As the message says: no further login until the user starts the account again.
            account.end_auto(QStringLiteral("Can not login"),
                     QStringLiteral("Can not login in ") + hours +
                         QStringLiteral("h, auto has stopped for this id"));
            return false;
        }
        ++attempt;
        attempt_time.restart();
        map_wait_told = false;
        return true;
    };

    if (account.stopped())
        return stopped();
    if (!begin_attempt())
        return false;
    for (;;) {
        if (account.stopped())
            return stopped();
        if (attempt_time.elapsed_ms() > kAttemptLimitMs) {
            account.log(QStringLiteral("Can not longin with number trying: ") +
                        QString::number(attempt));
            // An instance out of reach is waited for on the attach's schedule: a start there
            // cannot happen, and once it is back its game may well be running.
            if (!unreachable() && link.start_game())
                account.wait_ms(20000);
            if (account.stopped())
                return stopped();
            if (!begin_attempt())
                return false;
            continue;
        }
        account.log(QStringLiteral("--- Login ---"));
        account.log(QStringLiteral("server: ") + server + QStringLiteral(",sub: ") + subserver +
            QStringLiteral(",stt: ") + QString::number(character_slot));
        // An instance that cannot be reached keeps saying so.
        if (!unreachable())
            account.status(StatusKey::Status, QStringLiteral("Login"));
        link.connect_emulator();
        if (!link.is_game_running() && link.start_game())
            account.wait_ms(20000);
        const int id = game.read_map_id();
        if (id == -1) {
            // After a start the game loads and is attached again before its map can be
            // read: the status stays "Login", so the log says once what the login waits for.
            if (!map_wait_told)
                account.log(QStringLiteral("Login waits for the game: its map id can not be read yet"));
            map_wait_told = true;
            // An instance that does not answer is asked again on the attach's schedule, not
            // every second.
            account.wait_ms(static_cast<int>(
                std::max<int64_t>(1000, unreachable() ? link.ms_until_attach_due() : 0)));
        } else if (is_server_selection(id)) {
            if (!game.is_server_popup_open()) {
                input.tap_and_wait(screen::kServerList, 2000);
            } else {
                platform::log::debug(Subsystem::bot) << "select sub";
                for (int w = 1; w <= 12; ++w) {
                    if (subserver != QStringLiteral("Sub") + QString::number(w))
                        continue;
                    platform::log::debug(Subsystem::bot) << "current_sub: " << subserver.toStdString();
                    input.tap_and_wait(screen::sub_server(w), 1000);
                }
                if (game.is_server_full()) {
                    input.press(screen::kServerFullConfirm);
                }
            }
        } else if (is_character_selection(id)) {
            if (character_slot < 1 || character_slot > 5) {
                account.log(QStringLiteral("Character slot %1 is not 1 to 5: login stopped")
                        .arg(character_slot));
                return false;
            }
            const int wanted = character_slot - 1;
            if (game.read_select_state() == wanted) {
                account.wait_ms(200);
                input.tap(screen::kStartGame, 2);
            } else {
                input.tap_and_wait(screen::character_row(wanted), 1000);
            }
        } else {
            // A last step whose reads failed is done again once the connection is back.
            if (!chat_done && !bag.chat_re_off()) {
                account.wait_ms(1000);
                continue;
            }
            chat_done = true;
            if (bag.bag_check() == Bag::Found::ReadFailed) {
                account.wait_ms(1000);
                continue;
            }
            if (account.stopped())
                return stopped();
            return true;
        }
    }
}

void Login::logout_game()
{
    spot.leave();
    account.status(StatusKey::Status, QStringLiteral("Logout"));
    windows.check_ui_windows();
    for (int tries = 0; tries < 3 && !account.stopped(); ++tries) {
        windows.open_from_menu(screen::kMenuLogout, 6000);
        const int id = game.read_map_id();
        if (is_server_selection(id) || is_character_selection(id)) {
            login_game();
            return;
        }
    }
}

void Login::check_game_closed()
{
    if (game_check_timer.elapsed_ms() <= kGameCheckRateMs && !check_now)
        return;
    check_now = false;
    game_check_timer.restart();
    if (link.is_game_running())
        return;
    if (account.auto_login_on()) {
        login_game();
    } else {
        account.status(StatusKey::Status, QStringLiteral("Game closed"));
        account.wait_ms(500);
    }
}
