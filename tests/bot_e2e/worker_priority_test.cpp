// When processors are short the thread that made the worker (the GUI thread in the
// program) is served first: the worker's thread, its action thread and the adb runs they
// start stand behind it.

#include <QThread>

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bot/game_worker.h"
#include "e2e_fixture.h"
#include "platform/thread_priority.h"
#include "service/service_client.h"
#include "webservice/shared_test_keys.h"

namespace bot_e2e {
namespace {

constexpr int kNumber = 431;
const QString kDevice = QStringLiteral("Wexa(431)");

// The priorities the worker's threads had when they reported, by thread.
class ThreadPriorities {
public:
    void record()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_[QThread::currentThread()] = platform::this_thread_priority();
    }
    bool has(const QThread* thread) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.count(thread) > 0;
    }
    std::map<const QThread*, int> all() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::map<const QThread*, int> seen_;
};

TEST_F(EndToEndTest, WorkerThreadsAndTheirAdbRunsStandBehindTheThreadThatMadeThem)
{
    gamesim::InstanceOptions o;
    o.number = kNumber;
    add_instance_in_world(o);
    write_account(kNumber, "proxy_data", "proxy-a.example:8080");
    // Every outside-program call logs its priority before the simulator answers it.
    const std::string rules_file = sim.fixtures_dir() + "/rules.txt";
    std::string rules = test_support::read_file(rules_file);
    ASSERT_EQ(rules.rfind("[*]\n", 0), 0u);
    test_support::write_file(rules_file, "[*]\npriority_log=priorities.log\n" + rules.substr(4));
    const auto children = [&] {
        std::istringstream lines(test_support::read_file(sim.fixtures_dir() + "/priorities.log"));
        std::vector<int> found;
        std::string name;
        for (int priority = 0; lines >> name >> priority;)
            found.push_back(priority);
        return found;
    };

    const int own_priority = platform::this_thread_priority();
    const ServiceDeployment deployment{service->base_url(), service->messenger_api_base(),
                                       webservice::shared_service_keys().public_key_base64};
    ASSERT_EQ(ServiceClient(deployment).login("alice", "wonderland"), "OK");
    GameWorker worker(kDevice, deployment);
    worker.bot().set_wait_clock(clock);
    ThreadPriorities threads;
    QObject::connect(&worker.bot(), &Dunmarrow::botStatusUpdate, &worker.bot(),
                     [&threads] { threads.record(); }, Qt::DirectConnection);
    // Told from the action thread, the one thread that is neither the worker's nor this.
    QObject::connect(&worker, &GameWorker::user_message, &worker, [&threads] { threads.record(); },
                     Qt::DirectConnection);
    const int parties = clock->parties();
    worker.start();
    ASSERT_TRUE(clock->wait_for_parties(parties + 1));
    ASSERT_TRUE(clock->run_until([&] { return threads.has(&worker) && !children().empty(); },
                                 kOutcomeLimitMs));

    // The proxy is set on the action thread, with adb runs of its own.
    const size_t before_action = children().size();
    worker.signal_from_main_GUI(kDevice, QStringLiteral("proxy_true"));
    ASSERT_TRUE(clock->run_until(
        [&] { return threads.all().size() >= 2 && children().size() > before_action; },
        kOutcomeLimitMs));
    ASSERT_TRUE(end_worker(worker, *clock));

    EXPECT_EQ(threads.all().size(), 2u);
    for (const auto& [thread, priority] : threads.all()) {
        EXPECT_NE(thread, QThread::currentThread());
        EXPECT_LT(priority, own_priority) << (thread == &worker ? "worker thread" : "action thread");
    }
    const std::vector<int> child_priorities = children();
    for (size_t i = 0; i < child_priorities.size(); ++i)
        EXPECT_LT(child_priorities[i], own_priority) << "adb run " << i;
    EXPECT_EQ(platform::this_thread_priority(), own_priority);
}

}  // namespace
}  // namespace bot_e2e
