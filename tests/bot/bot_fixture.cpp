#include "bot_fixture.h"

#include <QDir>
#include <QLockFile>
#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "device/ini.h"
#include "device/settings_access.h"
#include "device/process_paths.h"
#include "platform/desktop_windows.h"
#include "service/account_token.h"
#include "service/service_client.h"
#include "service_test_env.h"
#include "test_support/environment.h"
#include "test_support/timing.h"

namespace fs = std::filesystem;

namespace bot_test {
namespace {

// Each dereferenced pointer gets a fresh block of this size, so the first block is at 0x90000000
// and the second at 0x90004000.
constexpr uint32_t kBlockSize = 0x4000;
constexpr uint32_t kLdPlayerPid = 6236;

const webservice::TlsFiles& tls() { return service_test::tls(); }
const webservice::RsaKeyPair& keys() { return service_test::service_keys(); }

// The game of the running test: the bot announces the port it deploys to on Qt's debug
// output, just before it connects.
SimGame* g_game = nullptr;
// Every message is passed on to this handler, and TearDown reinstalls it.
QtMessageHandler g_previous_handler = nullptr;

void announce_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static const QString prefix = QStringLiteral("qzport: ");
    // A message "qzport: 5123" starts a server on port 5123; any other message is only forwarded.
    if (g_game && message.startsWith(prefix))
        g_game->serve_on(static_cast<uint16_t>(message.mid(prefix.size()).toUInt()));
    if (g_previous_handler)
        g_previous_handler(type, context, message);
}

}  // namespace

// A random start keeps programs launched together from all probing 20 first. The search wraps
// around: with start 95 it tries 115, 116, 117, then 20, 21 and so on. tryLock(0) does not wait.
// The lock lives in a static, so later calls return the same number until the program exits.
int leased_device_number()
{
    static std::unique_ptr<QLockFile> lease;
    static int number = 0;
    if (lease)
        return number;
    // Above the window's tests' rows (1 to 12), below the system's ephemeral ports.
    constexpr int kFirst = 20;
    constexpr int kCount = 98;
    const int start = Dunmarrow::random_int(0, kCount - 1);
    for (int i = 0; i < kCount; ++i) {
        const int candidate = kFirst + (start + i) % kCount;
        auto lock = std::make_unique<QLockFile>(
            QDir::temp().filePath(QStringLiteral("velmora-test-device-%1.lock").arg(candidate)));
        if (lock->tryLock(0)) {
            lease = std::move(lock);
            number = candidate;
            return number;
        }
    }
    // The failure is recorded without stopping the test, and the fixture still gets a number.
    // Because lease stays empty, the next call searches again.
    ADD_FAILURE() << "every device number from 20 to 117 is held by another test program";
    return kFirst + start;
}

// Moves on at once: a yield here would hand every step's time slice to other programs, and
// a long wait in small steps would take minutes on a busy machine.
void FakeClock::sleep_ms(int ms)
{
    // on_sleep runs after time has moved on, so a hook sees the new now_ms and can change the fake
    // world between the bot's waits.
    now_ += ms;
    if (on_sleep)
        on_sleep();
}

SimGame::SimGame() = default;
SimGame::~SimGame()
{
    // This also stops servers that a later deployment has already stopped.
    for (auto& server : servers_)
        server->stop();
}

void SimGame::serve_on(uint16_t port)
{
    // A deployment ends the instance's old server first ("pkill tovo"): one left listening
    // would take the port when the bot draws the same one again.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& server : servers_)
            server->stop();
    }
    // The old servers are stopped and none replaces them, so servers_started does not grow.
    if (refuse_servers)
        return;
    // The launcher process is always listed; the game process and libmain module appear only when
    // their flags allow.
    auto server = std::make_unique<memserver::FakeMemoryServer>();
    if (with_process)
        server->add_process(kGamePid, "com.korvath.zenq");
    server->add_process(100, "com.android.launcher3");
    if (with_module)
        server->add_module(kGamePid, kLibmainBase, 0x2000000, "libmain.so");
    std::lock_guard<std::mutex> lock(mutex_);
    // Writes are replayed in order, so later writes to an address win, just as on the older
    // servers. The lock is held from here until the server is registered, so a concurrent write()
    // cannot fall between the replay and the push and be missed.
    for (const auto& [address, bytes] : writes_)
        server->write_bytes(kGamePid, address, bytes.data(), bytes.size());
    // A failed start is only logged. The server is still kept, so latest_server and
    // servers_started count it.
    if (!server->start(port))
        std::cerr << "fake memory server: port " << port << " is taken" << std::endl;
    servers_.push_back(std::move(server));
}

