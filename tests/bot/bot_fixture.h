#pragma once
// A bot in a working folder of its own, against the fake adb and consoles, a stand-in
// service, and simulated game memory served by fake memory servers on the ports the bot
// chooses.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bot/dunmarrow.h"
#include "memserver/fake_memory_server.h"
#include "test_support/fake_program.h"
#include "told_lines.h"
#include "test_support/stand_in_window.h"
#include "webservice/stand_in_service.h"

namespace bot_test {

constexpr uint32_t kGamePid = 3377;
constexpr uint32_t kLibmainBase = 0x80000000;
constexpr const char* kSerial = "127.0.0.1:5559";

// Waits that only move this clock on, so long bot waits take no time.
class FakeClock : public WaitClock {
public:
    int64_t now_ms() const override { return now_; }
    void sleep_ms(int ms) override;
    // A held wait takes one step of fake time, so a test can release it from on_sleep.
    void sleep_until(PauseSignal&, const std::function<bool()>& done, int) override
    {
        if (!done())
            sleep_ms(10);
    }
    void advance(int64_t ms) { now_ += ms; }
    // Called after every sleep (on the sleeping thread).
    std::function<void()> on_sleep;

private:
    std::atomic<int64_t> now_{1000000};
};

// The game's memory, written through every memory server that serves it (those started
// later get it too).
class SimGame {
public:
    SimGame();
    ~SimGame();

    // A server for a port the bot announced.
    void serve_on(uint16_t port);
    int servers_started() const;
    memserver::FakeMemoryServer& latest_server();
    bool with_module = true;
    bool with_process = true;
    bool refuse_servers = false;  // the instance's side is gone: no server starts there

    void write(uint32_t address, const void* data, size_t size);
    void write_u32(uint32_t address, uint32_t value) { write(address, &value, 4); }
    void write_u8(uint32_t address, uint8_t value) { write(address, &value, 1); }
    void write_text(uint32_t address, const std::string& text);
    uint32_t read_u32(uint32_t address);

    // The address a reader reaches: libmain + offset + addend, directly or along the chain
    // (pointer blocks are made on first use and shared by every chain through them).
    uint32_t address(uint32_t offset, int32_t addend, const std::vector<int32_t>& chain);

private:
    uint32_t block_at(uint32_t pointer_address);

    mutable std::mutex mutex_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes_;
    std::map<uint32_t, uint32_t> pointers_;
    uint32_t next_block_ = 0x90000000;
    std::vector<std::unique_ptr<memserver::FakeMemoryServer>> servers_;
};

// A device number, 20 to 117, that no other test program running now holds: its bots
// would draw memory-server ports from the same range and reach this program's games.
// Held until the program ends.
int leased_device_number();

class BotTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bot for Wexa(<number>), made on first use so that settings written before count.
    Dunmarrow& bot();
    void destroy_bot() { bot_.reset(); }
    ServiceDeployment deployment() const;
    void write_setting(const std::string& section, const std::string& key,
                       const std::string& value);
    void write_account(const std::string& key, const std::string& value);

    // LDPlayer has the instance's window, lists it and adb knows its serial kSerial.
    void show_ld_instance();
    void hide_ld_instance();
    void connect();
    // The focus line `dumpsys window` gives.
    void focus(const std::string& line);
    // The screen size `wm size` gives.
    void screen(int width, int height);
    // Connected and attached to the simulated game.
    void attach();

    // The game's values at the delivered offsets.
    uint32_t offset(const char* key) const;
    uint32_t at(const char* key, int32_t addend = 0, const std::vector<int32_t>& chain = {});
    void set_map(int32_t id) { game.write_u32(at("add_idmap"), static_cast<uint32_t>(id)); }
    // The character on map `id` at (x, y).
    void place(int32_t id, int x, int y);

    // adb input commands, as "tap x y" / "swipe ..." / "text ..." in order.
    std::vector<std::string> inputs() const;
    std::vector<std::string> adb_lines(const std::string& containing) const;
    int count_log(const QString& line) const;
    int times_told(const QString& line) const { return bot_test::times_told(logs, line); }
    std::vector<std::pair<QString, QString>> statuses_of(const QString& key) const;

    std::unique_ptr<test_support::TempDir> work_dir;
    std::unique_ptr<test_support::FakePrograms> fake;
    std::unique_ptr<webservice::StandInService> service;
    std::shared_ptr<FakeClock> clock;
    SimGame game;
    // Test programs run side by side: each bot draws its memory-server ports from a range
    // of its own (below the system's ephemeral ports), whatever its name.
    int device_number = leased_device_number();
    QString device = QStringLiteral("Wexa(1)");
    QStringList logs;
    std::vector<std::pair<QString, QString>> statuses;

private:
    std::unique_ptr<Dunmarrow> bot_;
    std::string previous_dir_;
    std::string saved_adb_dir_;
    std::string saved_dnconsole_;
    std::string saved_path_env_;
    std::unique_ptr<test_support::StandInWindow> window_;
};

// The adb tap that a reference point becomes on a 1067 by 600 screen (fractions
// truncated, so a point may move by a pixel).
std::string tap_at(int x, int y);

}  // namespace bot_test
