#include "simtime/simulated_time.h"

#include <QCoreApplication>

namespace simtime {

void SimulatedTime::sleep_until(PauseSignal&, const std::function<bool()>& done, int ms)
{
    SimulatedClock::sleep_until(done, ms);
}

bool SimulatedTime::run_until(const std::function<bool()>& condition, int64_t limit_ms)
{
    return SimulatedClock::run_until(condition, limit_ms, 10, std::chrono::minutes(3), [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    });
}

}  // namespace simtime
