#include "bot_rig.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "device/ini.h"
#include "device/settings_access.h"
#include "service/account_token.h"
#include "service/service_client.h"
#include "webservice/shared_test_keys.h"

namespace fs = std::filesystem;

namespace bot_e2e {

using webservice::shared_service_keys;
using webservice::shared_test_tls;

// Direct connections run the lambdas on the emitting thread, so every access to logs_ and
// statuses_ goes through mutex_; the recorder has to stay alive for as long as the bot may emit.
BotRecorder::BotRecorder(Dunmarrow& bot)
{
    QObject::connect(
        &bot, &Dunmarrow::botLoggerUpdate, &bot,
        [this](const QString& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            logs_ << line;
        },
        Qt::DirectConnection);
    QObject::connect(
        &bot, &Dunmarrow::botStatusUpdate, &bot,
        [this](const QString& key, const QString& value) {
            std::lock_guard<std::mutex> lock(mutex_);
            statuses_.emplace_back(key, value);
        },
        Qt::DirectConnection);
}

// Values come back in the order the bot emitted them; the list is empty when the key was never
// reported.
QStringList BotRecorder::statuses_of(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList out;
    for (const auto& [k, value] : statuses_) {
        if (k == key)
            out << value;
    }
    return out;
}

// The count itself is bot_test::times_told over the recorded lines, taken under the lock so a line
// arriving meanwhile cannot change the list being read.
int BotRecorder::times_told(const QString& line) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bot_test::times_told(logs_, line);
}

// A line counts once however often `text` appears in it; matching is by substring.
int BotRecorder::count_logs(const QString& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const QString& line : logs_)
        n += line.contains(text) ? 1 : 0;
    return n;
}

// previous_dir_ is captured in the initializer, before the working folder changes, so the
// destructor can go back to it.
BotRig::BotRig() : previous_dir_(fs::current_path().string())
{
    // A token left over from an earlier rig would otherwise reach this rig's bots.
    account_token.clear();
    // From here on the relative settings paths resolve inside the temporary folder.
    fs::current_path(work_dir.path());
    sim.set_clock(clock);
    sim.install();
    service = std::make_unique<webservice::StandInService>(shared_test_tls(),
                                                           shared_service_keys().private_key_pem);
    service->add_account("alice", "wonderland");
    // These settings point the bots at this service and at the test CA file.
    for (const auto& s : service->client_settings(shared_test_tls().ca_cert_file))
        write_setting(s.section, s.key, s.value);
    // The default emulator; a test can change it afterwards with write_setting, as the Nox test
    // does.
    write_setting("settings", "Emulator", "LDPlayer");
}

BotRig::~BotRig()
{
    // Every bot is told to stop before any is destroyed.
    for (auto& bot : bots_)
        bot->set_stop(true);
    bots_.clear();
    service.reset();
    // The folder is restored only after the bots and the service are gone.
    fs::current_path(previous_dir_);
    account_token.clear();
}

void BotRig::write_setting(const std::string& section, const std::string& key,
                                 const std::string& value)
{
    // A failed write throws instead of leaving a test to run on missing settings.
    if (!ini_write("settings/settings.ini", section, key, value))
        throw std::runtime_error("cannot write settings/settings.ini");
}

void BotRig::write_account(int number, const std::string& key, const std::string& value)
{
    // The section is the same device name make_bot gives the bot, escaped the way the settings
    // code stores it.
    const QString device = QStringLiteral("Wexa(%1)").arg(number);
    if (!ini_write("settings/devices.ini", settings_escaped_name(device).toStdString(), key, value))
        throw std::runtime_error("cannot write settings/devices.ini");
}

void BotRig::write_training_map(int number, int slot, const std::string& name, int level, int x,
                                int y, const std::string& path)
{
    // Builds the key from slot and suffix: slot 2 with "_lvl" gives "Map 2_lvl", which is then
    // escaped and written under the account's section.
    const auto put = [&](const char* suffix, const std::string& value) {
        write_account(number,
                      settings_escaped_name(QStringLiteral("Map %1%2").arg(slot).arg(suffix))
                          .toStdString(),
                      value);
    };
    put("_name", name);
    put("_lvl", std::to_string(level));
    put("_posX", std::to_string(x));
    put("_posY", std::to_string(y));
    put("_MoveInMap", path);
}

