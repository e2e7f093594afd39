// The bot's cost for one character refresh plus one full window check with nothing open,
// against the same memory-server reads made through the raw Qz calls in the same run.
//
// The bot's waits (fourteen 50 ms waits and one more per window check) run on a virtual
// clock, so the figures hold the reads and the bot's own work only; the waited time is
// printed apart. Run by hand: bot_e2e_bench [passes]

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bot_rig.h"
#include "memserver/fake_memory_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDevice = 95;  // memory-server ports 30400..30499

std::uint32_t offset(const char* key)
{
    return static_cast<std::uint32_t>(
        std::strtoul(webservice::StandInService::default_game_data().at(key).c_str(), nullptr, 16));
}

// The reads refresh_character and check_ui_windows make, as raw calls.
class RawReads {
public:
    explicit RawReads(const Dunmarrow::Connection& c)
        : socket_(c.socket), handle_(c.process_handle), base_(c.libmain_base),
          character_(static_cast<std::int32_t>(base_ + offset("add_character"))),
          posmap_(static_cast<std::int32_t>(base_ + offset("add_posmap"))),
          idmap_(base_ + offset("add_idmap")), chat_(base_ + offset("add_chat")),
          refine_popup_(static_cast<std::int32_t>(base_ + offset("add_popup_tinhche")))
    {
    }

    void refresh_character()
    {
        char name[100];
        std::int32_t value = 0;
        chain(character_, 0, name, sizeof name);
        chain(character_, 14, &value, 4);
        std::int32_t n = 0;
        QzReadProcessMemory(socket_, handle_, idmap_, &value, 4, &n);
        chain(posmap_, 172, &value, 4);
        chain(posmap_, 176, &value, 4);
    }

    void check_ui_windows()
    {
        static const int flags[] = {80, 68, 168, 384, 148, 0, 332, 32, 344, 240, 208, 328, 40, 28};
        std::uint8_t open = 0;
        for (int flag : flags)
            chain(static_cast<std::int32_t>(chat_ + static_cast<std::uint32_t>(flag)), 4, &open, 1);
        std::int32_t popup = 0;
        chain(refine_popup_, 8, &popup, 4);
        for (int round = 0; round < 5; ++round)
            chain(static_cast<std::int32_t>(chat_ + 40), 4, &open, 1);
    }

private:
    void chain(std::int32_t at, std::int32_t last, void* out, std::int32_t size)
    {
        std::int32_t n = 0;
        QzReadDataPointer(socket_, handle_, at, {last}, out, size, &n);
    }

    QzSocket socket_;
    std::int32_t handle_;
    std::uint32_t base_;
    std::int32_t character_;
    std::int32_t posmap_;
    std::uint32_t idmap_;
    std::uint32_t chat_;
    std::int32_t refine_popup_;
};

std::size_t server_requests(memserver::FakeMemoryServer& server)
{
    std::size_t n = 0;
    for (int command = 0; command < 256; ++command)
        n += server.request_count(static_cast<std::uint8_t>(command));
    return n;
}

template <typename F>
double best_microseconds_per_pass(int passes, F&& pass)
{
    // The best of five batches: the least disturbed by the rest of the machine.
    double best = 1e30;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = Clock::now();
        for (int i = 0; i < passes; ++i)
            pass();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        best = std::min(best, us / passes);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    bot_e2e::BotRig rig;
    gamesim::InstanceOptions options;
    options.number = kDevice;
    gamesim::Instance& instance = rig.add_instance_in_world(options);
    Dunmarrow& bot = rig.attached_bot(kDevice);
    RawReads raw(bot.connection());
    memserver::FakeMemoryServer& server = instance.memory_server();

    const auto bot_pass = [&] {
        bot.refresh_character();
        bot.check_ui_windows();
    };
    const auto raw_pass = [&] {
        raw.refresh_character();
        raw.check_ui_windows();
    };
    bot_pass();  // the first pass sends the statuses; later ones only read
    raw_pass();

    // What one pass costs in requests, adb commands and waited (virtual) time.
    const std::size_t calls_before = rig.sim.calls().size();
    std::size_t before = server_requests(server);
    const int64_t waited_before = rig.clock->now_ms();
    bot_pass();
    const std::size_t bot_requests = server_requests(server) - before;
    const int64_t bot_waited = rig.clock->now_ms() - waited_before;
    const std::size_t bot_adb = rig.sim.calls().size() - calls_before;
    before = server_requests(server);
    raw_pass();
    const std::size_t raw_requests = server_requests(server) - before;

    const double bot_us = best_microseconds_per_pass(passes, bot_pass);
    const double raw_us = best_microseconds_per_pass(passes, raw_pass);

    std::printf("one refresh_character + one check_ui_windows pass, nothing open, %d passes x 5\n",
                passes);
    std::printf("  bot:  %8.1f us per pass  (%zu memory-server requests, %zu adb commands,"
                " %lld ms of waits on the virtual clock, not in the time)\n",
                bot_us, bot_requests, bot_adb, static_cast<long long>(bot_waited));
    std::printf("  raw:  %8.1f us per pass  (%zu memory-server requests)\n", raw_us, raw_requests);
    std::printf("  bot / raw: %.2f (target at most 1.20)\n", bot_us / raw_us);
    return 0;
}
