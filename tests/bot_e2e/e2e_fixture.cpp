#include "e2e_fixture.h"

#include <cstdlib>

namespace bot_e2e {

bool EndToEndTest::end_worker(GameWorker& worker, SimulatedTime& clock)
{
    const int parties = clock.parties();
    worker.stop();
    // A swipe under way ends in simulated time, which moves while this thread waits on it
    // and stands once the worker has left it.
    return clock.run_until([&] { return clock.parties() < parties || worker.isFinished(); },
                           kOutcomeLimitMs) &&
           worker.wait_for_end(60000);
}

int find_touch(const std::vector<gamesim::Touch>& touches, gamesim::ScreenPoint at,
               std::size_t from)
{
    for (std::size_t i = from; i < touches.size(); ++i) {
        if (std::abs(touches[i].at.x - at.x) <= 2 && std::abs(touches[i].at.y - at.y) <= 2)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace bot_e2e
