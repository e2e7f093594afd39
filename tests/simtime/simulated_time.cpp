#include "simtime/simulated_time.h"

#include <QCoreApplication>

namespace simtime {

void SimulatedTime::sleep_until(PauseSignal&, const std::function<bool()>& done, int ms)
{
    SimulatedClock::sleep_until(done, ms);
}

bool SimulatedTime::run_until(const std::function<bool()>& condition, int64_t limit_ms)
{
    // The real-time limit is a hang guard: under wine on a busy machine a worker's whole
    // scenario takes minutes.
    return SimulatedClock::run_until(condition, limit_ms, 10, std::chrono::minutes(8), [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    });
}

}  // namespace simtime