int SimGame::servers_started() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts every server made, including stopped ones.
    return static_cast<int>(servers_.size());
}

memserver::FakeMemoryServer& SimGame::latest_server()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The servers are held by unique_ptr, so the reference survives later pushes. At least one
    // server must exist.
    return *servers_.back();
}

void SimGame::write(uint32_t address, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lock(mutex_);
    // The write is recorded and applied to the live servers under one lock, so servers started
    // later receive it as well.
    writes_.emplace_back(address, std::vector<uint8_t>(bytes, bytes + size));
    for (auto& server : servers_)
        server->write_bytes(kGamePid, address, data, size);
}

void SimGame::write_text(uint32_t address, const std::string& text)
{
    std::string zeroed = text;
    // The terminator ends the string for a C-string reader: "Mirel" writes 6 bytes.
    zeroed.push_back('\0');
    write(address, zeroed.data(), zeroed.size());
}

uint32_t SimGame::read_u32(uint32_t address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the newest server is read.
    return servers_.back()->read_u32(kGamePid, address);
}

uint32_t SimGame::block_at(uint32_t pointer_address)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = pointers_.find(pointer_address);
        if (it != pointers_.end())
            return it->second;
    }
    // The first lookup and the insert take the lock separately, because write_u32 below takes the
    // same non-recursive mutex.
    const uint32_t block = next_block_;
    next_block_ += kBlockSize;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pointers_[pointer_address] = block;
    }
    // The block's address is stored at the pointer, so a reader that dereferences it lands in the
    // block. Because this goes through write(), servers started later see it too.
    write_u32(pointer_address, block);
    return block;
}

// With an empty chain the address is direct and no pointer is written. With chain {172}, offset
// 0x100 and a first-used block, the pointer sits at 0x80000100, holds 0x90000000, and the result
// is 0x900000AC. Each further element dereferences once more. A negative addend wraps in uint32
// arithmetic, which amounts to subtraction.
uint32_t SimGame::address(uint32_t offset, int32_t addend, const std::vector<int32_t>& chain)
{
    uint32_t at = kLibmainBase + offset + static_cast<uint32_t>(addend);
    if (chain.empty())
        return at;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        at = block_at(at) + static_cast<uint32_t>(chain[i]);
    return block_at(at) + static_cast<uint32_t>(chain.back());
}

void BotTest::SetUp()
{
    account_token.clear();
    work_dir = std::make_unique<test_support::TempDir>();
    previous_dir_ = fs::current_path().string();
    // Relative paths such as settings/settings.ini now land inside this test's own folder.
    fs::current_path(work_dir->path());
    fake = std::make_unique<test_support::FakePrograms>();

    // An LDPlayer folder of the test's own, for the instances' configuration files.
    const std::string ld = work_dir->file("LDPlayer");
    fs::create_directories(ld + "/vms/config");
    for (const char* name : {"dnconsole.exe", "adb.exe"})
        fs::copy_file(test_support::fake_tool(name), ld + "/" + name);
    // The globals are saved here so TearDown can restore them for the next test.
    saved_adb_dir_ = adb_dir;
    saved_dnconsole_ = dnconsole_path;
    adb_dir = test_support::fake_tools_dir() + "/";
    dnconsole_path = ld + "/dnconsole.exe";
    const char* path = std::getenv("PATH");
    saved_path_env_ = path ? path : "";
    // The fake tools come first on PATH, so programs looked up by name resolve to them.
    test_support::set_env("PATH", test_support::path_with_first(test_support::fake_tools_dir()));

    service = std::make_unique<webservice::StandInService>(tls(), keys().private_key_pem);
    service->add_account("alice", "wonderland");
    for (const auto& s : service->client_settings(tls().ca_cert_file))
        write_setting(s.section, s.key, s.value);

    clock = std::make_shared<FakeClock>();
    // g_game is set before the handler is installed, so no announcement arrives without a game to
    // serve it.
    g_game = &game;
    g_previous_handler = qInstallMessageHandler(announce_handler);
    // By default, tests see a 1067 by 600 screen with the game in focus.
    screen(1067, 600);
    focus("  mCurrentFocus=Window{5e1 u0 com.korvath.zenq/com.korvath.zenq.GameMain}");
}

