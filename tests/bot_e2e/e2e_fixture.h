#pragma once
// The end-to-end tests' fixture: a fresh rig per test.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bot/game_worker.h"
#include "bot_rig.h"

namespace bot_e2e {

// The test's own thread takes part in the simulated time: nothing moves while it looks or
// acts, so each outcome is the same on any machine at any load.
class EndToEndTest : public ::testing::Test, public BotRig {
protected:
    // Stops the worker and lets time run until its thread has left it, then waits for the
    // thread's end.
    static bool end_worker(GameWorker& worker, SimulatedTime& clock);

    gamesim::SimulatedClock::Party test_thread{*clock};
};

// Simulated time within which a test's outcome must come: far more than any needs.
constexpr int64_t kOutcomeLimitMs = 10 * 60 * 1000;

// The index of the first touch at or after `from` that lands within two pixels of `at`;
// -1 when there is none.
int find_touch(const std::vector<gamesim::Touch>& touches, gamesim::ScreenPoint at,
               std::size_t from = 0);

}  // namespace bot_e2e
