#pragma once
// Simulated time shared by the bot and the games of a test. It never follows the wall
// clock: it moves only when every thread that takes part waits on it, and then straight to
// the earliest wake-up. A test's outcome is then the same on any machine at any load.
//
// Who counts:
// - a party is a thread that joined (Party, or join/leave): while it runs, time stands;
// - a thread that has not joined may sleep too, but never holds time back;
// - a wait that stands in for its caller (a swipe's duration, waited out by the adb call
//   that asked for it) counts as that caller's wait: the caller, a party blocked on the
//   outside program, no longer holds time back.
// A party that blocks on something other than this clock holds time for as long as it
// blocks, as a computation would; real time then only matters to the hang guards.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "gamesim/simulator.h"

namespace gamesim {

class SimulatedClock : public Clock {
public:
    explicit SimulatedClock(std::int64_t start_ms = 0);

    std::int64_t now_ms() const override;
    void sleep_ms(int ms) override;
    void sleep_for_caller(int ms) override;
    bool set_ticker(std::function<void()> tick) override;

    // Sleeps until `done` is true or `ms` have passed. `done` is looked at before time
    // moves on and every few milliseconds of real time, so a flag set by another thread ends
    // the sleep in the simulated instant it was set.
    void sleep_until(const std::function<bool()>& done, int ms);

    // Moves time on at once, as a test's "half an hour later", waking whoever is due.
    void jump(std::int64_t ms);

    void join();
    void leave();
    class Party {
    public:
        explicit Party(SimulatedClock& clock) : clock_(clock) { clock_.join(); }
        ~Party() { clock_.leave(); }
        Party(const Party&) = delete;
        Party& operator=(const Party&) = delete;

    private:
        SimulatedClock& clock_;
    };

    // A thread joins once it runs, which may be after its starter has gone on: the starter
    // waits (in real time, up to `real_guard`) until `count` threads take part.
    int parties() const;
    // How many sleeps have begun: a thread that polls in short steps shows here.
    std::int64_t sleeps_begun() const;
    bool wait_for_parties(int count,
                          std::chrono::milliseconds real_guard = std::chrono::minutes(1));

    // Lets the parties run until `condition` holds, looking at it every `step_ms` of
    // simulated time with the caller taking part; false once `limit_ms` of simulated time
    // have passed, or when `real_guard` of real time pass first (a hang: the message goes
    // to the standard error). `between` runs before each look (a Qt test's events).
    bool run_until(const std::function<bool()>& condition, std::int64_t limit_ms,
                   int step_ms = 10,
                   std::chrono::milliseconds real_guard = std::chrono::minutes(3),
                   const std::function<void()>& between = {});

private:
    enum class Kind { Party, Bystander, StandIn };
    struct Sleeper {
        std::int64_t wake_at;
        const std::function<bool()>* done;
        Kind kind;
        bool woken = false;
    };

    void sleep(std::int64_t ms, const std::function<bool()>* done, Kind kind);
    Kind kind_of_caller_locked() const;
    bool may_advance_locked() const;
    void advance_locked(std::unique_lock<std::mutex>& lock);
    void move_to_locked(std::unique_lock<std::mutex>& lock, std::int64_t to);
    int party_count_locked() const;
    void wake_locked(std::list<Sleeper*>::iterator it);

    mutable std::mutex mutex_;
    std::condition_variable woken_;
    std::condition_variable joined_;
    std::atomic<std::int64_t> now_;
    std::map<std::thread::id, int> parties_;  // thread -> how often it joined
    std::list<Sleeper*> sleepers_;
    int sleeping_parties_ = 0;
    std::int64_t sleeps_begun_ = 0;
    int standing_in_ = 0;
    bool advancing_ = false;
    std::function<void()> ticker_;
};

}  // namespace gamesim