void BotTest::TearDown()
{
    // The bot is stopped first, while the fake programs, the service and the handler it may still
    // use are present.
    if (bot_)
        bot_->set_stop(true);
    bot_.reset();
    qInstallMessageHandler(g_previous_handler);
    g_game = nullptr;
    window_.reset();
    service.reset();
    fake.reset();
    adb_dir = saved_adb_dir_;
    dnconsole_path = saved_dnconsole_;
    test_support::set_env("PATH", saved_path_env_);
    // The working directory is restored before the folder is removed.
    fs::current_path(previous_dir_);
    work_dir.reset();
    account_token.clear();
}

ServiceDeployment BotTest::deployment() const
{
    return {service->base_url(), service->messenger_api_base(), keys().public_key_base64};
}

Dunmarrow& BotTest::bot()
{
    if (bot_)
        return *bot_;
    // EXPECT_EQ keeps going on failure, so the bot is made even if login fails.
    EXPECT_EQ(ServiceClient(deployment()).login("alice", "wonderland"), "OK");
    bot_ = std::make_unique<Dunmarrow>(deployment());
    bot_->set_device(device, device_number);
    bot_->set_wait_clock(clock);
    QObject::connect(bot_.get(), &Dunmarrow::botLoggerUpdate,
                     [this](const QString& line) { logs << line; });
    QObject::connect(bot_.get(), &Dunmarrow::botStatusUpdate,
                     [this](const QString& key, const QString& value) {
                         statuses.emplace_back(key, value);
                     });
    bot_->load_layout();
    return *bot_;
}

void BotTest::write_setting(const std::string& section, const std::string& key,
                            const std::string& value)
{
    // ASSERT_TRUE here returns only from this helper, not from the calling test.
    ASSERT_TRUE(ini_write("settings/settings.ini", section, key, value));
}

void BotTest::write_account(const std::string& key, const std::string& value)
{
    // Accounts are keyed by the escaped device name.
    const std::string group = settings_escaped_name(device).toStdString();
    ASSERT_TRUE(ini_write("settings/devices.ini", group, key, value));
}

void BotTest::show_ld_instance()
{
    const std::string name = device.toStdString();
    // The instance is listed under the device's name, netstat shows a listener, and adb lists
    // kSerial as a device. Each rule maps a command to its output file.
    fake->add_file("list2.txt", "1," + name + ",197398,263184,1,6236,512,1067,600,240\r\n");
    fake->add_file(
        "netstat.txt",
        "  TCP    127.0.0.1:5559         0.0.0.0:0              LISTENING       512\r\n");
    fake->add_file("devices.txt", std::string("List of devices attached\r\n") + kSerial +
                                      "\tdevice\r\n");
    fake->add_rule("dnconsole list2", {"stdout_file=list2.txt"});
    fake->add_rule("netstat -ano", {"stdout_file=netstat.txt"});
    fake->add_rule("adb devices", {"stdout_file=devices.txt"});
    // Calling again keeps the existing window.
    if (!window_)
        window_ = std::make_unique<test_support::StandInWindow>("LDPlayerMainFrame", name,
                                                                 kLdPlayerPid);
}

