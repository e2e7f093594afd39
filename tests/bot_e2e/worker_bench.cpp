// Many game workers training against simulated instances in one process: the bot side's
// CPU (the workers' threads, read from /proc/self/task; the simulator's threads are left
// out) and that of the adb children they start, the resident memory the workers add, a
// paused worker's CPU, and
// the longest time the owner thread's event loop did not turn while the workers started,
// ran, paused and stopped. Run by hand: bot_e2e_worker_bench [workers] [seconds] [dropped]
// `dropped`: the service drops the first that many game-data requests without an answer;
// the accounts that never hunt are counted.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bot/game_worker.h"
#include "bot_rig.h"
#include "service/service_client.h"
#include "webservice/shared_test_keys.h"

namespace {

// Memory-server ports 22900..27899: below the ephemeral ports, shared only with tests/bot,
// which does not run beside the benchmark.
constexpr int kFirstDevice = 20;
const gamesim::MapPoint kPoint{120, 112};

// The fields of a /proc stat file from the state on (field 3); empty when the thread or
// process has ended meanwhile.
std::vector<std::string> stat_fields(const std::string& path)
{
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')');
    std::vector<std::string> fields;
    if (name_end == std::string::npos)
        return fields;
    std::istringstream words(line.substr(name_end + 1));
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

// user + system ticks (fields 14 and 15) in seconds; 0 for fields of an ended task.
double cpu_seconds_of(const std::vector<std::string>& fields)
{
    if (fields.size() < 13)
        return 0;
    const long ticks = std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of this process's threads named `name` (Qt names a QThread by its class).
double thread_cpu_seconds(const std::string& name, int* threads = nullptr)
{
    double total = 0;
    if (threads)
        *threads = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string thread_name;
        if (!std::getline(comm, thread_name) || thread_name != name)
            continue;
        if (threads)
            ++*threads;
        total += cpu_seconds_of(stat_fields(task + "/stat"));
    }
    ::closedir(dir);
    return total;
}

// CPU seconds of this process's child processes: the adb and console programs the workers
// start (the simulator and the service run in this process). Those collected count through
// the system's tally, those still running through /proc; one that is collected between the
// two reads is counted twice, which a difference over many seconds hardly sees.
double children_cpu_seconds()
{
    double total = 0;
    const std::string parent = std::to_string(::getpid());
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const std::vector<std::string> fields =
                stat_fields(std::string("/proc/") + e->d_name + "/stat");
            if (fields.size() > 1 && fields[1] == parent)
                total += cpu_seconds_of(fields);
        }
        ::closedir(proc);
    }
    rusage collected{};
    ::getrusage(RUSAGE_CHILDREN, &collected);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return total + seconds(collected.ru_utime) + seconds(collected.ru_stime);
}

double rss_mb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

double thread_cpu_ms()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The longest gap between two turns of the owner thread's event loop, and the CPU the
// owner thread itself used in it (the rest is waiting for a core).
struct Stall {
    qint64 ms = 0;
    double cpu_ms = 0;
};

