// One refresh_character plus one check_ui_windows pass with nothing open, through the
// bot, beside the same memory-server reads made with the raw Qz calls on a connection of
// their own. The bot's waits run on a clock of their own, so only its own work is timed.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

#include "bot_fixture.h"
#include "memclient/qz.h"

namespace {

using namespace bot_test;

class BenchSetup : public BotTest {
public:
    void TestBody() override {}
    void start()
    {
        SetUp();
        attach();
        game.write_text(at("add_character", 0, {0}), "Mirel");
        game.write_u32(at("add_character", 0, {14}), 77);
        set_map(41);
        game.write_u32(at("add_posmap", 0, {172}), 120);
        game.write_u32(at("add_posmap", 0, {176}), 80);
        for (int flag : {80, 68, 168, 384, 148, 0, 332, 32, 344, 240, 208, 328, 40, 28})
            game.write_u8(at("add_chat", flag, {4}), 0);
        game.write_u32(at("add_popup_tinhche", 0, {8}), 0);
    }
    void finish() { TearDown(); }
    Dunmarrow& the_bot() { return bot(); }
    uint16_t server_port() { return game.latest_server().port(); }
    uint32_t offset_of(const char* key) const { return offset(key); }
};

BenchSetup& setup()
{
    static BenchSetup* s = [] {
        auto* created = new BenchSetup;
        created->start();
        return created;
    }();
    return *s;
}

void BM_BotRefreshAndWindowPass(benchmark::State& state)
{
    Dunmarrow& bot = setup().the_bot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bot.refresh_character());
        bot.check_ui_windows();
    }
}
BENCHMARK(BM_BotRefreshAndWindowPass)->Unit(benchmark::kMicrosecond);

// The same 25 requests: name, level, map id, x, y; fourteen window flags, the refine
// popup and five looks at the refine window's flag.
void BM_RawQzReads(benchmark::State& state)
{
    BenchSetup& s = setup();
    const QzSocket socket = QzServerConnect(s.server_port(), 1000);
    const int32_t handle = QzOpenProcess(socket, 0, false, kGamePid);
    const auto at = [&](const char* key, int32_t addend) {
        return static_cast<int32_t>(kLibmainBase + s.offset_of(key) +
                                    static_cast<uint32_t>(addend));
    };
    const int32_t character = at("add_character", 0);
    const int32_t posmap = at("add_posmap", 0);
    const uint32_t map = static_cast<uint32_t>(at("add_idmap", 0));
    const int32_t popup = at("add_popup_tinhche", 0);
    const int32_t refine = at("add_chat", 40);
    std::vector<int32_t> windows;
    for (int w : {80, 68, 168, 384, 148, 0, 332, 32, 344, 240, 208, 328, 40, 28})
        windows.push_back(at("add_chat", w));
    char text[100];
    int32_t value = 0;
    uint8_t flag = 0;
    int32_t got = 0;
    for (auto _ : state) {
        QzReadDataPointer(socket, handle, character, {0}, text, sizeof text, &got);
        QzReadDataPointer(socket, handle, character, {14}, &value, 4, &got);
        QzReadProcessMemory(socket, handle, map, &value, 4, &got);
        QzReadDataPointer(socket, handle, posmap, {172}, &value, 4, &got);
        QzReadDataPointer(socket, handle, posmap, {176}, &value, 4, &got);
        for (int32_t window : windows)
            QzReadDataPointer(socket, handle, window, {4}, &flag, 1, &got);
        QzReadDataPointer(socket, handle, popup, {8}, &value, 4, &got);
        for (int round = 0; round < 5; ++round)
            QzReadDataPointer(socket, handle, refine, {4}, &flag, 1, &got);
        benchmark::DoNotOptimize(value);
    }
    QzServerCloseConnection(socket);
}
BENCHMARK(BM_RawQzReads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    setup().finish();
    return 0;
}