void BotTest::hide_ld_instance()
{
    // Only the window goes; the list, netstat and adb rules stay in place.
    window_.reset();
}

void BotTest::connect()
{
    show_ld_instance();
    bot().connect_emulator();
    ASSERT_EQ(bot().connection().serial, QString::fromUtf8(kSerial));
}

void BotTest::focus(const std::string& line)
{
    // A later call replaces the file, and the rule matches any dumpsys window command.
    fake->add_file("focus.txt", line + "\n");
    fake->add_rule(std::string("adb -s ") + kSerial + " shell dumpsys window*",
                   {"stdout_file=focus.txt"});
}

void BotTest::screen(int width, int height)
{
    fake->add_file("wm.txt",
                   "Physical size: " + std::to_string(width) + "x" + std::to_string(height) + "\n");
    fake->add_rule(std::string("adb -s ") + kSerial + " shell wm size", {"stdout_file=wm.txt"});
}

void BotTest::attach()
{
    connect();
    bot().attach_game_process();
    const Dunmarrow::Connection c = bot().connection();
    ASSERT_NE(c.socket, 0u);
    ASSERT_EQ(c.game_pid, kGamePid);
    ASSERT_EQ(c.libmain_base, kLibmainBase);
    // The server runs on a thread of its own; its adb call may still be on the way and
    // would land in a test's calls after it cleared them.
    const auto start = test_support::Clock::now();
    const auto server_started = [this] {
        for (const std::string& line : fake->call_lines())
            if (line.find("shell /data/local/tmp/tovo") != std::string::npos)
                return true;
        return false;
    };
    // Polls in real time every 5 ms, for at most 60 s.
    while (!server_started() && test_support::ms_since(start) < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server_started());
}

uint32_t BotTest::offset(const char* key) const
{
    const auto data = webservice::StandInService::default_game_data();
    // Offsets are delivered as hex strings. at() throws if the key is absent.
    return static_cast<uint32_t>(std::stoul(data.at(key), nullptr, 16));
}

uint32_t BotTest::at(const char* key, int32_t addend, const std::vector<int32_t>& chain)
{
    return game.address(offset(key), addend, chain);
}

void BotTest::place(int32_t id, int x, int y)
{
    set_map(id);
    // x and y sit 172 and 176 bytes into the block that the posmap pointer leads to.
    game.write_u32(at("add_posmap", 0, {172}), static_cast<uint32_t>(x));
    game.write_u32(at("add_posmap", 0, {176}), static_cast<uint32_t>(y));
}

std::vector<std::string> BotTest::inputs() const
{
    std::vector<std::string> out;
    for (const auto& call : fake->calls()) {
        // Only the first "shell input" in a call counts, and the words after it are joined with
        // spaces: {"adb","-s",serial,"shell","input","tap","10","40"} becomes "tap 10 40".
        for (size_t i = 0; i + 1 < call.size(); ++i) {
            if (call[i] == "shell" && call[i + 1] == "input") {
                std::string line;
                for (size_t j = i + 2; j < call.size(); ++j)
                    line += (line.empty() ? "" : " ") + call[j];
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> BotTest::adb_lines(const std::string& containing) const
{
    std::vector<std::string> out;
    for (const std::string& line : fake->call_lines()) {
        if (line.find(containing) != std::string::npos)
            out.push_back(line);
    }
    return out;
}

int BotTest::count_log(const QString& line) const { return logs.count(line); }

std::vector<std::pair<QString, QString>> BotTest::statuses_of(const QString& key) const
{
    std::vector<std::pair<QString, QString>> out;
    for (const auto& s : statuses) {
        if (s.first == key)
            out.push_back(s);
    }
    return out;
}

std::string tap_at(int x, int y)
{
    // y is shifted up by 30 before scaling, so tap_at(100, 130) gives about "tap 100 100".
    return "tap " + std::to_string(static_cast<int>(1067 * (x / 1067.0))) + " " +
           std::to_string(static_cast<int>(600 * ((y - 30) / 600.0)));
}

}  // namespace bot_test