gamesim::Instance& BotRig::add_instance(const gamesim::InstanceOptions& options)
{
    return sim.add_instance(options);
}

gamesim::Instance& BotRig::add_instance_in_world(gamesim::InstanceOptions options)
{
    // The options arrive by value, so forcing game_running changes only this copy.
    options.game_running = true;
    gamesim::Instance& instance = sim.add_instance(options);
    // A character that never reaches the world throws here instead of failing later in the test.
    if (!instance.enter_world())
        throw std::runtime_error("the simulated character did not reach the world");
    return instance;
}

Dunmarrow& BotRig::make_bot(int number)
{
    const ServiceDeployment deployment{service->base_url(), service->messenger_api_base(),
                                       shared_service_keys().public_key_base64};
    // A login that does not answer "OK" throws before any bot is built.
    if (ServiceClient(deployment).login("alice", "wonderland") != "OK")
        throw std::runtime_error("no login at the stand-in service");
    // The bots live in unique_ptrs, so the returned reference stays valid when bots_ grows.
    bots_.push_back(std::make_unique<Dunmarrow>(deployment));
    Dunmarrow& bot = *bots_.back();
    bot.set_device(QStringLiteral("Wexa(%1)").arg(number), number);
    bot.set_wait_clock(clock);
    // Each line is appended to logs before on_log sees it, so a hook can already find the line in
    // logs.
    QObject::connect(&bot, &Dunmarrow::botLoggerUpdate, [this](const QString& line) {
        logs << line;
        if (on_log)
            on_log(line);
    });
    QObject::connect(
        &bot, &Dunmarrow::botStatusUpdate,
        [this](const QString& key, const QString& value) { statuses.emplace_back(key, value); });
    // The layout is loaded after the connections, so its log lines and statuses are recorded too.
    bot.load_layout();
    return bot;
}

Dunmarrow& BotRig::attached_bot(int number)
{
    Dunmarrow& bot = make_bot(number);
    bot.connect_emulator();
    bot.attach_game_process();
    const Dunmarrow::Connection c = bot.connection();
    const gamesim::Instance& instance = sim.instance(number);
    // The attach counts only when serial, pid and library base match the simulator's instance and
    // the handle is not zero; any mismatch throws with the report.
    if (c.serial.toStdString() != instance.serial() || c.game_pid != instance.game_pid() ||
        c.process_handle == 0 || c.libmain_base != instance.library_base())
        throw std::runtime_error("the bot did not attach to " + instance.device_name() + "\n" +
                                 attach_report(bot));
    return bot;
}

std::string BotRig::attach_report(const Dunmarrow& bot) const
{
    const Dunmarrow::Connection c = bot.connection();
    std::string report = "serial \"" + c.serial.toStdString() + "\", game pid " +
                         std::to_string(c.game_pid) + ", libmain base " +
                         std::to_string(c.libmain_base) + "\nthe simulator answered:\n";
    const std::vector<std::string> heard = sim.calls();
    // Only the last twelve simulator calls are listed: with 20 calls the loop starts at index 8,
    // with 5 at index 0.
    for (std::size_t i = heard.size() > 12 ? heard.size() - 12 : 0; i < heard.size(); ++i)
        report += "  " + heard[i] + "\n";
    report += "the fake programs started:\n" +
              test_support::read_file(sim.fixtures_dir() + "/calls.log") +
              "relay failures:\n" +
              test_support::read_file(sim.fixtures_dir() + "/relay_failures.log") +
              "the bot logged:\n" + logs.join('\n').toStdString();
    return report;
}

std::map<QString, QString> BotRig::last_statuses() const
{
    std::map<QString, QString> last;
    // A later value overwrites an earlier one, so each key keeps its last.
    for (const auto& [key, value] : statuses)
        last[key] = value;
    return last;
}

QStringList BotRig::statuses_of(const QString& key) const
{
    QStringList out;
    for (const auto& [k, value] : statuses) {
        if (k == key)
            out << value;
    }
    return out;
}

int BotRig::count_calls_containing(const std::string& text) const
{
    int n = 0;
    // A call counts once however often `text` appears in it.
    for (const std::string& call : sim.calls())
        n += call.find(text) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace bot_e2e