// Turns the event loop for `ms`; the first gap measured starts at `since`.
void spin(int ms, Stall& longest, QElapsedTimer& since, double& cpu_since)
{
    QElapsedTimer total;
    total.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 gap = since.restart();
        const double cpu = thread_cpu_ms();
        if (gap > longest.ms)
            longest = {gap, cpu - cpu_since};
        cpu_since = cpu;
    } while (total.elapsed() < ms);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int workers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int dropped = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;

    bot_e2e::BotRig rig;
    // Workers and games on the wall clock: the figures are real time.
    rig.sim.set_clock(std::make_shared<gamesim::Clock>());
    for (int i = 0; i < workers; ++i) {
        const int number = kFirstDevice + i;
        gamesim::InstanceOptions o;
        o.number = number;
        o.character.level = 57;
        o.character.map_id = 2;
        o.character.pos_x = kPoint.x;
        o.character.pos_y = kPoint.y;
        rig.add_instance_in_world(o);
        rig.write_training_map(number, 1, "Devias 2", 50, kPoint.x, kPoint.y);
    }
    const ServiceDeployment deployment{rig.service->base_url(), rig.service->messenger_api_base(),
                                       webservice::shared_service_keys().public_key_base64};
    if (ServiceClient(deployment).login("alice", "wonderland") != "OK") {
        std::fprintf(stderr, "no login at the stand-in service\n");
        return 1;
    }

    if (dropped > 0)
        rig.service->set_fault("/korvath/get-game-data/", webservice::Reply::dropped(), dropped);

    Stall start_gap, run_gap, pause_gap, stop_gap;
    QElapsedTimer turn;
    turn.start();
    double turn_cpu = thread_cpu_ms();
    const double rss_before = rss_mb();
    std::vector<std::unique_ptr<GameWorker>> pool;
    QElapsedTimer phase;
    phase.start();
    qint64 longest_construction = 0;
    qint64 longest_thread_start = 0;
    for (int i = 0; i < workers; ++i) {
        QElapsedTimer step;
        step.start();
        pool.push_back(std::make_unique<GameWorker>(QStringLiteral("Wexa(%1)").arg(kFirstDevice + i),
                                                    deployment));
        longest_construction = std::max(longest_construction, step.restart());
        pool.back()->start();
        longest_thread_start = std::max(longest_thread_start, step.elapsed());
        spin(0, start_gap, turn, turn_cpu);
    }
    // Until every character hunts at its point.
    const auto all_training = [&] {
        for (gamesim::Instance* i : rig.sim.instances()) {
            if (!i->with_game([](gamesim::Game& g) { return g.auto_hunt(); }))
                return false;
        }
        return true;
    };
    while (!all_training() && phase.elapsed() < 120000)
        spin(100, start_gap, turn, turn_cpu);
    std::printf("workers %d: all hunting at their points after %.1f s%s\n", workers, phase.elapsed() / 1000.0,
                all_training() ? "" : " (not all)");
    int idle = 0;
    for (gamesim::Instance* i : rig.sim.instances())
        idle += !i->with_game([](gamesim::Game& g) { return g.auto_hunt(); });
    std::printf("game-data requests dropped: %d; accounts not hunting: %d\n", dropped, idle);

    int counted = 0;
    const double cpu0 = thread_cpu_seconds("GameWorker", &counted);
    const double children0 = children_cpu_seconds();
    std::printf("worker threads measured: %d\n", counted);
    phase.restart();
    spin(seconds * 1000, run_gap, turn, turn_cpu);
    const double run_s = phase.elapsed() / 1000.0;
    const double cpu1 = thread_cpu_seconds("GameWorker");
    const double children1 = children_cpu_seconds();
    const double rss_after = rss_mb();

    phase.restart();
    for (auto& w : pool)
        w->pause();
    spin(2000, pause_gap, turn, turn_cpu);  // the rounds under way finish
    const double cpu_p0 = thread_cpu_seconds("GameWorker");
    phase.restart();
    spin(seconds * 1000, pause_gap, turn, turn_cpu);
    const double pause_s = phase.elapsed() / 1000.0;
    const double cpu_p1 = thread_cpu_seconds("GameWorker");

    phase.restart();
    for (auto& w : pool) {
        w->stop();
        spin(0, stop_gap, turn, turn_cpu);
    }
    bool ended = true;
    for (auto& w : pool) {
        while (!w->wait_for_end(1) && phase.elapsed() < 30000)
            spin(10, stop_gap, turn, turn_cpu);
        ended = ended && w->isFinished();
    }
    const double stop_s = phase.elapsed() / 1000.0;

    const double total_core = (cpu1 - cpu0) / run_s;
    std::printf("training %.1f s: bot-side CPU %.3f core in total, %.4f core per worker\n", run_s,
                total_core, total_core / workers);
    const double children_core = (children1 - children0) / run_s;
    std::printf("training %.1f s: adb children CPU %.3f core in total, %.4f core per worker\n",
                run_s, children_core, children_core / workers);
    std::printf("resident memory: %.1f MB before, %.1f MB training, %.2f MB per worker\n",
                rss_before, rss_after, (rss_after - rss_before) / workers);
    std::printf("paused %.1f s: %.5f%% of a core per worker\n", pause_s,
                100.0 * (cpu_p1 - cpu_p0) / pause_s / workers);
    std::printf("start: longest worker construction %lld ms, longest thread start %lld ms\n",
                static_cast<long long>(longest_construction),
                static_cast<long long>(longest_thread_start));
    std::printf("stop: all ended %s in %.2f s\n", ended ? "yes" : "NO", stop_s);
    std::printf("owner event loop, longest stall (owner CPU in it): start %lld ms (%.1f ms), "
                "run %lld ms (%.1f ms), pause %lld ms (%.1f ms), stop %lld ms (%.1f ms)\n",
                static_cast<long long>(start_gap.ms), start_gap.cpu_ms,
                static_cast<long long>(run_gap.ms), run_gap.cpu_ms,
                static_cast<long long>(pause_gap.ms), pause_gap.cpu_ms,
                static_cast<long long>(stop_gap.ms), stop_gap.cpu_ms);
    pool.clear();
    return 0;
}
