#pragma once
// A bot in a temporary working folder, driving simulated instances through the real code
// paths: fake-program processes for adb and the consoles, TCP to the instance's memory
// server, HTTPS to the stand-in service and messenger, real settings files. Failures to
// set it up throw std::runtime_error.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bot/dunmarrow.h"
#include "gamesim/simulator.h"
#include "simtime/simulated_time.h"
#include "test_support/fake_program.h"
#include "webservice/stand_in_service.h"
#include "../bot/told_lines.h"

namespace bot_e2e {

using simtime::SimulatedTime;

// Status and log lines of a bot on another thread.
class BotRecorder {
public:
    explicit BotRecorder(Dunmarrow& bot);
    QStringList statuses_of(const QString& key) const;
    int count_logs(const QString& text) const;
    // How often the bot said `line`, its folded repeats counted.
    int times_told(const QString& line) const;

private:
    mutable std::mutex mutex_;
    QStringList logs_;
    std::vector<std::pair<QString, QString>> statuses_;
};

class BotRig {
public:
    BotRig();
    ~BotRig();
    BotRig(const BotRig&) = delete;
    BotRig& operator=(const BotRig&) = delete;

    // Settings take effect for bots made afterwards.
    void write_setting(const std::string& section, const std::string& key,
                       const std::string& value);
    void write_account(int number, const std::string& key, const std::string& value);
    // The account's training map `slot` (1 to 5), under the key names the settings panel
    // writes ("Map 1_name", escaped).
    void write_training_map(int number, int slot, const std::string& name, int level, int x,
                            int y, const std::string& path = {});

    gamesim::Instance& add_instance(const gamesim::InstanceOptions& options);
    // An instance whose character is already in the game world.
    gamesim::Instance& add_instance_in_world(gamesim::InstanceOptions options);
    // The bot of Wexa(<number>), with the layout downloaded as its worker would.
    Dunmarrow& make_bot(int number);
    // Connected to the instance and attached to its game; throws when it did not attach.
    Dunmarrow& attached_bot(int number);

    // What the bot's connection holds, what the simulator and the fake programs saw and
    // what the bot logged: why an attach failed.
    std::string attach_report(const Dunmarrow& bot) const;

    // The last value of each status key, and every value of one key.
    std::map<QString, QString> last_statuses() const;
    QStringList statuses_of(const QString& key) const;
    int count_calls_containing(const std::string& text) const;

    test_support::TempDir work_dir;
    gamesim::Simulator sim;
    std::unique_ptr<webservice::StandInService> service;
    // The bots' and the games' time.
    std::shared_ptr<SimulatedTime> clock = std::make_shared<SimulatedTime>();
    QStringList logs;
    std::vector<std::pair<QString, QString>> statuses;
    std::function<void(const QString&)> on_log;

private:
    std::string previous_dir_;
    std::vector<std::unique_ptr<Dunmarrow>> bots_;
};

}  // namespace bot_e2e
