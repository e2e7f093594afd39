// Logging the account into the game world, leaving it, and noticing a closed game.

#include <QDebug>

#include <functional>
#include <limits>

#include "bot/dunmarrow.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"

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

bool Dunmarrow::login_game()
{
    emit_status(QStringLiteral("status"), QStringLiteral("Start Login"));
    const QString hours_text = read_setting(settings, setting_keys::time_to_stop);
    const int64_t budget = login_budget_ms(hours_text);
    const auto now = [this] { return active_ms(); };
    ActiveStopwatch total(now);
    ActiveStopwatch attempt_time(now);
    int attempt = 0;
    bool chat_done = false;
    using namespace setting_keys;

    const auto stopped = [&] {
        log(QStringLiteral("Time login: ") + QString::number(total.elapsed_ms() / 1000) +
            QStringLiteral(" sec"));
        return false;
    };
    const auto begin_attempt = [&] {
        server = account_setting(account::server.name, account::server.bot_default);
        subserver = account_setting(account::subserver.name, account::subserver.bot_default);
        bool ok = false;
        character_slot =
            account_setting(account::character_slot.name, account::character_slot.bot_default)
                .trimmed()
                .toInt(&ok);
        if (!ok)
            character_slot = 0;
        qDebug().noquote() << "TT: " + server + ", " + subserver + ", " +
                                  QString::number(character_slot);
        if (budget != 0 && total.elapsed_ms() > budget) {
            const QString hours = hours_text.trimmed();
            log(QStringLiteral("Can not login in total time"));
            send_notification("Can not login " + device_bytes + " in " + hours.toStdString() +
                              "h, auto has stopped for this id");
            // As the message says: no further login until the user starts the account again.
            end_auto(QStringLiteral("Can not login"),
                     QStringLiteral("Can not login in ") + hours +
                         QStringLiteral("h, auto has stopped for this id"));
            return false;
        }
        ++attempt;
        attempt_time.restart();
        return true;
    };

    if (stop)
        return stopped();
    if (!begin_attempt())
        return false;
    for (;;) {
        if (stop)
            return stopped();
        if (attempt_time.elapsed_ms() > kAttemptLimitMs) {
            log(QStringLiteral("Can not longin with number trying: ") + QString::number(attempt));
            start_game();
            wait_ms(20000);
            if (stop)
                return stopped();
            if (!begin_attempt())
                return false;
            continue;
        }
        log(QStringLiteral("--- Login ---"));
        log(QStringLiteral("server: ") + server + QStringLiteral(",sub: ") + subserver +
            QStringLiteral(",stt: ") + QString::number(character_slot));
        // An instance that cannot be reached keeps saying so.
        if (attach_failure != AttachFailure::Unreachable)
            emit_status(QStringLiteral("status"), QStringLiteral("Login"));
        connect_emulator();
        if (!is_game_running()) {
            start_game();
            wait_ms(20000);
        }
        const int id = read_map_id();
        if (id == -1) {
            wait_ms(1000);
        } else if (is_server_selection(id)) {
            if (!is_server_popup_open()) {
                tap(536, 300, 1);
                wait_ms(2000);
            } else {
                qDebug() << "select sub";
                for (int w = 1; w <= 12; ++w) {
                    if (subserver != QStringLiteral("Sub") + QString::number(w))
                        continue;
                    qDebug().noquote() << "current_sub: " + subserver;
                    tap(w % 2 == 1 ? 520 : 740, 200 + 65 * ((w - 1) / 2), 1);
                    wait_ms(1000);
                }
                if (is_server_full()) {
                    swipe(531, 339, 531, 339, 500);
                    wait_ms(500);
                }
            }
        } else if (is_character_selection(id)) {
            if (character_slot < 1 || character_slot > 5) {
                log(QStringLiteral("Character slot %1 is not 1 to 5: login stopped")
                        .arg(character_slot));
                return false;
            }
            const int wanted = character_slot - 1;
            if (read_select_state() == wanted) {
                wait_ms(200);
                tap(833, 555, 2);
            } else {
                tap(890, 164 + 58 * wanted, 1);
                wait_ms(1000);
            }
        } else {
            // A last step whose reads failed is done again once the connection is back.
            if (!chat_done && !chat_re_off()) {
                wait_ms(1000);
                continue;
            }
            chat_done = true;
            if (bag_check() == Found::ReadFailed) {
                wait_ms(1000);
                continue;
            }
            if (stop)
                return stopped();
            return true;
        }
    }
}

void Dunmarrow::logout_game()
{
    leave_training_point();
    emit_status(QStringLiteral("status"), QStringLiteral("Logout"));
    check_ui_windows();
    for (int tries = 0; tries < 3 && !stop; ++tries) {
        wait_ms(200);
        tap(54, 61, 1);
        wait_ms(500);
        tap(264, 589, 1);
        wait_ms(6000);
        const int id = read_map_id();
        if (is_server_selection(id) || is_character_selection(id)) {
            login_game();
            return;
        }
    }
}

void Dunmarrow::check_game_closed()
{
    if (game_check_timer.elapsed_ms() <= kGameCheckRateMs && !check_now)
        return;
    check_now = false;
    game_check_timer.restart();
    if (is_game_running())
        return;
    if (account_setting(setting_keys::account::auto_login.name,
                        setting_keys::account::auto_login.bot_default) == QLatin1String("1")) {
        login_game();
    } else {
        emit_status(QStringLiteral("status"), QStringLiteral("Game closed"));
        wait_ms(500);
    }
}
