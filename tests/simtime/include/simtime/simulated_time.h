#pragma once
// The test's simulated time as the bot sees it: the clock the games run on. The bot's
// waits and timers move with it; a worker's thread takes part in it, and so does a test
// that waits through it (run_until).

#include <cstdint>
#include <functional>

#include "bot/wait_clock.h"
#include "gamesim/simulated_clock.h"

namespace simtime {

class SimulatedTime : public WaitClock, public gamesim::SimulatedClock {
public:
    int64_t now_ms() const override { return SimulatedClock::now_ms(); }
    void sleep_ms(int ms) override { SimulatedClock::sleep_ms(ms); }
    void sleep_until(PauseSignal& signal, const std::function<bool()>& done, int ms) override;
    void join() override { SimulatedClock::join(); }
    void leave() override { SimulatedClock::leave(); }

    // run_until for a test on a Qt thread: the signals queued for it arrive between looks.
    bool run_until(const std::function<bool()>& condition, int64_t limit_ms);
};

}  // namespace simtime
